/*
 * Flattens parsed results into variant maps for QML and carries out the file actions their rows
 * offer. The builders keep no state: they take parsed values and return fresh lists, with shares,
 * colours and icon URLs already worked out. Card items also get a disk check that tells whether
 * their file can be shown. FileActions repeats that check when clicked, because the file may have
 * gone since the row was built.
 */
#include "tarnbolt/results/views/ResultRows.h"

#include "tarnbolt/results/views/FileIconProvider.h"

#include "platform/opener/Opener.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

namespace tarnbolt {

namespace ResultRows {

bool revealable(const QString &path)
{
    // An item without a path is ruled out before the disk is asked.
    return !path.isEmpty() && QFileInfo::exists(expandingTilde(path));
}

QColor stackColor(const QString &label, int position)
{
    const QString lower = label.toLower();
    // The space in the last prefix matters: "Free space" turns grey, "Freedom" does not.
    if (lower == QStringLiteral("free") || lower == QStringLiteral("available") || lower.startsWith(QStringLiteral("free ")))
        return QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.55f);
    // Colours repeat once the positions run past the end of the palette.
    return segmentColors().at(position % segmentColors().size());
}

QVariantMap card(const AgentCard &card, int maxRows)
{
    // A stacked bar ignores maxRows, because its segments must add up to the whole. Other kinds
    // show at least one row, even for a maxRows of 0 or less, if the card has one.
    const qsizetype shown = card.kind == AgentCard::Kind::stackedBar
        ? card.items.size()
        : std::min<qsizetype>(std::max(1, maxRows), card.items.size());
    double total = 0;
    double largest = 0;
    // The total covers all items, the largest only those shown, so that a hidden row can't shrink
    // the visible bars. A bar list of 10, 40 and 80 with maxRows 2 has a largest of 40 and shares
    // of 0.25 and 1.
    for (qsizetype i = 0; i < card.items.size(); ++i) {
        total += card.items[i].value;
        if (i < shown)
            largest = std::max(largest, card.items[i].value);
    }
    if (shown == 0)
        largest = 1;
    QVariantList items;
    for (qsizetype i = 0; i < shown; ++i) {
        const AgentCard::Item &item = card.items[i];
        const bool stacked = card.kind == AgentCard::Kind::stackedBar;
        // Stacked values of 10, 30 and 60 give 0.1, 0.3 and 0.6. A total or largest of 0 gives a
        // share of 0 instead of a division by zero.
        const double share = stacked ? (total > 0 ? item.value / total : 0) : (largest > 0 ? item.value / largest : 0);
        // Both colours are sent: one goes purely by position, the other may turn grey for free
        // space.
        items.append(QVariantMap{
            {QStringLiteral("label"), item.label},
            {QStringLiteral("valueText"), formatValue(item.value, card.unit)},
            {QStringLiteral("share"), share},
            {QStringLiteral("color"), segmentColors().at(i % segmentColors().size())},
            {QStringLiteral("stackColor"), stackColor(item.label, static_cast<int>(i))},
            {QStringLiteral("status"), AgentCard::statusName(item.status)},
            {QStringLiteral("detail"), item.detail},
            {QStringLiteral("path"), item.path},
            {QStringLiteral("revealable"), revealable(item.path)},
        });
    }
    // Any kind other than the two tested below is drawn as a checklist.
    QString kind = QStringLiteral("checklist");
    if (card.kind == AgentCard::Kind::stackedBar)
        kind = QStringLiteral("stackedBar");
    else if (card.kind == AgentCard::Kind::barList)
        kind = QStringLiteral("barList");
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("unit"), card.unit},
            {QStringLiteral("items"), items}};
}

QVariantList foundFiles(const QList<FoundFile> &files, qsizetype limit)
{
    QVariantList rows;
    // A limit of 0 gives no rows, and one beyond the end gives all of them.
    for (const FoundFile &file : limit < 0 ? files : files.mid(0, limit)) {
        rows.append(QVariantMap{
            {QStringLiteral("path"), file.path},
            {QStringLiteral("url"), QUrl::fromLocalFile(file.path).toString()},
            {QStringLiteral("label"), file.label},
            {QStringLiteral("name"), file.displayName()},
            {QStringLiteral("folder"), file.folderText(false)},
            {QStringLiteral("wideFolder"), file.folderText(true)},
            {QStringLiteral("folderTooltip"), file.folderPath()},
            {QStringLiteral("meta"), file.meta()},
            {QStringLiteral("tint"), file.tint()},
            {QStringLiteral("icon"), FileIconProvider::sourceFor(file.path)},
        });
    }
    return rows;
}

QVariantList facts(const QList<AnswerFact> &facts)
{
    QVariantList rows;
    for (const AnswerFact &fact : facts)
        rows.append(QVariantMap{{QStringLiteral("id"), fact.id},
                                {QStringLiteral("label"), fact.label},
                                {QStringLiteral("value"), fact.value}});
    return rows;
}

QVariantList resultLines(const QList<ResultLine> &lines)
{
    QVariantList rows;
    for (const ResultLine &line : lines)
        rows.append(QVariantMap{{QStringLiteral("icon"), line.icon},
                                {QStringLiteral("color"), line.iconColor},
                                {QStringLiteral("text"), line.text}});
    return rows;
}

} // namespace ResultRows

void FileActions::open(const QString &path)
{
    // Expanded before the test, since neither QFileInfo nor a file URL understands "~".
    const QString full = expandingTilde(path);
    if (!QFileInfo::exists(full))
        return;
    // The opener reveals programs and desktop entries instead of running them.
    platform::Opener::shared().open(QUrl::fromLocalFile(full));
}

void FileActions::reveal(const QString &path)
{
    const QString full = expandingTilde(path);
    if (!QFileInfo::exists(full))
        return;
    platform::Opener::shared().reveal(full);
}

void FileActions::registerTypes(QQmlEngine &engine)
{
    // Calling this again for the same engine does nothing, as install() looks for the provider
    // first.
    FileIconProvider::install(engine);
}

} // namespace tarnbolt
