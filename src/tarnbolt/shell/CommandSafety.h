#pragma once

#include <QString>

namespace tarnbolt::AgentTools {

// The command-safety rules of the shell tool, shared by the model (its
// commands and its undo), the routine runner and the remote. Each looks for
// its patterns anywhere in a shell command line, ignoring case, and, on top
// of that, judges every simple command that CommandReader finds the line
// will run: its real program name, its arguments and its redirections, also
// inside substitutions and the payloads of sh -c, eval, xargs, env and the
// like. So quoting, escaping or wrapping a program changes nothing. A word
// that is only an argument, or inside quotes, to a program that neither runs
// nor evaluates it (echo, printf, grep, man: `takesArgumentsAsData` in
// CommandRights.h) is no command: "man rm | head -3" neither deletes nor
// asks. The line's whole text is read as well only where the reading cannot
// see what runs (an unreadable line, a program named by an expansion, one
// that runs its standard input).

// The command deletes files (a request started by a gesture never may): rm,
// rmdir, unlink, shred, trash, gio remove/trash, find -delete, rsync --delete,
// git clean, and interpreter one-liners that delete (perl -e unlink/rmtree,
// python -c os.remove/unlink/rmtree, node -e fs.rm/unlink, …).
bool deletesFiles(const QString &command);

// Where a command line runs: what ~ and $HOME stand for, and the folder
// relative paths start from. The rules look at the file system there (does
// the target of a write exist, is it a link, where does a script lie).
struct CommandPlace {
    QString home;
    QString workingDirectory;

    // $HOME and the program's own working directory, which its commands inherit.
    static CommandPlace current();
};

// The command needs the user's OK before it runs: it deletes, overwrites or
// changes what it should not (everything `effectsNeedTheOK` in
// CommandEffects.h describes: writes over existing files, into guarded
// places, in-place edits, mode changes, destructive subcommands, scripts
// from elsewhere, …; truncate, cp/mv -f), kills, erases, makes a mail
// program send, or is one the reader cannot vouch for: a line it cannot
// read, a program named by an expansion, a shell or at reading its commands
// from standard input, a one-liner that starts other programs. Writing into
// a new file or a scratch place does not count, nor does stopping the
// program's own background job (pkill -f with the job marker and at most a
// plain job key) or a plain restart of Finder, Dock, SystemUIServer or
// cfprefsd with killall, nor kill -0, which only asks whether a process is
// there, nor dd writing into the null device or a scratch place. A
// connection to another machine (ssh, scp, sftp: `reachesAnotherMachine` in
// CommandRights.h) asks, and so does a job started to outlive the line that
// does more than read or remind (`startsUnseenBackgroundJob` in
// CommandReadOnly.h: `gzip a &`, `nohup tar …`; its question says
// `kBackgroundJobReason`). Everything `deletesFiles` catches counts.
bool looksDestructive(const QString &command);
bool looksDestructive(const QString &command, const CommandPlace &place);

// The command moves or renames files (asked about for gesture-started requests).
bool movesFiles(const QString &command);

// The command types keystrokes into other applications, so the program hides
// itself while it runs.
bool sendsKeystrokes(const QString &command);

// Some command of the line, as read, raises its rights or grants more
// (`raisesRights` in CommandRights.h: sudo, sudoedit, su, sg, nsenter,
// setcap, a set-user bit, a write into sudoers, sudo named by a variable or
// inside an interpreter's code, …). Part of `usesSudo`.
bool raisesRights(const QString &command);

} // namespace tarnbolt::AgentTools
