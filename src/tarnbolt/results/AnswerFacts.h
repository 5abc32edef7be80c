#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnbolt {

// A short fact of an answer's detail text: a label, ": " and a value on one
// line ("Battery: 87%"). The detail text splits three ways: facts, file
// lines (which the found-files list shows) and other lines.
struct AnswerFact {
    int id = 0;    // position in the list `parse` returned, from 0
    QString label; // 1 to 40 characters, no blanks, "-", "•" or "*" at either end
    QString value; // not empty, no blanks at either end

    friend bool operator==(const AnswerFact &, const AnswerFact &) = default;

    // The fact lines of `text`, in order; equal lines give equal facts.
    static QList<AnswerFact> parse(const QString &text);
    // The lines of `text` that are neither facts nor file lines, trimmed, in
    // order. A line is left out because it is a fact line itself, never
    // because it merely ends like one.
    static QStringList otherLines(const QString &text);
};

} // namespace tarnbolt
