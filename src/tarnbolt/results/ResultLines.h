#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// One line of a result's output as the command window's details show it: a
// symbol and a colour chosen from the words of the line.
struct ResultLine {
    QString icon;      // system symbol name
    QColor iconColor;
    QString text;      // the line without blanks at either end, case kept

    friend bool operator==(const ResultLine &, const ResultLine &) = default;

    // One line for each non-blank line of `text`, in order.
    static QList<ResultLine> parse(const QString &text);
    // The symbol and colour of one trimmed line: the first matching row of
    // the keyword table wins.
    static std::pair<QString, QColor> classify(const QString &trimmedLine);
};

// The named colours of result lines (the desktop's standard accents).
namespace NamedColors {
QColor green();
QColor cyan();
QColor purple();
QColor orange();
QColor mint();
QColor red();
QColor yellow();
QColor blue();
QColor pink();
QColor indigo();
QColor grey(double whiteLevel);
} // namespace NamedColors

// A "label: value" line read as a metric; battery metrics get fixed titles.
struct ResultMetricItem {
    QString title;
    QString value;

    friend bool operator==(const ResultMetricItem &, const ResultMetricItem &) = default;

    // The items of the first six lines that `parseLine` accepts.
    static QList<ResultMetricItem> parse(const QStringList &lines);
    static std::optional<ResultMetricItem> parseLine(const QString &line);
    // Underscores to spaces, words capitalised, acronyms ("SSD", "M2") kept.
    static QString normalizedTitle(const QString &label);
};

} // namespace tarnbolt
