// The routine store over memory settings and a fake clock: order, the undo
// window of a deletion, history, the repeated-request counter, the login
// question, and a stored list that cannot be read.

#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/routines/RoutineStore.h"

#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/paths/AppPaths.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;

namespace {

// The store sorts by creation time, so a test sets a routine's place through this number: 10 comes
// before 20. Keep it under 86400, because QTime::addSecs wraps at midnight while the date stays 1
// January.
Routine named(const QString &name, int createdSeconds)
{
    Routine routine;
    routine.name = name;
    routine.prompt = name;
    routine.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0).addSecs(createdSeconds), QTimeZone::utc());
    return routine;
}

// Lists the names in the store's own order, so one comparison checks both the content and the
// order.
QStringList names(const RoutineStore &store)
{
    QStringList list;
    for (const Routine &routine : store.routines())
        list.append(routine.name);
    return list;
}

// Each test makes its RoutineStore in its own body, after these overrides are in place. Two stores
// in one test share the same memory settings, which is how a test checks what was really saved.
class StoreTest : public ::testing::Test {
protected:
    // The casts rely on the concrete types built in the two members below; change them together.
    platform::MemorySettingsStore &settings() { return static_cast<platform::MemorySettingsStore &>(*m_settings); }
    platform::FakeClock &clock() { return static_cast<platform::FakeClock &>(*m_clock); }

    platform::SharedOverride<platform::SettingsStore> m_settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> m_clock{std::make_unique<platform::FakeClock>()};
};

} // namespace

TEST_F(StoreTest, ChangesKeepTheOrderAndAreSavedAtOnce)
{
    RoutineStore store;
    Routine a = named(QStringLiteral("A"), 10);
    Routine b = named(QStringLiteral("B"), 20);
    store.upsert(a);
    store.upsert(b);
    // The changed copy still has A's id, so the second upsert replaces the entry where it stands
    // instead of adding a third.
    a.name = QStringLiteral("A2");
    store.upsert(a);
    EXPECT_EQ(names(store), (QStringList{QStringLiteral("A2"), QStringLiteral("B")}));

    // A second store reads the same settings with no flush or shutdown of the first, so equal
    // lists mean the upserts had already been written.
    RoutineStore reloaded;
    EXPECT_EQ(reloaded.routines(), store.routines());

    // Switching on moves lastRunAt to now; switching off keeps it.
    const QDateTime now = QDateTime(QDate(2026, 2, 1), QTime(8, 0), QTimeZone::utc());
    store.setEnabled(true, b.id, now);
    EXPECT_EQ(store.routine(b.id)->lastRunAt, now);
    // A time one day later is passed so that a wrongly moved lastRunAt would show up in the next
    // check.
    store.setEnabled(false, b.id, now.addDays(1));
    EXPECT_EQ(store.routine(b.id)->lastRunAt, now);
    EXPECT_FALSE(store.routine(b.id)->isEnabled);

    // An unknown id changes nothing and writes nothing.
    const int writes = settings().writeCount();
    store.markStarted(QUuid::createUuid(), now);
    store.record(RoutineRun{}, QUuid::createUuid());
    // The run id is the unknown one here and the routine id is real, the reverse of the two calls
    // above; neither kind of miss may cause a write.
    store.markUndone(QUuid::createUuid(), a.id);
    EXPECT_EQ(settings().writeCount(), writes);
}

TEST_F(StoreTest, HistoryKeepsTheLatestTenAndRunsCanBeMarkedUndone)
{
    RoutineStore store;
    const Routine routine = named(QStringLiteral("A"), 0);
    store.upsert(routine);
    QList<QUuid> ids;
    // Eleven runs, one more than the history holds: "0" to "10" go in, and "0", the oldest, falls
    // out.
    for (int i = 0; i < 11; ++i) {
        RoutineRun run;
        run.summary = QString::number(i);
        ids.append(run.id);
        store.record(run, routine.id);
    }
    // A copy taken now; it doesn't show the undo mark set below, so the routine is fetched again
    // for that check.
    const QList<RoutineRun> history = store.routine(routine.id)->history;
    ASSERT_EQ(history.size(), 10);
    // The newest run is at the front, so index i holds the summary 10 - i.
    EXPECT_EQ(history.first().summary, QStringLiteral("10"));
    EXPECT_EQ(history.last().summary, QStringLiteral("1"));
    // With the newest first, the run with summary "5" is at index 10 - 5 = 5, so ids[5] and
    // history[5] are the same run.
    store.markUndone(ids[5], routine.id);
    EXPECT_TRUE(store.routine(routine.id)->history[5].undone);
    // Recording a run or marking it undone leaves lastRunAt alone; after eleven records it is
    // still empty.
    EXPECT_FALSE(store.routine(routine.id)->lastRunAt.has_value());
}

TEST_F(StoreTest, OnlyTheLastDeletionCanBeUndoneWithinFiveSeconds)
{
    RoutineStore store;
    const Routine a = named(QStringLiteral("A"), 10);
    const Routine b = named(QStringLiteral("B"), 20);
    const Routine c = named(QStringLiteral("C"), 30);
    for (const Routine &r : {a, b, c})
        store.upsert(r);

    // Times from here on the fake clock: A is deleted at 0 s and B at 3 s. At 5.5 s B's deletion
    // is 2.5 s old, and at 8.1 s it is 5.1 s old, just past the five seconds.
    store.remove(a);
    clock().advance(3s);
    store.remove(b);
    clock().advance(2500ms); // A's window has passed; B's has not
    ASSERT_TRUE(store.recentlyDeleted().has_value());
    EXPECT_EQ(store.recentlyDeleted()->id, b.id);
    clock().advance(2600ms);
    EXPECT_FALSE(store.recentlyDeleted().has_value());
    // With the window over, this must do nothing: neither A nor B comes back.
    store.undoDelete();
    EXPECT_EQ(names(store), (QStringList{QStringLiteral("C")}));

    // An undone deletion goes back to its place by creation time.
    store.remove(c);
    store.upsert(a);
    store.upsert(b);
    // The clock hasn't moved since C was removed, so its window is open, and the two upserts in
    // between didn't close it. C was created at second 30 and so lands after A and B.
    store.undoDelete();
    EXPECT_EQ(names(store), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(StoreTest, TheThirdSuccessOfARequestOffersARoutine)
{
    RoutineStore store;
    // All four come down to "tidy my desktop" once case, punctuation and outer spaces are ignored,
    // so they count as one request.
    const QStringList variants = {QStringLiteral("Tidy my Desktop!"), QStringLiteral("  tidy MY desktop"),
                                  QStringLiteral("tidy, my desktop."), QStringLiteral("Tidy my desktop")};
    QList<bool> offers;
    for (const QString &text : variants)
        offers.append(store.noteSuccessfulRun(text));
    // The counts run 1, 2, 3, 4 and the offer comes at exactly 3, so a user who ignores it isn't
    // asked again at the fourth success.
    EXPECT_EQ(offers, (QList<bool>{false, false, true, false}));
    // Punctuation turns into a space and runs of spaces into one: ": " leaves a single space, and
    // the apostrophe splits "boss's" into "boss s".
    EXPECT_EQ(RoutineStore::normalize(QStringLiteral("Email: the boss's report")),
              QStringLiteral("email the boss s report"));

    // Too short, or already a routine: not counted.
    EXPECT_FALSE(store.noteSuccessfulRun(QStringLiteral("Say hi!")));
    Routine routine = named(QStringLiteral("x"), 0);
    // The match is on the prompt, not the name, which is why the name is something unrelated. Both
    // sides are normalized, so the different case below still matches.
    routine.prompt = QStringLiteral("Sort the downloads folder");
    store.upsert(routine);
    // Three successes would be enough for an offer if these were counted.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(store.noteSuccessfulRun(QStringLiteral("sort THE downloads folder")));
    // The counts are keyed by the normalized text, hence the lower-case keys without punctuation
    // below.
    const QVariantMap counts = settings().value(RoutineStore::kCountsKey).toMap();
    EXPECT_FALSE(counts.contains(QStringLiteral("say hi")));
    EXPECT_FALSE(counts.contains(QStringLiteral("sort the downloads folder")));

    // Past 200 requests, those counted once are dropped, the new one too.
    QVariantMap full;
    for (int i = 0; i < 199; ++i)
        full.insert(QStringLiteral("request number %1").arg(i), 1);
    // This makes 200 entries, so the new request below is the 201st and sets off the pruning.
    // Having been counted more than once, this one stays.
    full.insert(QStringLiteral("tidy my desktop"), 4);
    // The store already exists at this point, so the test also depends on it reading the counts
    // from the settings at each call, not from a copy of its own.
    settings().setValue(RoutineStore::kCountsKey, full);
    EXPECT_FALSE(store.noteSuccessfulRun(QStringLiteral("a brand new request")));
    EXPECT_EQ(settings().value(RoutineStore::kCountsKey).toMap(),
              (QVariantMap{{QStringLiteral("tidy my desktop"), 4}}));
}

TEST_F(StoreTest, TheLoginQuestionIsAskedOnceThereIsARoutine)
{
    RoutineStore store;
    EXPECT_FALSE(store.shouldAskForLogin());
    store.upsert(named(QStringLiteral("A"), 0));
    EXPECT_TRUE(store.shouldAskForLogin());
    // The answer needs both a routine in the list and this flag unset. The flag is read from the
    // settings at the time of the call, so the same store changes its answer.
    settings().setValue(RoutineStore::kLoginAskedKey, true);
    EXPECT_FALSE(store.shouldAskForLogin());
}

TEST_F(StoreTest, AStoredListThatCannotBeReadIsKeptAsideNotOverwritten)
{
    QTemporaryDir data;
    // Sends the set-aside file to the temporary directory. The variable belongs to the whole
    // process, so it is unset at the end, before that directory is deleted.
    qputenv("TARNBOLT_DATA_DIR", data.path().toUtf8());
    Routine good = named(QStringLiteral("A"), 0);
    Json broken = json::parse(Routine::encodeList({good})).value();
    // The text stays valid JSON but one routine lacks a field, so it is the decoding of the list
    // that fails, not the parsing.
    broken[0].erase("askFirst");
    const QByteArray stored = json::dump(broken);
    settings().setValue(RoutineStore::kRoutinesKey, stored);

    RoutineStore store;
    EXPECT_TRUE(store.routines().isEmpty());
    EXPECT_EQ(settings().dataValue(RoutineStore::kRoutinesKey), stored); // nothing written yet
    // The first change is what replaces the stored list, so by now the old bytes must be in the
    // file.
    store.upsert(named(QStringLiteral("B"), 0));
    QFile kept(QDir(data.path()).filePath(QStringLiteral("routines.unreadable.json")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
    EXPECT_EQ(kept.readAll(), stored);
    // A fresh store reads the new list normally; nothing of the unreadable one is merged in.
    EXPECT_EQ(names(RoutineStore()), (QStringList{QStringLiteral("B")}));
    qunsetenv("TARNBOLT_DATA_DIR");
}

TEST(RoutineNotifierTest, ReportsByOutcome)
{
    Routine routine = named(QStringLiteral("Tidy"), 0);
    RoutineRun run;
    run.summary = QStringLiteral("Moved 3 files");
    run.success = true;
    run.ranLate = true;
    run.undo = QStringLiteral("mv a b");

    struct Row {
        QString title;
        QString body;
        QString category;
        bool sound;
    };
    // Checks for each outcome that the notification carries the routine's and the run's ids, then
    // returns the fields that differ between outcomes.
    const auto row = [&](const RoutineRun &r) {
        const platform::Notification n = RoutineNotifier::reportNotification(r, routine);
        EXPECT_EQ(n.userInfo.value(RoutineNotifier::kRoutineIDKey).toString(), uuidText(routine.id));
        EXPECT_EQ(n.userInfo.value(RoutineNotifier::kRunIDKey).toString(), uuidText(r.id));
        return Row{n.title, n.body, n.category, n.sound};
    };
    const auto check = [](const Row &got, const char *title, const char *body, const QString &category, bool sound) {
        EXPECT_EQ(got.title, QString::fromUtf8(title));
        EXPECT_EQ(got.body, QString::fromUtf8(body));
        EXPECT_EQ(got.category, category);
        EXPECT_EQ(got.sound, sound);
    };
    check(row(run), "Tidy (ran late)", "Moved 3 files", RoutineNotifier::kDoneCategory, false);
    RoutineRun noUndo = run;
    // Without an undo line the text stays the same but the category is empty; kDoneCategory goes
    // with a run that can be undone.
    noUndo.undo.reset();
    check(row(noUndo), "Tidy (ran late)", "Moved 3 files", QString(), false);
    RoutineRun failed = run;
    // The copy still has ranLate set, yet the title has no "(ran late)": failure takes the title
    // over.
    failed.success = false;
    check(row(failed), "Tidy couldn't finish", "Moved 3 files", RoutineNotifier::kReviewCategory, false);
    RoutineRun held = run;
    // Held actions win over success, which is still true here. The body names the first two of the
    // three and leaves out "Send mail"; this is also the one report with a sound.
    held.held = {QStringLiteral("Delete logs"), QStringLiteral("Empty the Trash"), QStringLiteral("Send mail")};
    check(row(held), "Tidy needs your OK", "Waiting for you: Delete logs; Empty the Trash",
          RoutineNotifier::kReviewCategory, true);

    const platform::Notification ask = RoutineNotifier::askToRunNotification(routine);
    EXPECT_EQ(ask.title, QStringLiteral("Ready to run Tidy"));
    EXPECT_EQ(ask.category, RoutineNotifier::kAskCategory);
    EXPECT_TRUE(ask.sound);
    // Nothing has run yet, so there is no run to point to.
    EXPECT_FALSE(ask.userInfo.contains(RoutineNotifier::kRunIDKey));
    // Two questions about the same routine get different identifiers, so they count as separate
    // notifications.
    EXPECT_NE(ask.identifier, RoutineNotifier::askToRunNotification(routine).identifier);

    // An empty reason is replaced by this fixed sentence, so the body is never blank.
    EXPECT_EQ(RoutineNotifier::undoFailedNotification(QString()).body, QStringLiteral("The files may have changed since."));
    EXPECT_TRUE(RoutineNotifier::undoneNotification(run).userInfo.isEmpty());
}
