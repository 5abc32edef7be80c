// The saved form answers: what is kept, the file it is kept in (private,
// set aside when unreadable), and which answers a new form is offered.

#include "tarnbolt/forms/FormMemory.h"

#include "util/Shared.h"
#include "util/datafiles/DataFile.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// Checks how saved form answers are normalised, filtered, ordered, stored and offered again, using
// a file in a temporary directory. Most tests remember pairs of question and value and then look
// at the answers in memory, at the raw file, or at a second FormMemory made on the same path,
// which shows what was really saved. A fake clock replaces the shared one and moves only when a
// test advances it, so the update times and the newest-first order are exact.
class FormMemoryTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("form-answers.json")); }
    // The cast holds because the override below is built with a FakeClock; it has to change if
    // that clock does.
    platform::FakeClock &fakeClock() { return static_cast<platform::FakeClock &>(*clock); }
    // Keeps the order and any duplicates of the list, since both matter to what is remembered:
    // later pairs win and end up in front.
    static QList<FormAnswerPair> pairs(std::initializer_list<std::pair<const char *, QString>> list)
    {
        QList<FormAnswerPair> result;
        for (const auto &[question, value] : list)
            result.append({QString::fromUtf8(question), value});
        return result;
    }

    QTemporaryDir dir;
    // The override lasts as long as the fixture, and the memories made in a test body are gone
    // before it ends.
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
};

} // namespace

TEST_F(FormMemoryTest, KeysFoldCaseDiacriticsMarksAndPunctuation)
{
    // The "(required)" mark is dropped, so a field gives the same key whether or not a form marks
    // it.
    EXPECT_EQ(FormMemory::key(QStringLiteral("First Name (required)")), "first name");
    EXPECT_EQ(FormMemory::key(QStringLiteral("first-name")), "first name");
    // Case, the accent, the "(optional)" mark, the star and the extra spaces all go, which leaves
    // two plain words with one space.
    EXPECT_EQ(FormMemory::key(QStringLiteral("  Café  Adresse (optional) * ")), "cafe adresse");
    // Common words such as "what", "your" and "this" are left out, so they cannot make two
    // unrelated questions look alike.
    EXPECT_EQ(FormMemory::words(QStringLiteral("What is your notice period for this job?")),
              QStringList({"notice", "period", "job"}));
}

TEST_F(FormMemoryTest, RememberingKeepsOnlyWhatPassesTheFilters)
{
    FormMemory memory(file());
    const QString long300(300, u'x');
    // Ten of these thirteen pairs must be dropped. "Spinning class" is there because it contains
    // the letters "pin" and still has to be kept, while "PIN" itself is refused. "Bio" and "Motto"
    // mark the length limit: 300 characters are kept, 301 are not.
    const int stored = memory.remember(pairs({
        {"Home city *", QStringLiteral("  Lisbon  ")},
        {"Card number", QStringLiteral("4111 1111 1111 1111")},
        {"Your password", QStringLiteral("hunter2")},
        {"PIN", QStringLiteral("1234")},
        {"Spinning class", QStringLiteral("Tuesdays")},
        {"Expiry date", QStringLiteral("12/29")},
        {"Newsletter", QStringLiteral("true")},
        {"Field #3", QStringLiteral("anything")},
        {"Portfolio", QStringLiteral("see [portfolio link]")},
        {"Bio", long300},
        {"Motto", long300 + u'x'},
        {"Empty", QStringLiteral("   ")},
        {"x", QStringLiteral("short key")},
    }));
    EXPECT_EQ(stored, 3);
    QStringList questions;
    for (const FormMemory::Answer &answer : memory.answers())
        questions.append(answer.question);
    // The pair given last comes first. The star is gone from "Home city *", and its value below
    // has lost the spaces around it.
    EXPECT_EQ(questions, QStringList({"Bio", "Spinning class", "Home city"}));
    EXPECT_EQ(memory.answers().last().key, "home city");
    EXPECT_EQ(memory.answers().last().value, "Lisbon");
}

TEST_F(FormMemoryTest, SameKeyReplacesAndMovesToTheFrontAndTheListIsCapped)
{
    FormMemory memory(file());
    EXPECT_EQ(memory.remember(pairs({{"City", QStringLiteral("Porto")}, {"Phone", QStringLiteral("123")}})), 2);
    fakeClock().advance(1s);
    // Both spellings have the key "city", so they share one entry and the later value stays. The
    // returned count is of pairs accepted, 2, not of entries added.
    EXPECT_EQ(memory.remember(pairs({{"city", QStringLiteral("Faro")}, {"CITY", QStringLiteral("Braga")}})), 2);
    ASSERT_EQ(memory.answers().size(), 2);
    EXPECT_EQ(memory.answers()[0].value, "Braga");
    EXPECT_EQ(memory.answers()[1].question, "Phone");

    QList<FormAnswerPair> many;
    for (int i = 0; i < 301; ++i)
        many.append({QStringLiteral("Question %1").arg(i), QStringLiteral("answer")});
    // All 301 are accepted and counted before the cap shows. Questions 1 to 300 remain; question 0
    // and the older city and phone entries fall off the end.
    EXPECT_EQ(memory.remember(many), 301);
    EXPECT_EQ(memory.answers().size(), FormMemory::kCapacity);
    EXPECT_EQ(memory.answers().first().question, "Question 300");
    EXPECT_EQ(memory.answers().last().question, "Question 1");
}

TEST_F(FormMemoryTest, TheFileIsPrivateCompactAndReadsBackNewestFirst)
{
    {
        FormMemory memory(file());
        memory.remember(pairs({{"City", QStringLiteral("Porto")}}));
        // One and a half seconds, so the stored times must keep their fraction.
        fakeClock().advance(1500ms);
        memory.remember(pairs({{"Phone", QStringLiteral("123")}}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
    // The mask leaves out the file type bits. 0600 lets the owner read and write and gives nobody
    // else access.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    QFile stored(file());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Noon UTC on this day is the time the fake clock starts at, so it is the update time of the
    // first answer.
    const double first = platform::DataFile::toReferenceSeconds(QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));
    // The first placeholder belongs to the phone, the newer entry, which is 1.5 seconds later. The
    // format 'f' with one decimal avoids the exponent that the default could give for a number
    // this large.
    const QByteArray expected = QStringLiteral(
        R"([{"key":"phone","question":"Phone","value":"123","updated":%1},{"key":"city","question":"City","value":"Porto","updated":%2}])")
                                    .arg(first + 1.5, 0, 'f', 1)
                                    .arg(first, 0, 'f', 1)
                                    .toUtf8();
    EXPECT_EQ(stored.readAll(), expected);

    FormMemory again(file());
    ASSERT_EQ(again.answers().size(), 2);
    EXPECT_EQ(again.answers()[0].question, "Phone");
}

TEST_F(FormMemoryTest, AnUnreadableFileIsSetAsideNotOverwritten)
{
    // One missing member is enough to make the whole file count as unreadable.
    const QByteArray broken = R"([{"key":"city","question":"City","value":"Porto"}])"; // no "updated"
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(broken);
    }
    FormMemory memory(file());
    EXPECT_TRUE(memory.answers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file()));
    // The content has moved to the first numbered copy, byte for byte, so the user's answers can
    // still be recovered from there.
    QFile kept(platform::DataFile::unreadableCopyPath(file(), 1));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);

    // Saving still works after that: a new file is started under the normal name.
    memory.remember(pairs({{"Phone", QStringLiteral("123")}}));
    FormMemory reread(file());
    ASSERT_EQ(reread.answers().size(), 1);
    EXPECT_EQ(reread.answers()[0].question, "Phone");
}

TEST_F(FormMemoryTest, ThePromptBlockRanksBySharedWordsThenNewest)
{
    FormMemory memory(file());
    // With nothing remembered there is no block at all, unlike the limit of 0 at the end, which
    // gives an empty string.
    EXPECT_EQ(memory.promptContext({QStringLiteral("anything")}, 60), std::nullopt);
    memory.remember(pairs({{"Notice period", QStringLiteral("1 month")}}));
    fakeClock().advance(1s);
    memory.remember(pairs({{"Home city", QStringLiteral("Lisbon")}}));
    fakeClock().advance(1s);
    memory.remember(pairs({{"Current city", QStringLiteral("Porto")}}));

    // "Notice period" shares two words with the field and comes first although it is the oldest.
    // The two city entries share none, so the newer one leads.
    EXPECT_EQ(memory.promptContext({QStringLiteral("#0 [text] What is your notice period?")}, 60),
              QStringLiteral("Notice period: 1 month\nCurrent city: Porto\nHome city: Lisbon"));
    // Both city entries share one word, so time decides between them, and the limit of 2 cuts off
    // the rest.
    EXPECT_EQ(memory.promptContext({QStringLiteral("#1 [text] City")}, 2),
              QStringLiteral("Current city: Porto\nHome city: Lisbon"));
    // No shared word is needed to be offered: the newest answer fills the place.
    EXPECT_EQ(memory.promptContext({QStringLiteral("zzz")}, 1), QStringLiteral("Current city: Porto"));
    EXPECT_EQ(memory.promptContext({QStringLiteral("zzz")}, 0), QString());
}

TEST_F(FormMemoryTest, ForgettingOneOrAllRewritesTheFile)
{
    FormMemory memory(file());
    memory.remember(pairs({{"City", QStringLiteral("Porto")}, {"Phone", QStringLiteral("123")}}));
    // Takes the normalised key, "city", and not the question as it was written, "City".
    memory.forget(QStringLiteral("city"));
    // A new memory reads only what is on disk, so this shows that forgetting is saved at once.
    EXPECT_EQ(FormMemory(file()).answers().size(), 1);
    memory.forgetAll();
    QFile stored(file());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The file stays, holding an empty list; it is not deleted.
    EXPECT_EQ(stored.readAll(), "[]");
}
