/*
 * Reads plain output text in two independent ways. ResultLine splits it into lines and picks a
 * symbol and colour for each from a keyword table, while ResultMetricItem cuts "label: value"
 * lines at a colon and tidies the label into a title. The table is constant, so results depend on
 * the input alone.
 */
#include "tarnbolt/results/ResultLines.h"

#include "tarnbolt/results/AnswerText.h"

#include <array>
#include <initializer_list>

namespace tarnbolt {

namespace NamedColors {
QColor green() { return QColor::fromRgbF(0.20f, 0.78f, 0.35f); }
QColor cyan() { return QColor::fromRgbF(0.20f, 0.68f, 0.90f); }
QColor purple() { return QColor::fromRgbF(0.69f, 0.32f, 0.87f); }
QColor orange() { return QColor::fromRgbF(1.0f, 0.58f, 0.0f); }
QColor mint() { return QColor::fromRgbF(0.0f, 0.78f, 0.75f); }
QColor red() { return QColor::fromRgbF(1.0f, 0.23f, 0.19f); }
QColor yellow() { return QColor::fromRgbF(1.0f, 0.80f, 0.0f); }
QColor blue() { return QColor::fromRgbF(0.0f, 0.48f, 1.0f); }
QColor pink() { return QColor::fromRgbF(1.0f, 0.18f, 0.33f); }
QColor indigo() { return QColor::fromRgbF(0.35f, 0.34f, 0.84f); }
// The same level goes to all three channels, from 0.0 for black to 1.0 for white.
QColor grey(double whiteLevel)
{
    const float level = static_cast<float>(whiteLevel);
    return QColor::fromRgbF(level, level, level);
}
} // namespace NamedColors

namespace {

// Keywords must be lower case, because classify compares them with a lowered line. The keyword
// list does not own its array; that array lives as long as the static table because the table is
// brace-initialised in place.
struct Row {
    std::initializer_list<const char *> keywords;
    const char *symbol;
    QColor (*color)();
};

// Row::color takes no argument, so the grey level is fixed in this wrapper.
QColor greyHalf() { return NamedColors::grey(0.5); }

// Row order is priority: "Memory: 16 GB" meets "memory" before "gb" and gets the memory symbol.
// Keywords match as substrings, so "fail" also covers "failed". A further row needs a larger array
// size as well.
const std::array<Row, 14> &rows()
{
    static const std::array<Row, 14> table{{
        {{"battery", "charge", "cycle"}, "battery.100.bolt", NamedColors::green},
        {{"cpu", "processor", "cores"}, "cpu", NamedColors::cyan},
        {{"memory", "ram", "swap"}, "memorychip", NamedColors::purple},
        {{"disk", "storage", "capacity", "volume"}, "internaldrive", NamedColors::orange},
        {{"network", "wifi", "wi-fi", "ip", "dns", "ping", "ssid"}, "wifi", NamedColors::cyan},
        {{"gpu", "graphics", "display", "monitor"}, "gpu", NamedColors::mint},
        {{"error", "fail", "denied"}, "exclamationmark.triangle.fill", NamedColors::red},
        {{"success", "done", "complete", "moved"}, "checkmark.circle.fill", NamedColors::green},
        {{"warning", "caution"}, "exclamationmark.triangle.fill", NamedColors::yellow},
        {{"folder", "directory", "path"}, "folder.fill", NamedColors::blue},
        {{"file", "document", ".pdf", ".txt"}, "doc.fill", greyHalf},
        {{"image", ".jpg", ".png", ".heic", "photo"}, "photo.fill", NamedColors::pink},
        {{"video", ".mov", ".mp4"}, "film.fill", NamedColors::indigo},
        {{"gb", "mb", "tb", "bytes"}, "chart.bar.fill", NamedColors::orange},
    }};
    return table;
}

// Spaces, tabs and line breaks.
QString trimAll(const QString &text)
{
    return text.trimmed();
}

} // namespace

std::pair<QString, QColor> ResultLine::classify(const QString &trimmedLine)
{
    const QString lower = trimmedLine.toLower();
    for (const Row &row : rows()) {
        for (const char *keyword : row.keywords)
            if (lower.contains(QLatin1String(keyword)))
                return {QString::fromLatin1(row.symbol), row.color()};
    }
    // A colon suggests a label with a value, as in "Uptime: 3 days". In a line that begins with
    // "/" it may be part of a path, so such a line gets the plain chevron.
    if (trimmedLine.contains(u':') && !trimmedLine.startsWith(u'/'))
        return {QStringLiteral("info.circle.fill"), NamedColors::grey(0.5)};
    return {QStringLiteral("chevron.right"), NamedColors::grey(0.4)};
}

QList<ResultLine> ResultLine::parse(const QString &text)
{
    QList<ResultLine> result;
    for (const QString &raw : text.split(u'\n')) {
        // Trimming comes first because classify looks at the line's first character.
        const QString line = AnswerText::trimBlanks(raw);
        if (line.isEmpty())
            continue;
        auto [icon, color] = classify(line);
        result.append(ResultLine{icon, color, line});
    }
    return result;
}

// Splitting drops empty parts, so "max__capacity" becomes "Max Capacity".
QString ResultMetricItem::normalizedTitle(const QString &label)
{
    QString spaced = label;
    spaced.replace(u'_', u' ');
    QStringList words;
    for (const QString &word : spaced.split(u' ', Qt::SkipEmptyParts)) {
        const bool hasLetter = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter(); });
        // An acronym has two or more characters, one of them a letter, and does not change in
        // upper case. "SSD" and "M2" stay; "a" becomes "A".
        if (word.size() >= 2 && word == word.toUpper() && hasLetter)
            words.append(word);
        else
            words.append(word.left(1).toUpper() + word.mid(1).toLower());
    }
    return words.join(u' ');
}

std::optional<ResultMetricItem> ResultMetricItem::parseLine(const QString &line)
{
    // Leading colons are skipped so that they don't end an empty label: ":Model: X" gives the
    // label "Model". A line of colons alone finds no further colon and is rejected.
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == u':')
        ++start;
    const qsizetype colon = line.indexOf(u':', start);
    if (colon < 0)
        return std::nullopt;
    const QString label = trimAll(line.mid(start, colon - start));
    // The value runs to the end of the line, further colons included: "Time: 10:45" gives "10:45".
    const QString value = trimAll(line.mid(colon + 1));
    // A heading such as "Hardware:" has no value and is no metric.
    if (label.isEmpty() || value.isEmpty())
        return std::nullopt;
    QString title = normalizedTitle(label);
    const QString lower = title.toLower();
    // The first match decides the fixed title: "battery_cycle_count: 312" becomes "Cycle Count"
    // with the value "312". ResultsSideRules::semanticTitle looks for these words in the titles,
    // so keep the two in step.
    if (lower.contains(QStringLiteral("cycle")))
        title = QStringLiteral("Cycle Count");
    else if (lower.contains(QStringLiteral("condition")))
        title = QStringLiteral("Condition");
    else if (lower.contains(QStringLiteral("capacity")))
        title = QStringLiteral("Max Capacity");
    return ResultMetricItem{title, value};
}

QList<ResultMetricItem> ResultMetricItem::parse(const QStringList &lines)
{
    QList<ResultMetricItem> items;
    for (const QString &line : lines) {
        // The limit counts accepted items, not lines read, so rejected lines use up no place.
        if (items.size() == 6)
            break;
        if (std::optional<ResultMetricItem> item = parseLine(line))
            items.append(*item);
    }
    return items;
}

} // namespace tarnbolt
