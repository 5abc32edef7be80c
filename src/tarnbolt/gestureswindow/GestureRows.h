#pragma once

#include "gesturekit/GestureStore.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace tarnbolt::GestureRows {

// A short sentence saying what an action does: "Opens the app", "Tarnbolt
// does it", or "Opens " and the installed applications' names ("Opens your
// apps" when none is installed).
QString summary(const gestures::GestureAction &action);

// No application of the action is installed (an empty list counts too);
// never for a request.
bool notInstalled(const gestures::GestureAction &action);

// "open " and the application's or group's name, or "run this request".
QString clause(const gestures::GestureAction &action);

// The identifiers of the action's installed applications, in order.
QStringList installedIdentifiers(const gestures::GestureAction &action);

// An installed application's name as the gestures show it: its display
// name cleaned up; none when nothing installed answers to the identifier.
std::optional<QString> installedName(const QString &identifier);

// Names joined as a list in the user's language ("Mail, Slack and Calendar").
QString joinNames(const QStringList &names);

// The points QML draws for a letter: `drawing` when given, else the letter's
// first built-in shape, else none.
QVariantList glyphPoints(const QString &letter, const std::optional<gestures::Stroke> &drawing = std::nullopt);

// The first stored drawing of the letter, if any.
std::optional<gestures::Stroke> firstDrawing(const gestures::GestureStore &store, const QString &letter);

// What a view shows of an action: title, summary, clause, icons (installed
// identifiers), isRequest, notInstalled.
QVariantMap describe(const gestures::GestureAction &action);

// What a row or a tile shows of a gesture: `describe` of its action, and
// id, letter, isEnabled, hasDrawing, points (the first stored drawing, else
// the letter's first built-in shape), testHelp ("Test: open X now") and
// tooltip (the menu-bar tile's).
QVariantMap row(const gestures::LetterGesture &gesture, const gestures::GestureStore &store);

} // namespace tarnbolt::GestureRows
