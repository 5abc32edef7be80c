#pragma once

#include "tarnbolt/results/AgentCards.h"
#include "tarnbolt/results/AnswerFacts.h"
#include "tarnbolt/results/FoundFiles.h"
#include "tarnbolt/results/ResultLines.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QQmlEngine;

namespace tarnbolt {

// What the shared result views (card view, found-files list, facts list,
// result lines) are given: plain maps of the parsed values, so that any
// host (side view, command window, island) can draw them.
namespace ResultRows {

// The card as its view draws it, showing at most `maxRows` rows:
// { kind: "stackedBar" | "barList" | "checklist", title, unit,
//   items: [{ label, valueText, share, color, stackColor, status, detail,
//             path, revealable }] }.
// A bar's `share` is its value over the largest shown value; a segment's over
// the total of all values.
QVariantMap card(const AgentCard &card, int maxRows);
// Whether a card item's path (a leading "~" expanded) names an existing item.
bool revealable(const QString &path);
// The colour of a stacked bar's segment: grey for free space, else the
// segment colour of its position.
QColor stackColor(const QString &label, int position);

// { path, url, label, name, folder, wideFolder, folderTooltip, meta, tint,
//   icon } for each of the first `limit` files (all of them when negative):
// a list draws only the rows it has room for.
QVariantList foundFiles(const QList<FoundFile> &files, qsizetype limit = -1);
// { id, label, value } for each fact.
QVariantList facts(const QList<AnswerFact> &facts);
// { icon, color, text } for each line.
QVariantList resultLines(const QList<ResultLine> &lines);

} // namespace ResultRows

// What a found-file row or a card's bar does with its file: open it with the
// desktop's handler (a program or desktop entry is only revealed), or show
// it in the file manager. Reports nothing back.
class FileActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void open(const QString &path);
    // A path may begin with "~"; a path that does not exist does nothing.
    Q_INVOKABLE void reveal(const QString &path);

    // Installs the "fileicon" image provider the file rows draw their icons
    // with (icons from the MIME database), unless the engine has it.
    static void registerTypes(QQmlEngine &engine);
};

} // namespace tarnbolt
