#pragma once

// The tools an unattended routine run may use: file search, folder listing,
// shell commands, temperatures and notes. A shell command that would type
// into applications, that the service marks destructive, or that the
// command-safety rules find risky is not run: it is held for the user's
// review and the service is told to carry on with the safe steps. Every other
// tool name is unknown here, the screen actions among them.

#include "tarnbolt/agent/ToolDispatcher.h"

#include <QString>

namespace tarnbolt::RoutineTools {

inline const QString kTypingHeld = QStringLiteral(
    "Not run: this is an unattended scheduled routine and typing into apps needs the user at the computer. Skip it, "
    "carry on with other steps, then finish and say briefly what is waiting.");
inline const QString kReviewHeld = QStringLiteral(
    "Not run: this is an unattended scheduled routine, so steps that delete, overwrite or send wait for the user's "
    "review. Don't retry or work around it; carry on with the safe steps, then finish and say briefly what is "
    "waiting for review.");
// The held entry of a command without a description.
inline const QString kUnnamedStep = QStringLiteral("A step");

// The restricted table. A held command ends as `refused` and leaves a
// declined step line whose text is the held entry.
const ToolDispatcher &table();

// The review of one shell command: nothing when it may run, else the text
// for the service.
std::optional<QString> review(const QString &command, bool markedDestructive);

} // namespace tarnbolt::RoutineTools
