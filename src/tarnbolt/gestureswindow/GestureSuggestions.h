#pragma once

#include "gesturekit/GestureStore.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace tarnbolt {

// A ready-made letter gesture offered to the user; known by its letter.
struct GestureSuggestion {
    QString letter;
    gestures::GestureAction action;
    QString detail;
    QString symbol = QStringLiteral("sparkles");
    QColor tint;
};

namespace GestureSuggestions {

// The suggestions to offer now for `store`, in table order: those whose
// applications are installed, whose letter no stored gesture uses (on or
// off) and whose action no stored gesture has. Nothing is cached: each call
// asks the catalogue afresh.
QList<GestureSuggestion> available(const gestures::GestureStore &store);

// The fixed table with the rows whose applications are missing left out.
QList<GestureSuggestion> candidates();

// The first installed of `identifiers`, with its cleaned name.
std::optional<std::pair<QString, QString>> installed(const QStringList &identifiers);

// Takes a suggestion up: an enabled gesture with a new id and the letter
// upper-cased. Answers whether the store took it (a refusal is silent).
bool add(gestures::GestureStore &store, const GestureSuggestion &suggestion);

// The first `limit` suggestions of `available`, as tiles show them (`describe`).
QVariantList tiles(const gestures::GestureStore &store, int limit);

// Takes up the available suggestion of `letter`, if there is one.
void addLetter(gestures::GestureStore &store, const QString &letter);

// What a tile shows: letter, title, detail, symbol, tint, icons, isRequest,
// points, tooltip.
QVariantMap describe(const GestureSuggestion &suggestion);

} // namespace GestureSuggestions

} // namespace tarnbolt
