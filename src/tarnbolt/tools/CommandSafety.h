#pragma once

#include <QString>

namespace tarnbolt::AgentTools {

// The command-safety rules of the shell tool, shared by the model, the routine
// runner and the remote. Each looks for its patterns anywhere in a shell
// command line, ignoring case.

// The command deletes files (a request started by a gesture never may).
bool deletesFiles(const QString &command);

// The command needs the user's OK before it runs: it deletes, overwrites,
// kills, erases, or makes a mail program send. Writing into a scratch place
// (/tmp, $TMPDIR, /dev/null, ~/.tarnbolt/) and stopping the program's own
// background job do not count. Everything `deletesFiles` catches counts.
bool looksDestructive(const QString &command);

// The command moves or renames files (asked about for gesture-started requests).
bool movesFiles(const QString &command);

// The command types keystrokes into other applications, so the program hides
// itself while it runs.
bool sendsKeystrokes(const QString &command);

} // namespace tarnbolt::AgentTools
