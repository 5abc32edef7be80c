// A twelve-page form filled end to end, as the user starts it: the request
// "fill in all pages", ten pages by themselves, then "Next page" twice. The
// stand-in backend runs as a process of its own and answers every page at
// once; the form is a fixture page in a headless Chromium (the program named
// by $TARNBOLT_TEST_CHROMIUM, else "chromium"). The fixed waits of the flow
// (0.5 s after pressing Next and between polls) are set to zero: they wait
// for the page, not for the program.
//
// Per page: the wall time (the program, the browser's script runs and the
// stand-in together) and the program's own share, its process CPU time
// (the browser and the stand-in are processes of their own).
//
// Inside the test desktop (tests/harness/with-desktop.sh) it also times the
// accessibility road field by field: a page of twelve text fields in a
// Chromium started with its pages shown to assistive technology
// (--force-renderer-accessibility) and in Firefox ESR, each window read
// and filled over AT-SPI as the program does it, each value read back.

#include "BenchSupport.h"

#include "ChromiumFixture.h"

#include "tarnbolt/forms/AXFormFiller.h"
#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/forms/run/FormFillFlow.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tarnbolt;
using namespace std::chrono_literals;

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Backend {
    Backend()
    {
        ok = bench::startStandin(process, QStringLiteral(TARNBOLT_STANDIN), {QStringLiteral("--port"), QStringLiteral("0")});
    }
    ~Backend()
    {
        bench::stopStandin(process);
    }
    QProcess process;
    bool ok = false;
};

// One browser window of the long page, as a user starts it; its fill over
// AT-SPI timed. Answers the median time a field took, in ms; none when the
// window or its fields never showed or a field did not take.
std::optional<double> accessibilityRoadFieldMs(const QString &program, QStringList arguments, const QString &title)
{
    constexpr int kFields = 12;
    constexpr int kFills = 3;
    QProcess browser;
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.setStandardErrorFile(QProcess::nullDevice());
    browser.start(program, arguments);
    if (!browser.waitForStarted())
        return std::nullopt;
    const auto stop = qScopeGuard([&] {
        browser.terminate();
        if (!browser.waitForFinished(5000))
            browser.kill();
        browser.waitForFinished(5000);
    });
    platform::Workspace &workspace = platform::Workspace::shared();
    std::optional<platform::WorkspaceWindow> window;
    test::waitUntil([&] {
        for (const platform::WorkspaceWindow &one : workspace.onScreenWindows().value_or(QList<platform::WorkspaceWindow>{})) {
            if (one.title == title)
                window = one;
        }
        return window.has_value();
    }, 90s);
    if (!window)
        return std::nullopt;
    workspace.activateWindow(window->id);
    AXFormFiller filler(FormFillFlow::editableFormRoles());
    QList<AXFormFiller::Field> fields;
    test::waitUntil([&] {
        fields = filler.extract(*window);
        return fields.size() >= kFields;
    }, 60s);
    if (fields.size() < kFields)
        return std::nullopt;
    QList<double> perField;
    for (int fill = 0; fill < kFills; ++fill) {
        QHash<int, QString> values;
        for (const AXFormFiller::Field &field : fields)
            values.insert(field.index, QStringLiteral("Value %1 of fill %2").arg(field.index).arg(fill));
        QElapsedTimer timer;
        timer.start();
        const AXFormFiller::FillResult result = test::run(filler.fill(values, fields), 300s);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        std::printf("%s fill %d: %.1f ms per field, %d of %d filled\n", qPrintable(title), fill, elapsed / kFields,
                    result.filled, kFields);
        if (result.filled == 0)
            return std::nullopt;
        perField.append(elapsed / kFields);
    }
    std::sort(perField.begin(), perField.end());
    return perField[kFills / 2];
}

// The accessibility roads, where a desktop with its accessibility bus is there.
bool benchAccessibilityRoads(quint16 port)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    platform::Accessibility::shared().requestTrust();
    if (!platform::Accessibility::shared().isTrusted()) {
        std::printf("(no accessibility bus: the accessibility roads are not timed)\n");
        return true;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/axlong.html").arg(port);
    QTemporaryDir chromiumProfile;
    QTemporaryDir firefoxProfile;
    QString chromium = qEnvironmentVariable("TARNBOLT_TEST_CHROMIUM");
    if (chromium.isEmpty())
        chromium = QStringLiteral("chromium");
    QStringList chromiumArguments = {QStringLiteral("--user-data-dir=") + chromiumProfile.path(), QStringLiteral("--no-first-run"),
                                     QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
                                     QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--window-size=900,760"), url};
    if (geteuid() == 0)
        chromiumArguments.prepend(QStringLiteral("--no-sandbox"));
    const std::optional<double> chromiumMs =
        accessibilityRoadFieldMs(chromium, chromiumArguments, QStringLiteral("Form Long - Chromium"));
    const std::optional<double> firefoxMs = accessibilityRoadFieldMs(
        QStringLiteral("firefox-esr"), {QStringLiteral("--no-remote"), QStringLiteral("--profile"), firefoxProfile.path(), url},
        QStringLiteral("Form Long \u2014 Mozilla Firefox"));
    if (!chromiumMs || !firefoxMs) {
        std::fprintf(stderr, "form_fill_bench: the accessibility road did not fill the long page in %s\n",
                     chromiumMs ? "Firefox" : "Chromium");
        return false;
    }
    std::printf("FIGURE form_fill_ax_chromium_field %.1fms goal: as fast as a person types a short answer\n", *chromiumMs);
    std::printf("FIGURE form_fill_ax_firefox_field %.1fms goal: at most twice the Chromium road (%.1fms)\n", *firefoxMs,
                2 * *chromiumMs);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // No window is drawn: the offscreen platform serves where no display is.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Backend backend;
    test::FixtureServer pages(QStringLiteral(TARNBOLT_FORM_FIXTURES));
    test::HeadlessChromium browser;
    if (!backend.ok || !browser.isRunning()) {
        std::fprintf(stderr, "form_fill_bench: needs the stand-in and a headless Chromium (%s)\n",
                     qPrintable(browser.startError()));
        return 1;
    }

    // Brief (TARNBOLT_BENCH_QUICK, as CI runs it, no figure judged): one fill.
    const int runs = bench::quickRun() ? 1 : 5;
    constexpr int kPages = 12;
    QList<double> wall;
    QList<double> cpu;
    for (int run = 0; run < runs; ++run) {
        TarnboltModel model;
        model.formFlow().formFiller = std::make_unique<BrowserFormFiller>(browser.scripts, [&](const WebBrowser &) {
            return QList<qint64>{browser.pid()};
        });
        model.formFlow().formWaitScale = 0;
        AccessibilitySession session;
        session.app = RunningApplication{browser.pid(), QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium")};
        model.capturedSession = session;
        const QString tab = browser.openTab(QStringLiteral("http://127.0.0.1:%1/multipage.html").arg(pages.port()));

        const auto settledOn = [&](int page) {
            return test::waitUntil([&] { return !model.isWorking() && model.formFillReport() && model.formFillReport()->pages == page
                                                && (page == kPages || model.formFillReport()->nextStep); },
                                   120s);
        };
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        QObject::connect(&model, &TarnboltModel::statusChanged, [&] {
            if (qEnvironmentVariableIsSet("TARNBOLT_BENCH_LOG"))
                std::printf("  %s\n", qPrintable(model.status()));
        });
        model.setPrompt(QStringLiteral("Fill in all pages of this application"));
        model.run();
        bool ok = settledOn(10);
        model.continueFormFill();
        ok = ok && settledOn(11);
        model.continueFormFill();
        ok = ok && settledOn(12);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        const double used = cpuMs() - cpuStart;
        browser.closeTab(tab);
        if (!ok) {
            std::fprintf(stderr, "form_fill_bench: run %d stopped at \"%s\"\n", run, qPrintable(model.status()));
            return 1;
        }
        wall.append(elapsed / kPages);
        cpu.append(used / kPages);
        std::printf("run %d: %.1f ms per page, program CPU %.1f ms per page\n", run, elapsed / kPages, used / kPages);
    }
    FormMemory::shared().forgetAll();
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("FIGURE form_fill_page_wall %.1fms\n", wall[runs / 2]);
    std::printf("FIGURE form_fill_page_own_cpu %.1fms\n", cpu[runs / 2]);
    return benchAccessibilityRoads(pages.port()) ? 0 : 1;
}
