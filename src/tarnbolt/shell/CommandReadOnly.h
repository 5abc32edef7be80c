#pragma once

#include "tarnbolt/shell/CommandReader.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which command lines provably only read, and which start something that
// outlives them. A line that provably only reads runs plain; every other
// line runs contained first or asks, so the proof is an exact table, never a
// guess from a program's name.
namespace tarnbolt::AgentTools {

// The line provably only reads: every command it runs (as CommandReader
// reads it, substitutions and wrapped commands included) is a program of the
// read-only table below, given only the options and words its row lists,
// with no variable assignment in front, and every output redirection goes
// to /dev/null or another descriptor. Anything else runs contained first,
// which shows what it does; so the table holds only what a contained run
// would show wrongly or cannot run at all:
//  - the listings of processes (ps, pgrep, pidof: the contained run sees only
//    its own), of the user's identity (id, groups, whoami), of the network
//    and the disks (hostname, df, lsblk: the contained run has a network and
//    mounts of its own);
//  - the desktop's readers (gsettings get and list-*, xclip -o, xsel -o,
//    xdotool's getters: the contained run reaches no bus and no display)
//    and its opener for a document or a folder (xdg-open, gio open);
//  - the filters those listings are piped through (grep, head, sort, wc, …),
//    the shell's own harmless builtins (echo, printf, test, cd, …), and the
//    wrappers that only run the command after them later, detached, slower
//    or for a limited time (nice, timeout, time, nohup, setsid, stdbuf,
//    ionice, env), judged on their own options like every other row, and
//    sh/bash/dash/zsh -c, whose commands are judged one by one.
// Options are judged as the programs read them: each row lists every option
// it may take, spelled whole (the programs also take an abbreviated long
// option: `sort --outp f` is `sort --output f`, so anything not spelled
// whole is not read-only), short options clustered or not; an option or a
// word the row does not list sends the line to the contained run. A program
// word holding a `/` counts only when it names a program in /usr/bin, /bin,
// /usr/sbin or /sbin (`bin/ls` in a folder the line went into may be
// anything). Whatever may reach another machine (a URL, another X display,
// bash's /dev/tcp) is not read-only. An unreadable line never counts.
//
// The table's rows also list the options each program's own manual names
// that it may not take here (they write, run another program, reach out or
// change the system): its test reads every row's --help or manual on the
// machine and fails on an option that the row does not know either way, so
// that a program's new option never passes unseen.
struct ReadOnlyProgram {
    // How its words that are not options are taken.
    enum class Words {
        operands,  // files, patterns, values: read, never written
        none,      // no word (a user named to id may be looked up elsewhere)
        atMostOne, // uniq: a second one is the file it writes
        data,      // no options at all: every word is data (true, test, wait)
        command,   // a wrapper: its options end at the first word, the command it runs
        commandAfterOne, // timeout: one word (the duration), then the command
        special,   // checked word by word by its own rule (ps, the desktop's programs)
    };
    QString name;
    Words words = Words::operands;
    QString flags;              // short options without a value
    QString withValue;          // short options taking the rest of the word or the next word
    QStringList longFlags;      // long options, a value allowed only after "="
    QStringList longWithValue;  // long options taking "=value" or the next word
    QStringList refused;        // what its manual names that it may not take here
    QStringList commands;       // subcommands it may run (gsettings, gio, xdotool); xclip's spellings
    QString bsdFlags;           // ps: options without a dash
    QString bsdWithValue;
    bool numericOption = false; // -NUM (head -20, grep -3) is a count
    bool readsOnly = true;      // false: allowed only in a reminder (notify-send)
};
const QList<ReadOnlyProgram> &readOnlyTable();

bool provablyReadOnly(const QString &command);
bool provablyReadOnly(const CommandReader::Reading &reading, const QString &line);

// The line starts something meant to outlive it: the program's job marker,
// nohup, setsid, disown, at or batch, or a lone `&` at its end. Such a line
// cannot run contained (the processes a contained line leaves behind end
// with it).
bool startsBackgroundJob(const QString &command);
bool startsBackgroundJob(const CommandReader::Reading &reading, const QString &line);

// A background job whose effects cannot be shown before it starts: the line
// starts one (`startsBackgroundJob`) and does not provably only read. Such a
// line asks before it starts, with its command and `kBackgroundJobReason`,
// on every road (the agent's commands, undo lines, routines, the phone).
// The one exception is a reminder: a line whose every command is `sleep`, a
// desktop notification (notify-send), the job marker's no-op `:` and the
// detaching wrappers (nohup, setsid, disown), each given only what its row
// of the table lists, with at least one notification, its redirections
// going nowhere (`sleep 600 && notify-send 'Tea' &`); it starts unasked.
bool startsUnseenBackgroundJob(const QString &command);
bool startsUnseenBackgroundJob(const CommandReader::Reading &reading, const QString &line);

// What the question about such a line says beside its command.
inline const QString kBackgroundJobReason = QStringLiteral("Runs in the background: its effects can't be shown in advance");

} // namespace tarnbolt::AgentTools
