#pragma once

#include "tarnbolt/backend/Agent.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnbolt {

// A small data card that may come with a final answer: a stacked bar (parts
// of one whole), a bar list (values against the largest) or a checklist
// (items with a status). Always holds one item at least and no more than the
// cap of its kind; a stacked bar or bar list has a value above zero.
struct AgentCard {
    enum class Kind { stackedBar, barList, checklist };
    enum class Status { none, ok, warn, fail };

    struct Item {
        QUuid id;      // fresh for every parse; not compared
        QString label; // 1 to 40 characters, no blanks at either end
        double value = 0; // finite, 0 or more
        Status status = Status::none;
        QString detail; // at most 40 characters
        QString path;   // may begin with "~"; may be empty

        friend bool operator==(const Item &a, const Item &b)
        {
            return a.label == b.label && a.value == b.value && a.status == b.status && a.detail == b.detail
                && a.path == b.path;
        }
    };

    Kind kind = Kind::checklist;
    QString title; // at most 40 characters; the card views do not draw it
    QString unit;  // written after every value
    QList<Item> items;

    friend bool operator==(const AgentCard &, const AgentCard &) = default;

    // The most items a card of `kind` keeps.
    static int cap(Kind kind);
    // The card of a final answer's "card" value; nothing when it is missing
    // or describes no usable card. Bad items are skipped, bad fields take
    // their defaults; nothing is reported.
    static std::optional<AgentCard> parse(const std::optional<JSONValue> &value);

    // The height of the card's view showing at most `rows` rows (bar list,
    // checklist) or its legend in `columns` columns (stacked bar; at least 1).
    double height(int rows, int columns) const;

    static QString kindName(Kind kind);   // "stacked_bar", "bar_list", "checklist"
    static QString statusName(Status s);  // "none", "ok", "warn", "fail"
};

// A value followed by its unit: "2.5 GB", "45.3%", "1235 MB", "1".
QString formatValue(double value, const QString &unit);

// The six colours of segments and bars; the item at position i takes
// segmentColors()[i % 6].
const QList<QColor> &segmentColors();

} // namespace tarnbolt
