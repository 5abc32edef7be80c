#pragma once

#include <QString>

namespace tarnbolt::AgentTools {

// The command-safety rules of the shell tool, shared by the model (its
// commands and its undo), the routine runner and the remote. Each looks for
// its patterns anywhere in a shell command line, ignoring case, and, on top
// of that, judges every simple command that CommandReader finds the line
// will run: its real program name, its arguments and its redirections, also
// inside substitutions and the payloads of sh -c, eval, xargs, env and the
// like. So quoting, escaping or wrapping a program changes nothing.

// The command deletes files (a request started by a gesture never may): rm,
// rmdir, unlink, shred, trash, gio remove/trash, find -delete, rsync --delete,
// git clean, and interpreter one-liners that delete (perl -e unlink/rmtree,
// python -c os.remove/unlink/rmtree, node -e fs.rm/unlink, …).
bool deletesFiles(const QString &command);

// The command needs the user's OK before it runs: it deletes, overwrites
// (a truncating redirection into anything but a scratch place, dd of=,
// truncate, tee without -a, cp or mv of /dev/null, cp/mv -f), kills, erases,
// makes a mail program send, or is one the reader cannot vouch for: a line it
// cannot read, a program named by an expansion, a shell or at reading its
// commands from standard input, a one-liner that starts other programs.
// Writing into a scratch place (/tmp, /var/tmp, $TMPDIR, /dev/null, the
// standard streams, ~/.tarnbolt/) and the redirection of the error stream
// alone do not count, nor does stopping the program's own background job
// (pkill -f with the job marker and at most a plain job key) or a plain
// restart of Finder, Dock, SystemUIServer or cfprefsd with killall.
// Everything `deletesFiles` catches counts.
bool looksDestructive(const QString &command);

// The command moves or renames files (asked about for gesture-started requests).
bool movesFiles(const QString &command);

// The command types keystrokes into other applications, so the program hides
// itself while it runs.
bool sendsKeystrokes(const QString &command);

// Some command of the line, as read, raises its rights: sudo, doas, pkexec,
// run0, gksu(do), kdesu(do); su with a command to run; systemd-run for the
// system manager (without --user, or with --uid=0/root); machinectl shell.
// Part of `usesSudo`.
bool raisesRights(const QString &command);

} // namespace tarnbolt::AgentTools
