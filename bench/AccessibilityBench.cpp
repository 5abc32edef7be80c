// Reading the front application's context from a large accessibility tree:
//   - FakeTree/labels: the walk itself over a tree held in memory, 400
//     groups of 80 labels; it stops at the 220-line cap.
//   - FakeTree/silent: a tree of 10 × 80 × 80 objects none of which is
//     text, so that the walk visits all it may (the depth and children caps).
//   - AtSpi/labels: the same read over the accessibility bus, from a GTK
//     window (tests/tarnbolt/tools/fixtures/atspi_fixture_app.py) with 2,000
//     labels in nested boxes. It needs the test desktop:
//       tests/harness/with-desktop.sh build/bench/accessibility_bench
//     and is skipped without one.
// Each figure is one whole `readContext`, wall-clock time, with the number
// of lines read as a counter.

#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/accessibility/FakeAccessibility.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/tools/AccessibilityManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

using namespace tarnbolt;
using platform::AccessibleElement;
using platform::FakeAccessibility;

// Times one whole context read against two trees built in memory and one live window. The builders
// assemble a tree from its leaves up and file its root under kPid; readFake names the same pid as
// frontmost, so the captured session and the tree belong together. The live case skips that
// capture and fills in a session by hand from the fixture's process id. Setup stays outside the
// measured loops, and both kinds of run end in the same readContext call and line counter.
constexpr qint64 kPid = 100;

// The children must already be in the tree, since a node holds the elements that earlier add calls
// returned; hence both builders work from the innermost loop outwards.
AccessibleElement addGroup(FakeAccessibility &tree, const QString &id, QList<AccessibleElement> children)
{
    FakeAccessibility::Node node;
    node.role = QStringLiteral("AXGroup");
    node.children = std::move(children);
    return tree.add(id, node);
}

void labelledTree(FakeAccessibility &tree)
{
    QList<AccessibleElement> groups;
    for (int g = 0; g < 400; ++g) {
        QList<AccessibleElement> labels;
        for (int l = 0; l < 80; ++l) {
            FakeAccessibility::Node node;
            node.role = QStringLiteral("AXStaticText");
            node.value = QStringLiteral("Row %1 of group %2, with a little text of its own").arg(l).arg(g);
            // The dot keeps ids apart: group 1, label 11 gives "l1.11" and group 11, label 1 gives
            // "l11.1", which would both be "l111" without it.
            labels.append(tree.add(QStringLiteral("l%1.%2").arg(g).arg(l), node));
        }
        groups.append(addGroup(tree, QStringLiteral("g%1").arg(g), labels));
    }
    tree.applications.insert(kPid, addGroup(tree, QStringLiteral("app"), groups));
}

// Makes 64,000 leaves, 800 panels, 10 windows and the root, 64,811 nodes in all, each a group with
// no value set.
void silentTree(FakeAccessibility &tree)
{
    QList<AccessibleElement> windows;
    for (int w = 0; w < 10; ++w) {
        QList<AccessibleElement> panels;
        for (int p = 0; p < 80; ++p) {
            QList<AccessibleElement> leaves;
            for (int l = 0; l < 80; ++l)
                leaves.append(addGroup(tree, QStringLiteral("s%1.%2.%3").arg(w).arg(p).arg(l), {}));
            panels.append(addGroup(tree, QStringLiteral("p%1.%2").arg(w).arg(p), leaves));
        }
        windows.append(addGroup(tree, QStringLiteral("w%1").arg(w), panels));
    }
    tree.applications.insert(kPid, addGroup(tree, QStringLiteral("app"), windows));
}

void readFake(benchmark::State &state, void (*build)(FakeAccessibility &))
{
    FakeAccessibility tree;
    build(tree);
    platform::FakeWorkspace workspace;
    // Set before the capture below, which asks for the frontmost application.
    workspace.frontmost = platform::WorkspaceApplication{kPid, QStringLiteral("Editor"), {}};
    LastActiveApp tracker(workspace, 1);
    const AccessibilityManager manager(tree, tracker);
    const auto session = manager.captureFrontmostSession();
    qsizetype lines = 0;
    for (auto _ : state) {
        // Emptied on each pass so that entries do not pile up across iterations; the clearing is
        // inside the timed loop.
        tree.reads.clear();
        const QString context = manager.readContext(*session);
        // Counts separators plus one: 219 newlines make 220 lines, and an empty context still
        // counts as 1.
        lines = context.count(QLatin1Char('\n')) + 1;
        benchmark::DoNotOptimize(context);
    }
    state.counters["lines"] = double(lines);
}

void BM_FakeTreeLabels(benchmark::State &state)
{
    readFake(state, labelledTree);
}
BENCHMARK(BM_FakeTreeLabels)->Name("FakeTree/labels")->Unit(benchmark::kMillisecond);

void BM_FakeTreeSilent(benchmark::State &state)
{
    readFake(state, silentTree);
}
BENCHMARK(BM_FakeTreeSilent)->Name("FakeTree/silent")->Unit(benchmark::kMillisecond);

void BM_AtSpiLabels(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the test desktop (tests/harness/with-desktop.sh)");
        return;
    }
    // The library may call this function several times while it settles the iteration count, and
    // each call starts a fixture of its own, untimed.
    QProcess fixture;
    fixture.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(TARNBOLT_ATSPI_FIXTURE), QStringLiteral("--labels"), QStringLiteral("2000")});
    // One 20 s budget covers both waits: if the first output line takes 15 s, 5 s remain for
    // finding the application.
    QElapsedTimer waited;
    waited.start();
    while (!fixture.canReadLine() && waited.elapsed() < 20000)
        fixture.waitForReadyRead(200);
    platform::AtSpiAccessibility accessibility;
    std::optional<AccessibleElement> application;
    // A printed line does not prove that the window is on the bus yet, so the lookup is repeated
    // until it succeeds or time runs out.
    while (!application && waited.elapsed() < 20000)
        application = accessibility.applicationElement(fixture.processId());
    if (!application) {
        state.SkipWithError("the fixture window did not appear on the accessibility bus");
        fixture.kill();
        fixture.waitForFinished();
        return;
    }
    // Only there to construct the tracker; no frontmost application is set, as the session is
    // filled in directly.
    platform::FakeWorkspace workspace;
    LastActiveApp tracker(workspace, 1);
    const AccessibilityManager manager(accessibility, tracker);
    AccessibilitySession session;
    session.app = RunningApplication{fixture.processId(), QStringLiteral("Fixture Notes"), {}};
    session.appElement = *application;
    qsizetype lines = 0;
    for (auto _ : state) {
        const QString context = manager.readContext(session);
        lines = context.count(QLatin1Char('\n')) + 1;
        benchmark::DoNotOptimize(context);
    }
    state.counters["lines"] = double(lines);
    fixture.write("quit\n");
    // A fixture still running after 3 s is killed by QProcess's destructor.
    fixture.waitForFinished(3000);
}
BENCHMARK(BM_AtSpiLabels)->Name("AtSpi/labels")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is an error and ends the
    // program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
