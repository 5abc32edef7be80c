/*
 * Tests how a crash becomes a queued error report. Some tests feed hand-written call-stack trees
 * and diagnostic files to the parser and the collector and compare the resulting text exactly.
 * Others run the whole path: a manager delivers diagnostics to a collector, which records them
 * later, through the event loop, in the shared ErrorReporter. One test really crashes a child
 * program in several ways and then plays the next start on the same data directory. The fixture
 * replaces the shared settings and reporter, so each test begins with an empty queue in a
 * temporary directory.
 */
#include "tarnbolt/app/StartupServices.h"
#include "tarnbolt/backend/CrashReports.h"
#include "tarnbolt/backend/ErrorReports.h"

#include "util/Shared.h"
#include "platform/crash/SignalCrashDiagnostics.h"
#include "util/json/Json.h"
#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace tarnbolt;
using platform::CrashDiagnostic;
using platform::DiagnosticPayload;
using platform::SignalCrashDiagnosticManager;

namespace {

// A frame of a call-stack tree; an absent name or offset leaves the key out.
Json frame(std::optional<QString> binary, std::optional<Json> offset)
{
    // The offset is a Json value rather than a number, so that cases can also pass a string, a
    // fraction or a full 64-bit value.
    Json object = Json::object();
    if (binary)
        object["binaryName"] = json::from(*binary);
    if (offset)
        object["offsetIntoBinaryTextSegment"] = *offset;
    return object;
}

// The frames as one chain, each the first sub-frame of the one before.
Json chain(QList<Json> frames)
{
    // Works from the innermost frame outwards: for a, b, c it takes c, hangs it below b, then
    // hangs b below a, and returns a. An empty list gives back the null value.
    Json below;
    while (!frames.isEmpty()) {
        Json top = frames.takeLast();
        // On the first pass nothing lies below yet, so the innermost frame gets no subFrames key.
        if (!below.is_null())
            top["subFrames"] = Json::array({below});
        below = std::move(top);
    }
    return below;
}

// Makes a stack with a single root frame; deeper frames hang below that root through chain().
Json stack(bool attributed, const Json &root)
{
    return Json{{"threadAttributed", attributed}, {"callStackRootFrames", Json::array({root})}};
}

// Returns bytes because crashingFrames() and CrashDiagnostic take the tree as JSON text. Cases
// with malformed text pass their bytes directly instead.
QByteArray tree(const Json &stacks)
{
    return json::dump(Json{{"callStacks", stacks}});
}

// Frame i is named bin followed by i and has offset i, so position, name and offset can be checked
// against each other.
QList<Json> numberedFrames(int count)
{
    QList<Json> frames;
    for (int i = 0; i < count; ++i)
        frames << frame(QStringLiteral("bin%1").arg(i), Json(i));
    return frames;
}

// The text expected for numberedFrames(count). Offsets are hexadecimal while names stay decimal:
// frame 10 reads "bin10 + 0xa".
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("bin%1 + 0x%2").arg(i).arg(i, 0, 16);
    return lines;
}

class CrashReportsTest : public ::testing::Test {
protected:
    // Asks the shared reporter, which is the one in m_reporter while the fixture lives.
    QList<ErrorReporter::Report> reports() const { return ErrorReporter::shared().queue(); }

    // An empty store has no opt-out value, which counts as enabled; with sharing switched off the
    // reporter would record nothing.
    platform::SharedOverride<platform::SettingsStore> m_settings{std::make_unique<platform::MemorySettingsStore>()};
    // Must stay declared before m_reporter, whose initializer needs the path. Destruction runs in
    // reverse, so the directory outlives the reporter override.
    QTemporaryDir m_dir;
    platform::SharedOverride<ErrorReporter> m_reporter{
        std::make_unique<ErrorReporter>(m_dir.filePath(QStringLiteral("error-reports.json")))};
};

} // namespace

TEST_F(CrashReportsTest, DescribeWritesTheHeaderLineAndTheCrashedThreadsFrames)
{
    // 4096 is expected as 0x1000 in the text.
    const QByteArray twoFrames = tree(Json::array({stack(true, chain({frame("Tarnbolt", Json(4096)),
                                                                       frame("libc.so.6", Json(0xabc))}))}));
    // The header keeps the order exception, code, signal, reason, build and leaves out what is
    // absent, except the build. A tree that is empty or not JSON costs the frame lines but not the
    // header.
    const struct {
        CrashDiagnostic diagnostic;
        QString text;
    } cases[] = {
        {{1, std::nullopt, 11, std::nullopt, "27", twoFrames},
         "exception 1, signal 11, build 27\nTarnbolt + 0x1000\nlibc.so.6 + 0xabc"},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "27", {}}, "build 27"},
        {{1, 2, 6, QStringLiteral("SIGABRT at 2026-01-01T12:00:00Z"), "?", "not json"},
         "exception 1, code 2, signal 6, SIGABRT at 2026-01-01T12:00:00Z, build ?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrashReportCollector::describe(c.diagnostic), c.text);
}

TEST_F(CrashReportsTest, CrashingFramesFollowTheFirstSubFrameOfTheAttributedStack)
{
    // Comes first in several cases without being attributed, so choosing the first stack and
    // choosing the attributed one give different lines.
    const Json other = stack(false, chain({frame("other", Json(1))}));
    // Two kinds of damage are told apart. A bad name or offset spoils just its own part, giving
    // "?" or 0x0, and the walk goes on. A wrong element in a list spoils the whole list: a number
    // among the stacks leaves no lines, although the stack before it is well formed.
    const struct {
        const char *name;
        QByteArray json;
        int limit;
        QStringList lines;
    } cases[] = {
        {"second stack attributed", tree(Json::array({other, stack(true, chain({frame("crashed", Json(2))}))})), 20,
         {"crashed + 0x2"}},
        {"none attributed: the first", tree(Json::array({other, stack(false, chain({frame("b", Json(2))}))})), 20,
         {"other + 0x1"}},
        {"attributed not a Bool", tree(Json::array({other, Json{{"threadAttributed", 1}, {"callStackRootFrames", Json::array({frame("b", Json(2))})}}})), 20,
         {"other + 0x1"}},
        {"30 frames, limit 20", tree(Json::array({stack(true, chain(numberedFrames(30)))})), 20, numberedLines(20)},
        {"limit 3", tree(Json::array({stack(true, chain(numberedFrames(30)))})), 3, numberedLines(3)},
        {"no name, odd offsets", tree(Json::array({stack(true, chain({frame(std::nullopt, Json(255)), frame("x", Json("12")),
                                                                       frame("y", Json(1.5)), frame("z", std::nullopt),
                                                                       frame("big", Json(std::uint64_t{0xffffffffffffffff}))}))})),
         20, {"? + 0xff", "x + 0x0", "y + 0x0", "z + 0x0", "big + 0xffffffffffffffff"}},
        {"only the first sub-frame", [] {
             Json root = frame("top", Json(1));
             // Both sub-frames are valid; "second" must not show up, since the walk goes down one
             // path.
             root["subFrames"] = Json::array({frame("first", Json(2)), frame("second", Json(3))});
             return tree(Json::array({stack(true, root)}));
         }(), 20, {"top + 0x1", "first + 0x2"}},
        {"sub-frames not objects", [] {
             Json root = frame("top", Json(1));
             // The 7 makes the whole list unusable, so even the valid "first" before it is not
             // followed.
             root["subFrames"] = Json::array({frame("first", Json(2)), 7});
             return tree(Json::array({stack(true, root)}));
         }(), 20, {"top + 0x1"}},
        {"not JSON", "{\"callStacks\": [", 20, {}},
        {"not an object", "[]", 20, {}},
        {"no stacks", tree(Json::array()), 20, {}},
        {"stacks not objects", tree(Json::array({other, 3})), 20, {}},
        {"no root frames", tree(Json::array({Json{{"threadAttributed", true}}})), 20, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrashReportCollector::crashingFrames(c.json, c.limit), c.lines) << c.name;
}

TEST_F(CrashReportsTest, DeliveredCrashesAreRecordedInOrderOnTheMainThread)
{
    CrashReportCollector collector;
    platform::FakeCrashDiagnosticManager manager;
    manager.add(&collector);

    manager.deliver({DiagnosticPayload{}, DiagnosticPayload{}}); // no crash diagnostics
    // The payload without crashes in the middle must neither add a report nor stop the one after
    // it.
    manager.deliver({DiagnosticPayload{{CrashDiagnostic{std::nullopt, std::nullopt, 11, std::nullopt, "1", {}}}},
                     DiagnosticPayload{},
                     DiagnosticPayload{{CrashDiagnostic{std::nullopt, std::nullopt, 6, std::nullopt, "2", {}}}}});
    EXPECT_TRUE(reports().isEmpty()); // not recorded on the delivering thread
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 2; }));
    // waitUntil stops as soon as there are two reports. Another round of events lets a surplus one
    // arrive before the exact count is checked.
    QCoreApplication::processEvents();

    const QList<ErrorReporter::Report> recorded = reports();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].detail, "signal 11, build 1");
    EXPECT_EQ(recorded[1].detail, "signal 6, build 2");
    for (const ErrorReporter::Report &report : recorded) {
        EXPECT_EQ(report.kind, ErrorReporter::Kind::crash);
        EXPECT_EQ(report.app, std::nullopt);
    }
}

TEST_F(CrashReportsTest, DiagnosticFilesThatAreCutShortOrGarbageAreReadWithoutHarm)
{
    // An offset is the address minus the start of its mapping plus that mapping's file offset.
    // 0x55d000005010 lies in the second line: 0x1010 + 0x4000 = 0x5010. 0x7f0000000020 lies in
    // libc: 0x20 + 0x28000 = 0x28020.
    const QByteArray maps = "maps\n"
                            "55d000000000-55d000004000 r--p 00000000 fe:00 12 /opt/tarnbolt/bin/tarnbolt\n"
                            "55d000004000-55d000020000 r-xp 00004000 fe:00 12 /opt/tarnbolt/bin/tarnbolt\n"
                            "7f0000000000-7f0000100000 r-xp 00028000 fe:00 13 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
                            "7ffd00000000-7ffd00001000 r-xp 00000000 00:00 0 [vdso]\n"
                            "this line is no mapping\n";
    // The time is in seconds since 1970 in UTC; 1767268800 is the 2026-01-01T12:00:00Z expected
    // below.
    const QByteArray head = "tarnbolt-crash-diagnostic 1\nbuild 27\nsignal 11\ncode 1\naddress 0x10\ntime 1767268800\n";
    // Frames above the one equal to pc are dropped; if none equals it, pc goes on top and the
    // whole backtrace stays. A last line without its newline is ignored, and without mappings the
    // raw address is printed after "?". Once the first line is complete, unreadable values are
    // merely left out. The binary case passes its length because it contains zero bytes.
    const struct {
        const char *name;
        QByteArray file;
        std::optional<QString> report; // nothing: no diagnostic
    } cases[] = {
        {"whole, from the crashed frame down",
         head + "pc 0x55d000005010\nframe 0x7f0000000010\nframe 0x55d000005010\nframe 0x7f0000000020\n"
                "frame 0x7ffd00000100\nframe 0x1234\n" + maps + "end\n",
         "code 1, signal 11, SIGSEGV (fault address 0x10) at 2026-01-01T12:00:00Z, build 27\n"
         "tarnbolt + 0x5010\nlibc.so.6 + 0x28020\n[vdso] + 0x100\n? + 0x1234"},
        {"crashed frame missing from the backtrace",
         head + "pc 0x55d000005010\nframe 0x7f0000000010\n" + maps + "end\n",
         "code 1, signal 11, SIGSEGV (fault address 0x10) at 2026-01-01T12:00:00Z, build 27\n"
         "tarnbolt + 0x5010\nlibc.so.6 + 0x28010"},
        {"cut inside the frames", head + "pc 0x55d000005010\nframe 0x55d000005010\nframe 0x7f00",
         "code 1, signal 11, SIGSEGV (fault address 0x10) at 2026-01-01T12:00:00Z, build 27\n? + 0x55d000005010"},
        {"cut inside the header", "tarnbolt-crash-diagnostic 1\nbuild 27\nsignal 6\ncode -6\nti",
         "code -6, signal 6, SIGABRT, build 27"},
        {"only the first line", "tarnbolt-crash-diagnostic 1\n", "build ?"},
        {"bad values", "tarnbolt-crash-diagnostic 1\nsignal eleven\ncode \ntime x\npc 55\nframe 0xzz\nbuild\n", "build ?"},
        {"empty", "", std::nullopt},
        {"first line cut", "tarnbolt-crash-diag", std::nullopt},
        {"someone else's file", "hello\nsignal 11\n", std::nullopt},
        {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\n\xff\xfe", 14), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<CrashDiagnostic> diagnostic = SignalCrashDiagnosticManager::parse(c.file);
        ASSERT_EQ(diagnostic.has_value(), c.report.has_value()) << c.name;
        if (diagnostic) {
            EXPECT_EQ(CrashReportCollector::describe(*diagnostic), *c.report) << c.name;
        }
    }
}

TEST_F(CrashReportsTest, ACrashedChildIsReportedAtTheNextStart)
{
    const struct {
        const char *how;
        int signal;
        QString header; // a pattern
        // False for abort: the signal is raised inside libc, so the child's function appears
        // further down.
        bool topFrameInChild;
    } cases[] = {
        {"segv", SIGSEGV, "code 1, signal 11, SIGSEGV \\(fault address 0x0\\) at \\S+Z, build 27", true},
        {"bus", SIGBUS, "code 2, signal 7, SIGBUS \\(fault address 0x[0-9a-f]+\\) at \\S+Z, build 27", true},
        {"ill", SIGILL, "code \\d+, signal 4, SIGILL at \\S+Z, build 27", true},
        {"fpe", SIGFPE, "code 1, signal 8, SIGFPE at \\S+Z, build 27", true},
        {"abort", SIGABRT, "code -6, signal 6, SIGABRT at \\S+Z, build 27", false},
        {"overflow", SIGSEGV, "code \\d+, signal 11, SIGSEGV \\(fault address 0x[0-9a-f]+\\) at \\S+Z, build 27", true},
    };
    const QString child = QStringLiteral(TARNBOLT_CRASH_CHILD);
    const QString childName = QFileInfo(child).fileName();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // A new directory for each case, so that the single diagnostic counted below is this
        // child's.
        QTemporaryDir data;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARNBOLT_DATA_DIR"), data.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(data.path());
        process.start(child, {QString::fromLatin1(c.how)});
        ASSERT_TRUE(process.waitForFinished(30000));
        // Rules out the child's own exits with 2 to 5, which mean that it never crashed. The
        // handler must therefore let the signal end the process after writing its file.
        ASSERT_EQ(process.exitStatus(), QProcess::CrashExit) << process.exitCode();
        EXPECT_EQ(process.exitCode(), c.signal); // it died of its own signal
        bool ok = false;
        // The child prints this hexadecimal offset and flushes it before crashing.
        const qulonglong crashingFunction = process.readAllStandardOutput().trimmed().toULongLong(&ok, 16);
        ASSERT_TRUE(ok);
        ASSERT_EQ(QDir(data.path()).entryList({"crash-*.diagnostic"}).size(), 1);

        // The next start.
        ErrorReporter &reporter = ErrorReporter::shared();
        // The cases share the fixture's reporter, so its queue grows and the new report is counted
        // relative to this.
        const qsizetype before = reporter.queue().size();
        CrashReportCollector collector;
        {
            // Adding the collector is enough to get the earlier crash delivered. The collector is
            // declared outside the block, so it outlives the manager that calls it.
            SignalCrashDiagnosticManager manager(data.path());
            manager.add(&collector);
            ASSERT_TRUE(test::waitUntil([&] { return reporter.queue().size() == before + 1; }));
        }
        EXPECT_TRUE(QDir(data.path()).entryList({"crash-*.diagnostic"}).isEmpty());

        const ErrorReporter::Report report = reporter.queue().constLast();
        EXPECT_EQ(report.kind, ErrorReporter::Kind::crash);
        const QStringList lines = report.detail.split(QLatin1Char('\n'));
        EXPECT_TRUE(QRegularExpression("^" + c.header + "$").match(lines.first()).hasMatch()) << lines.first().toStdString();
        ASSERT_GE(lines.size(), 3);
        // Matters most for overflow, whose stack is far deeper than the limit.
        EXPECT_LE(lines.size(), 1 + CrashReportCollector::kFrameLimit);
        const QRegularExpression frameLine(QStringLiteral("^(\\S+) \\+ 0x([0-9a-f]+)$"));
        const QRegularExpressionMatch top = frameLine.match(lines[1]);
        ASSERT_TRUE(top.hasMatch()) << lines[1].toStdString();
        if (c.topFrameInChild) {
            // The top frame lies inside the function that crashed.
            EXPECT_EQ(top.captured(1), childName);
            // The child tells where the function starts but not where it ends, so 0x100 bytes are
            // allowed: a start of 0x1200 accepts 0x1200 to 0x12ff.
            const qulonglong offset = top.captured(2).toULongLong(nullptr, 16);
            EXPECT_GE(offset, crashingFunction);
            EXPECT_LT(offset, crashingFunction + 0x100);
        } else {
            EXPECT_TRUE(top.captured(1).startsWith(QLatin1String("libc.so"))) << lines[1].toStdString();
            EXPECT_TRUE(lines.filter(QRegularExpression("^" + QRegularExpression::escape(childName) + " \\+ 0x")).size() > 0);
        }
    }
}

TEST_F(CrashReportsTest, StartUpArmsTheHandlerAndReportsACrashLeftByAnEarlierRun)
{
    QTemporaryDir data;
    {
        // The inner block closes the file, so its content is on disk before the manager looks for
        // it.
        QFile file(data.filePath(QStringLiteral("crash-0000000000000001-42.diagnostic")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("tarnbolt-crash-diagnostic 1\nbuild 27\nsignal 6\ncode -6\nend\n");
    }
    // Start-up subscribes to the shared manager, so this one has to be in place before
    // subscribeCrashDiagnostics() runs.
    platform::SharedOverride<platform::CrashDiagnosticManager> manager(
        std::make_unique<SignalCrashDiagnosticManager>(data.path()));

    DefaultStartupServices services;
    services.subscribeCrashDiagnostics();

    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports().constFirst().kind, ErrorReporter::Kind::crash);
    EXPECT_EQ(reports().constFirst().detail, "code -6, signal 6, SIGABRT, build 27");
    EXPECT_TRUE(QDir(data.path()).entryList({"crash-*.diagnostic"}).isEmpty());
    // The handler of this process is armed (by this start-up or an earlier one).
    EXPECT_TRUE(static_cast<SignalCrashDiagnosticManager &>(*manager).installHandler());
}
