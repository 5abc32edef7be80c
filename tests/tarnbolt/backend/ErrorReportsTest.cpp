/*
 * Tests the error reporter from recording to upload. Reports go into a bounded queue that is
 * mirrored in a JSON file, and making another reporter on the same path plays the next program
 * start. A fake clock and an in-memory settings store replace the shared ones, so dates, the
 * upload timeout and the opt-out are under the test's control. The upload tests add a local
 * server, reached through TARNBOLT_BASE_URL, whose answers can be held back so that a test can act
 * while a request is open.
 */
#include "tarnbolt/backend/ErrorReports.h"

#include "util/Shared.h"
#include "platform/crash/CrashDiagnostics.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"
#include "tools/backend-standin/StandinServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;
using platform::Clock;
using platform::FakeClock;
using platform::MemorySettingsStore;
using platform::SettingsStore;
using platform::SharedOverride;
using standin::Reply;
using standin::StandinServer;
using standin::Step;

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so comparing with "[]"
// also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that; a failure leaves this helper, not the calling test.
// The file is closed on return, so a reporter made next sees all the bytes.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

using ScopedEnvironment = test::EnvironmentOverride;

class ErrorReportsTest : public ::testing::Test {
protected:
    // Together these two values make the "1.4 (27)" expected in the reports.
    void SetUp() override
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4"));
        qApp->setProperty(platform::ProgramVersion::kBuildVersionProperty, QStringLiteral("27"));
    }
    // Both values belong to the application object, which outlives the test, so they would
    // otherwise reach the tests that follow.
    void TearDown() override
    {
        QCoreApplication::setApplicationVersion(QString());
        qApp->setProperty(platform::ProgramVersion::kBuildVersionProperty, QVariant());
    }

    // The casts here and in clock() hold because the members below are created with exactly these
    // types; change both together.
    MemorySettingsStore &settings() { return static_cast<MemorySettingsStore &>(*m_settings); }
    FakeClock &clock() { return static_cast<FakeClock &>(*m_clock); }
    // The fixture does not create the "data" directory, so a reporter's first write has to.
    QString filePath() const { return m_dir.filePath(QStringLiteral("data/error-reports.json")); }
    // Each call reads the same file afresh; calling it while another reporter lives shows what
    // that one has written so far.
    std::unique_ptr<ErrorReporter> makeReporter() { return std::make_unique<ErrorReporter>(filePath()); }

    // Records `count` agent errors with the details "report 0", "report 1", ...
    static void recordNumbered(ErrorReporter &reporter, int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i)
            reporter.record(ErrorReporter::Kind::agentError, std::nullopt, QStringLiteral("report %1").arg(i));
    }
    static QStringList details(const QList<ErrorReporter::Report> &reports)
    {
        QStringList texts;
        for (const ErrorReporter::Report &report : reports)
            texts << report.detail;
        return texts;
    }
    // The details recordNumbered() produces, for comparison: numbered(1, 50) is "report 1" to
    // "report 50".
    static QStringList numbered(int from, int count)
    {
        QStringList texts;
        for (int i = from; i < from + count; ++i)
            texts << QStringLiteral("report %1").arg(i);
        return texts;
    }

    // The reporter is given nothing but a path; it takes the settings and the time from these
    // shared objects, so they must be in place before makeReporter() is called.
    SharedOverride<SettingsStore> m_settings{std::make_unique<MemorySettingsStore>()};
    SharedOverride<Clock> m_clock{std::make_unique<FakeClock>()};
    QTemporaryDir m_dir;
};

} // namespace

// ---------------------------------------------------------------------------
// Recording and the queue file

TEST_F(ErrorReportsTest, RecordsInKeyOrderWithIsoDatesIntoAPrivateFileThatTheNextStartReads)
{
    auto reporter = makeReporter();
    reporter->record(ErrorReporter::Kind::insertFailed, QStringLiteral("org.mozilla.firefox"), QStringLiteral("no field"));
    // The dates have whole seconds: 12:00:01.5 is written as 12:00:01, cut rather than rounded up.
    clock().advance(1500ms);
    reporter->record(ErrorReporter::Kind::formFillFailed, std::nullopt, QStringLiteral("form"));
    reporter->record(ErrorReporter::Kind::agentError, std::nullopt, QStringLiteral("agent"));
    reporter->record(ErrorReporter::Kind::crash, std::nullopt, QStringLiteral("crash"));

    const QString os = ErrorReporter::osVersion();
    // Compared as exact text, which fixes the order of the keys and the absence of spaces. A
    // report without an app has no "app" key at all, rather than a null.
    const QString expected =
        QStringLiteral(R"j([{"kind":"insert_failed","app":"org.mozilla.firefox","detail":"no field","appVersion":"1.4 (27)","os":"%1","at":"2026-01-01T12:00:00Z"},)j"
                       R"j({"kind":"form_fill_failed","detail":"form","appVersion":"1.4 (27)","os":"%1","at":"2026-01-01T12:00:01Z"},)j"
                       R"j({"kind":"agent_error","detail":"agent","appVersion":"1.4 (27)","os":"%1","at":"2026-01-01T12:00:01Z"},)j"
                       R"j({"kind":"crash","detail":"crash","appVersion":"1.4 (27)","os":"%1","at":"2026-01-01T12:00:01Z"}])j")
            .arg(os);
    EXPECT_EQ(QString::fromUtf8(readAll(filePath())), expected);
    // Owner, group and others (the "user" bits only mirror whoever runs the test).
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFileInfo(filePath()).permissions() & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(os).hasMatch()) << os.toStdString();

    const auto nextStart = makeReporter();
    // The file has lost the half second of the later reports, so the queue in memory must not
    // differ from it by that.
    EXPECT_EQ(nextStart->queue(), reporter->queue());
    EXPECT_EQ(nextStart->queue().size(), 4);
}

TEST_F(ErrorReportsTest, TheQueueKeepsTheNewestFifty)
{
    auto reporter = makeReporter();
    // One more than fits: "report 0" is dropped and 1 to 50 remain.
    recordNumbered(*reporter, 51);
    EXPECT_EQ(details(reporter->queue()), numbered(1, 50));
    EXPECT_EQ(details(makeReporter()->queue()), numbered(1, 50)); // the file holds exactly those
}

TEST_F(ErrorReportsTest, DetailsAreCutToTheirFirst4000Characters)
{
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, four code units
    const QString accented = QStringLiteral("e\u0301");          // one character, two code units
    // The limit counts characters as a reader sees them, not code units: 4000 flags are kept
    // although they take 16000 units. In the last case the accented letter is character 4000, so
    // it stays whole and just the "b" goes; a cut by units would separate the letter from its
    // accent.
    const struct {
        QString detail;
        QString stored;
    } cases[] = {
        {QString(5000, QLatin1Char('a')), QString(4000, QLatin1Char('a'))},
        {QString(4000, QLatin1Char('a')), QString(4000, QLatin1Char('a'))},
        {flag.repeated(4001), flag.repeated(4000)},
        {accented.repeated(4000), accented.repeated(4000)},
        {QString(3999, QLatin1Char('a')) + accented + QStringLiteral("b"), QString(3999, QLatin1Char('a')) + accented},
    };
    for (const auto &c : cases) {
        auto reporter = makeReporter();
        reporter->record(ErrorReporter::Kind::agentError, std::nullopt, c.detail);
        // The reporters of this loop share one file, so the queue also holds the earlier cases;
        // the last entry is this one's.
        EXPECT_EQ(reporter->queue().constLast().detail, c.stored) << c.detail.size();
    }
}

TEST_F(ErrorReportsTest, TheAppVersionNamesAMissingPartWithAQuestionMark)
{
    // A build stored as a number is treated like one that is not set.
    const struct {
        QString shortVersion;
        QVariant build;
        QString expected;
    } cases[] = {
        {"1.4", QStringLiteral("27"), "1.4 (27)"},
        {"", QStringLiteral("27"), "? (27)"},
        {"1.4", QVariant(), "1.4 (?)"},
        {"1.4", QVariant(27), "1.4 (?)"}, // not text
    };
    for (const auto &c : cases) {
        QCoreApplication::setApplicationVersion(c.shortVersion);
        qApp->setProperty(platform::ProgramVersion::kBuildVersionProperty, c.build);
        EXPECT_EQ(ErrorReporter::appVersion(), c.expected);
    }
}

TEST_F(ErrorReportsTest, AFileThatCannotBeReadCountsAsEmptyAndIsSetAsideBeforeTheFirstWrite)
{
    // A valid report, put in front of broken ones to show that a single bad entry makes the whole
    // file unreadable instead of being skipped.
    const QByteArray good = R"j({"kind":"crash","detail":"d","appVersion":"1.4 (27)","os":"6.1.0","at":"2026-01-01T12:00:00Z"})j";
    // A null app and an unknown key are accepted. A date may use another zone, 17:30 at +05:30
    // being 12:00 UTC, but must name one.
    const struct {
        QByteArray content;
        int readReports; // -1: unreadable
    } cases[] = {
        {"[" + good + "]", 1},
        {R"j([{"kind":"crash","app":null,"detail":"d","appVersion":"?","os":"6.1.0","at":"2026-01-01T12:00:00Z","extra":1}])j", 1},
        {R"j([{"kind":"crash","detail":"d","appVersion":"?","os":"6.1.0","at":"2026-01-01T17:30:00+05:30"}])j", 1},
        {"[" + good + ",", -1},                                                                  // not JSON
        {good, -1},                                                                              // no array
        {"[" + good + R"j(,{"kind":"oops","detail":"d","appVersion":"?","os":"1.0.0","at":"2026-01-01T12:00:00Z"}])j", -1},
        {"[" + good + R"j(,{"kind":"crash","detail":"d","appVersion":"?","os":"1.0.0"}])j", -1},  // no date
        {R"j([{"kind":"crash","detail":"d","appVersion":"?","os":"1.0.0","at":"2026-01-01T12:00:00"}])j", -1}, // no zone
        {R"j([{"kind":"crash","app":7,"detail":"d","appVersion":"?","os":"1.0.0","at":"2026-01-01T12:00:00Z"}])j", -1},
    };
    for (const auto &c : cases) {
        // Also removes the file set aside by the case before, which would otherwise be counted
        // again below.
        QDir(m_dir.filePath("data")).removeRecursively();
        QDir().mkpath(m_dir.filePath("data"));
        writeAll(filePath(), c.content);

        auto reporter = makeReporter();
        // std::max turns the -1 of an unreadable file into the 0 reports expected from it.
        EXPECT_EQ(reporter->queue().size(), std::max(c.readReports, 0)) << c.content.constData();
        if (c.readReports == 1) {
            EXPECT_EQ(reporter->queue().constFirst().at, QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));
        }
        // This first write is what moves an unreadable file away.
        reporter->record(ErrorReporter::Kind::agentError, std::nullopt, QStringLiteral("new"));

        const QStringList aside = QDir(m_dir.filePath("data")).entryList({"error-reports.unreadable*.json"});
        EXPECT_EQ(aside.size(), c.readReports < 0 ? 1 : 0) << c.content.constData();
        if (!aside.isEmpty()) {
            // The old file must survive byte for byte under its new name.
            EXPECT_EQ(readAll(m_dir.filePath("data/" + aside.constFirst())), c.content);
        }
        // The new report comes on top of what was readable: 2 after a readable file, 1 after an
        // unreadable one.
        EXPECT_EQ(makeReporter()->queue().size(), std::max(c.readReports, 0) + 1);
    }
}

// ---------------------------------------------------------------------------
// Opting out

TEST_F(ErrorReportsTest, OnlyAFalseBoolOptsOut)
{
    const struct {
        QVariant stored;
        bool enabled;
    } cases[] = {{QVariant(), true}, {true, true}, {false, false}, {QStringLiteral("false"), true}, {0, true}};
    for (const auto &c : cases) {
        QFile::remove(filePath()); // each case starts without queued reports
        // Clears the value of the case before; the invalid QVariant stands for a setting that was
        // never stored.
        settings().remove(ErrorReporter::kShareErrorReportsKey);
        if (c.stored.isValid())
            settings().setValue(ErrorReporter::kShareErrorReportsKey, c.stored);
        auto reporter = makeReporter();
        EXPECT_EQ(reporter->isEnabled(), c.enabled) << c.stored.toString().toStdString();
        reporter->record(ErrorReporter::Kind::agentError, std::nullopt, QStringLiteral("x"));
        EXPECT_EQ(reporter->queue().size(), c.enabled ? 1 : 0);
    }
}

TEST_F(ErrorReportsTest, SwitchingOffEmptiesTheQueueAndItsFileAtOnceWithoutAToken)
{
    auto reporter = makeReporter();
    recordNumbered(*reporter, 3);
    // Nothing is called on the reporter between this change and the checks, so it has to notice
    // the change by itself.
    settings().setValue(ErrorReporter::kShareErrorReportsKey, false);

    EXPECT_TRUE(reporter->queue().isEmpty());
    // The file is rewritten as an empty list, not deleted.
    EXPECT_EQ(readAll(filePath()), "[]");
    recordNumbered(*reporter, 1);
    EXPECT_TRUE(reporter->queue().isEmpty());
}

TEST_F(ErrorReportsTest, AReporterMadeWhileOptedOutEmptiesTheFileItFinds)
{
    // This reporter is gone at the end of the statement, so it cannot react to the setting changed
    // next. Emptying the file is left to the one made after it.
    recordNumbered(*makeReporter(), 3);
    settings().setValue(ErrorReporter::kShareErrorReportsKey, false);
    EXPECT_TRUE(makeReporter()->queue().isEmpty());
    EXPECT_EQ(readAll(filePath()), "[]");
}

// ---------------------------------------------------------------------------
// Uploads

namespace {

class FlushTest : public ErrorReportsTest {
protected:
    void SetUp() override
    {
        // The base class sets the version that the encoded reports contain.
        ErrorReportsTest::SetUp();
        ASSERT_TRUE(server.listenInBackground());
        baseUrl = std::make_unique<ScopedEnvironment>("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
    }
    void TearDown() override
    {
        // Lets go of answers that are still held, as after the timeout test or a test that ended
        // early.
        server.releaseHeld();
        ErrorReportsTest::TearDown();
    }

    // The request must exist and, if its body is JSON, hold a "reports" list whose entries each
    // have a text "detail". A body that is not JSON gives an empty list, which then fails the
    // comparison.
    QStringList sentDetails(int request) const
    {
        QStringList texts;
        const std::optional<Json> body = server.requests().at(request).json();
        if (!body)
            return texts;
        for (const Json &report : body->at("reports"))
            texts << *json::string(report, "detail");
        return texts;
    }

    StandinServer server;
    // A pointer because the address is not known until the server listens, which happens in
    // SetUp().
    std::unique_ptr<ScopedEnvironment> baseUrl;
};

} // namespace

TEST_F(FlushTest, AnAcceptedBatchRemovesTheOldestTwentyAndAFailedOneKeepsAll)
{
    // The status decides, not the body: a 200 whose body breaks off after 3 bytes still counts as
    // accepted. A batch has 20 reports, so 45 shrink to 25 on success.
    const struct {
        const char *name;
        Reply answer;
        int left;
    } cases[] = {
        {"ok", Reply::json(Json{{"ok", true}}), 25},
        {"no content", Reply::raw(204, {}, "text/plain"), 25},
        {"ok with its body cut short", Reply::json(Json{{"ok", true}}).cutAfter(3), 25},
        {"server error", Reply::error(500, "Down."), 45},
        {"unauthorized", Reply::error(401, "Who?"), 45},
        {"connection closed before an answer", Reply::closeConnection(), 45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(filePath());
        server.setScenario({});
        // Repeated, so that an unwanted second request would also be answered and then show up in
        // the count.
        server.addStep(Step::on("/v1/reports").answer(c.answer).repeat());
        const int before = server.requestCount();
        auto reporter = makeReporter();
        recordNumbered(*reporter, 45);
        // Taken before flush(), which removes these reports from the queue when they are accepted.
        Json batch = Json::array();
        for (const ErrorReporter::Report &report : reporter->queue().first(20))
            batch.push_back(report.encode());

        test::run(reporter->flush(QStringLiteral("tok-1")));

        ASSERT_EQ(server.requestCount(), before + 1); // one upload, never resent on its own
        const standin::RecordedRequest request = server.requests().at(before);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(request.body, json::dump(Json{{"reports", batch}}));
        EXPECT_EQ(sentDetails(before), numbered(0, 20));
        // With 25 left this expects reports 20 to 44, with 45 left reports 0 to 44.
        EXPECT_EQ(details(reporter->queue()), numbered(45 - c.left, c.left));
        EXPECT_EQ(makeReporter()->queue().size(), c.left);
        EXPECT_FALSE(reporter->isSending());
    }
}

TEST_F(FlushTest, NothingIsSentWithoutATokenReportsOrAnAddress)
{
    // An empty baseUrl keeps the address of the running server, so in those cases it is the token
    // or the reports that are missing.
    const struct {
        const char *name;
        std::optional<QString> token;
        int reports;
        QByteArray baseUrl;
    } cases[] = {
        {"no token", std::nullopt, 3, {}},
        {"no reports", QStringLiteral("tok"), 0, {}},
        {"no address", QStringLiteral("tok"), 3, "not an address"},
        {"not http", QStringLiteral("tok"), 3, "ftp://127.0.0.1:1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(filePath());
        // Lives for one pass of the loop, so the server's address is back for the next case.
        std::optional<ScopedEnvironment> address;
        if (!c.baseUrl.isEmpty())
            address.emplace("TARNBOLT_BASE_URL", c.baseUrl);
        auto reporter = makeReporter();
        recordNumbered(*reporter, c.reports);
        test::run(reporter->flush(c.token));
        EXPECT_EQ(reporter->queue().size(), c.reports);
        EXPECT_FALSE(reporter->isSending());
    }
    // Checked once for the whole loop, since no case may reach the server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FlushTest, OptingOutAndThenStartingARequestSendsNothing)
{
    auto reporter = makeReporter();
    recordNumbered(*reporter, 3);
    settings().setValue(ErrorReporter::kShareErrorReportsKey, false);
    // The token and the address are both usable here, so the missing request comes from the
    // opt-out.
    test::run(reporter->flush(QStringLiteral("tok")));
    EXPECT_EQ(readAll(filePath()), "[]");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FlushTest, ReportsQueuedOrTrimmedDuringAnUploadAreNotLostByIt)
{
    // Held until releaseHeld(), which keeps the upload open while the queue changes under it.
    server.addStep(Step::on("/v1/reports").answer(Reply::json(Json{{"ok", true}}).held()));
    auto reporter = makeReporter();
    recordNumbered(*reporter, 50);

    auto upload = reporter->flush(QStringLiteral("tok"));
    // Makes sure that the batch, reports 0 to 19, has left before the queue is changed.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(reporter->isSending());
    test::run(reporter->flush(QStringLiteral("tok"))); // already sending: returns at once
    // Ten new reports push the ten oldest out, all of them in the batch.
    recordNumbered(*reporter, 10, 50);
    // By now the queue holds 10 to 59. Accepting the batch must remove 10 to 19, leaving 40.
    // Removing the first twenty by position would also take 20 to 29, which were never sent.
    server.releaseHeld();
    test::run(std::move(upload));

    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(sentDetails(0), numbered(0, 20));
    EXPECT_EQ(details(reporter->queue()), numbered(20, 40)); // exactly the ten still queued were removed
    EXPECT_EQ(details(makeReporter()->queue()), numbered(20, 40));
    EXPECT_FALSE(reporter->isSending());
}

TEST_F(FlushTest, AnUploadWithoutAnAnswerGivesUpAfterTwentySecondsAndKeepsItsReports)
{
    // Not released within the test, so nothing but the timeout can end the upload.
    server.addStep(Step::on("/v1/reports").answer(Reply::json(Json{{"ok", true}}).held()));
    auto reporter = makeReporter();
    recordNumbered(*reporter, 5);

    auto upload = reporter->flush(QStringLiteral("tok"));
    ASSERT_TRUE(server.waitForRequests(1));
    clock().advance(19s);
    // Gives a timeout that fired too early the chance to show before isSending() is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reporter->isSending());
    // Completes the 20 seconds. The clock is fake, so the test does not really wait.
    clock().advance(1s);
    test::run(std::move(upload));

    EXPECT_FALSE(reporter->isSending());
    EXPECT_EQ(details(reporter->queue()), numbered(0, 5));
    // The timeout is a single sleep requested from the shared clock; a retry with its own timeout
    // would add another entry.
    EXPECT_EQ(clock().requestedSleeps(), std::vector<std::chrono::milliseconds>{20s});
}

TEST_F(FlushTest, SwitchingOffDuringAnUploadKeepsTheQueueEmptyWhateverTheAnswer)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        QFile::remove(filePath());
        // The pass before has left sharing switched off, and with that nothing would be recorded
        // or sent.
        settings().remove(ErrorReporter::kShareErrorReportsKey);
        server.setScenario({});
        server.addStep(Step::on("/v1/reports")
                           .answer((accepted ? Reply::json(Json{{"ok", true}}) : Reply::error(500, "Down.")).held()));
        const int before = server.requestCount();
        auto reporter = makeReporter();
        recordNumbered(*reporter, 5);

        auto upload = reporter->flush(QStringLiteral("tok"));
        ASSERT_TRUE(server.waitForRequests(before + 1));
        // Empties the queue while its five reports are still on their way to the server.
        settings().setValue(ErrorReporter::kShareErrorReportsKey, false);
        EXPECT_TRUE(reporter->queue().isEmpty());
        server.releaseHeld();
        test::run(std::move(upload));

        // An accepted answer finds nothing left to remove, and a refused one must not bring the
        // batch back, in memory or in the file.
        EXPECT_TRUE(reporter->queue().isEmpty());
        EXPECT_EQ(readAll(filePath()), "[]");
        EXPECT_FALSE(reporter->isSending());
    }
}
