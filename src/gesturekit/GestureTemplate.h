#pragma once

#include "util/json/Json.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnbolt::gestures {

using Stroke = QList<QPointF>;

// One drawing of a letter: the unit of recognition. Points are in drawing
// order, in any unit and position, with y growing downwards (screen
// coordinates as X reports them).
struct GestureTemplate {
    QUuid id;
    QString letter;
    Stroke points;

    bool operator==(const GestureTemplate &) const = default;
};

// The stored form: {"id": "<UUID>", "letter": "A", "points": [[x, y], ...]}.
Json toJson(const GestureTemplate &gestureTemplate);
// Nothing when a key is missing or of the wrong kind; other keys are ignored.
std::optional<GestureTemplate> templateFromJson(const Json &value);

// A UUID in its stored form: upper-case hexadecimal 8-4-4-4-12, no braces.
QString uuidText(const QUuid &id);
// Reads a stored UUID (either case); nothing for anything else.
std::optional<QUuid> uuidFromText(const QString &text);

} // namespace tarnbolt::gestures
