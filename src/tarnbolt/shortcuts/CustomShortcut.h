#pragma once

#include "util/json/Json.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnbolt {

// One of the user's own quick actions.
struct CustomShortcut {
    QUuid id;
    QString emoji;
    QString label;
    QString prompt;

    friend bool operator==(const CustomShortcut &, const CustomShortcut &) = default;

    // {"id": "<UUID, upper case>", "emoji": …, "label": …, "prompt": …}, keys in that order.
    Json toJson() const;
    // All four keys are required and must be text; the id must be a UUID.
    static std::optional<CustomShortcut> fromJson(const Json &object);

    // A whole stored list: nothing when any element does not decode.
    static std::optional<QList<CustomShortcut>> decodeList(const QByteArray &data);
    static QByteArray encodeList(const QList<CustomShortcut> &shortcuts);
};

} // namespace tarnbolt
