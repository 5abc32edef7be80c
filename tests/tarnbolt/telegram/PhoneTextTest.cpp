/*
 * Checks how message text is split, how short replies are recognised, and how relay answers become
 * errors. Each test runs a table of inputs through static calls, with no server or shared state,
 * so cases can be added or reordered freely. Failure output carries the input that broke.
 */
#include "tarnbolt/telegram/PhoneText.h"
#include "tarnbolt/telegram/RelayHttp.h"

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

TEST(PhoneTextTest, MessagesAreCutByTelegramsOwnMeasureNeverInsideAPair)
{
    struct Case {
        QString text;
        int limit;
        // Expected piece sizes in UTF-16 code units, in order; an empty text still yields one
        // piece of size 0.
        QList<int> lengths;
    };
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 code units
    const QList<Case> cases{
        {QString(9000, u'a'), 4000, {4000, 4000, 1000}},
        {QString(4000, u'a'), 4000, {4000}},
        {QString(), 4000, {0}},
        // The pair that would straddle the cut goes whole into the next piece.
        {QString(3, u'a') + emoji + QStringLiteral("b"), 4, {3, 3}},
        {emoji.repeated(3), 4, {4, 2}},
    };
    for (const Case &c : cases) {
        const QStringList pieces = PhoneText::splitMessage(c.text, c.limit);
        QList<int> lengths;
        for (const QString &piece : pieces) {
            lengths.append(int(piece.size()));
            // The isEmpty() guards matter because back() and front() must not be called on an
            // empty string, which the empty case produces.
            EXPECT_FALSE(!piece.isEmpty() && piece.back().isHighSurrogate()) << piece.toStdString();
            EXPECT_FALSE(!piece.isEmpty() && piece.front().isLowSurrogate()) << piece.toStdString();
        }
        EXPECT_EQ(lengths, c.lengths) << c.text.left(20).toStdString();
        // Lengths alone would miss dropped or repeated characters, so the pieces must also join
        // back to the input.
        EXPECT_EQ(pieces.join(QString()), c.text);
    }
}

TEST(PhoneTextTest, YesAndNoWordsAreWholeMessagesOnly)
{
    for (const char *word : {"yes", "y", "ok", "okay", "sure", "do it", "go"})
        EXPECT_TRUE(PhoneText::isYesWord(QString::fromUtf8(word))) << word;
    for (const char *word : {"no", "n", "stop", "cancel", "don't", "dont"})
        EXPECT_TRUE(PhoneText::isNoWord(QString::fromUtf8(word))) << word;
    // "nope" and "yes please" begin with listed words, so prefix matching would fail here.
    for (const char *word : {"yes!", "yes please", "nope", ""}) {
        EXPECT_FALSE(PhoneText::isYesWord(QString::fromUtf8(word))) << word;
        EXPECT_FALSE(PhoneText::isNoWord(QString::fromUtf8(word))) << word;
    }
}

TEST(PhoneTextTest, RelayAnswersMapToTheirErrors)
{
    struct Case {
        int status;
        QByteArray body;
        QString description; // empty: no error
    };
    const QList<Case> cases{
        {200, "{\"updates\": []}", {}},
        {200, "", {}},
        {500, "{\"error\": \"The relay is down.\"}", QStringLiteral("The relay is down.")},
        {502, "<html>Bad gateway</html>", QStringLiteral("Request failed (502).")},
        {404, "", QStringLiteral("Telegram isn’t connected.")},
        {200, "\"a bare string\"", QStringLiteral("Tarnbolt sent something unexpected.")},
        {200, "<html>", QStringLiteral("Tarnbolt sent something unexpected.")},
    };
    for (const Case &c : cases) {
        QString description;
        // A call that doesn't throw leaves the description empty, matching the success rows; an
        // exception of an unrelated type escapes and fails the test.
        try {
            TelegramRelay::readAnswer(c.status, c.body);
        } catch (const DescribedError &error) {
            description = error.description();
        }
        EXPECT_EQ(description, c.description) << c.status << " " << c.body.toStdString();
    }
    // For 401 only the exception type is checked, not its text.
    EXPECT_THROW(TelegramRelay::readAnswer(401, {}), TarnboltError);
}

} // namespace
} // namespace tarnbolt
