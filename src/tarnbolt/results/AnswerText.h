#pragma once

#include <QString>
#include <QStringList>

namespace tarnbolt::AnswerText {

// Text helpers the answer parsers share. Lengths count what a reader sees as
// one character (extended grapheme clusters), never bytes or code units.

// The number of user-perceived characters of `text`.
qsizetype characterCount(const QString &text);
// The first `count` user-perceived characters of `text`, whole clusters kept.
QString firstCharacters(const QString &text, qsizetype count);

// White space of the parsers: the Unicode space separators and the
// horizontal tab (never a line break).
bool isBlank(QChar c);
// `text` without the characters `edge` accepts at either end.
QString trimEnds(const QString &text, bool (*edge)(QChar));
// `text` without blanks at either end.
QString trimBlanks(const QString &text);
// `text` cut at every line break (line feed, vertical tab, form feed,
// carriage return, next line, line and paragraph separator; each one ends a
// line on its own).
QStringList lines(const QString &text);

} // namespace tarnbolt::AnswerText
