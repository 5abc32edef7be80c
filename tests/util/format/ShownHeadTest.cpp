// The head of a text a view lays out.

#include "util/format/Characters.h"

#include <gtest/gtest.h>

using namespace tarnbolt::platform;

// Compares the whole result, so both the place of the cut and the mark are fixed; the mark comes
// on top of the character limit: "abcdef" with 4 gives "abcd…".
TEST(ShownHead, KeepsAtMostItsLinesAndCharactersAndMarksTheCut)
{
    // Two UTF-16 units in a QString, so a limit of 3 after "ab" falls between its halves and the
    // whole emoji is dropped.
    const QString emoji = QString::fromUtf8("😀");
    const struct {
        QString text;
        int lines;
        int characters;
        QString head;
    } cases[] = {
        {QStringLiteral("short"), 8, 100, QStringLiteral("short")},
        {QStringLiteral("a\nb\nc"), 2, 100, QStringLiteral("a\nb…")},
        {QStringLiteral("a\nb\n"), 2, 100, QStringLiteral("a\nb\n")}, // only the last line break left
        {QStringLiteral("a\nb"), 2, 100, QStringLiteral("a\nb")},
        {QStringLiteral("abcdef"), 8, 4, QStringLiteral("abcd…")},
        {QStringLiteral("abcd"), 8, 4, QStringLiteral("abcd")},
        {QStringLiteral("ab") + emoji + QStringLiteral("cd"), 8, 3, QStringLiteral("ab…")}, // no half emoji
        {QString(), 8, 10, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownHead(c.text, c.lines, c.characters), c.head) << c.text.toStdString();

    // Megabytes in, a bounded head out.
    const QString huge = QStringLiteral("a line of a long answer\n").repeated(300'000);
    // The one extra unit is the "…".
    EXPECT_LE(shownHead(huge, kAnswerRow).size(), kAnswerRow.characters + 1);
    // Lines are parted by one break fewer than their number; equality holds only if the line limit
    // cuts before the character limit, at 24 units a line.
    EXPECT_EQ(shownHead(huge, kAnswerRow).count(u'\n'), kAnswerRow.lines - 1);
    EXPECT_LE(shownHead(huge, kAnswerBlock).size(), kAnswerBlock.characters + 1);
}
