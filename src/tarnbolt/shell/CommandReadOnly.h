#pragma once

#include "tarnbolt/shell/CommandReader.h"

#include <QString>

// Which command lines provably only read, and which start something that
// outlives them. A line that provably only reads runs plain; every other
// line runs contained first or asks, so the proof is an exact table, never a
// guess from a program's name.
namespace tarnbolt::AgentTools {

// The line provably only reads: every command it runs (as CommandReader
// reads it, substitutions and wrapped commands included) is one of a fixed
// set of programs that write nothing, start no program the line names and
// reach no other machine (ls, cat, grep, head, wc, stat, du, df, ps, find
// without its writing and running actions, sort without -o, tar -t, …; the
// desktop's readers: gsettings get and list-*, xclip -o, xsel -o, xdotool's
// getters; the desktop's opener for a document or a folder: xdg-open, gio
// open), with no variable assignment in front, and every output redirection
// goes to /dev/null or another descriptor. Options are judged as the
// programs read them:
//  - a program with an option that writes or runs something (sort, uniq,
//    date, hostname, file, tar, xsel) is read-only only when every option is
//    one of its harmless options spelled whole: the programs also take an
//    abbreviated long option (`sort --outp f` is `sort --output f`), so
//    anything that is not spelled whole is not read-only;
//  - a program word holding a `/` counts only when it names a program in
//    /usr/bin, /bin, /usr/sbin or /sbin (`bin/ls` in a folder the line went
//    into may be anything);
//  - whatever may reach another machine (a name lookup, a URL, another X
//    display, bash's /dev/tcp) is not read-only: the contained run finds out
//    what it does.
// An unreadable line never counts.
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
// detaching wrappers (nohup, setsid, disown), with at least one
// notification, its redirections going nowhere (`sleep 600 && notify-send
// 'Tea' &`); it starts unasked.
bool startsUnseenBackgroundJob(const QString &command);
bool startsUnseenBackgroundJob(const CommandReader::Reading &reading, const QString &line);

// What the question about such a line says beside its command.
inline const QString kBackgroundJobReason = QStringLiteral("Runs in the background: its effects can't be shown in advance");

} // namespace tarnbolt::AgentTools
