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

#include "BenchSupport.h"

#include "ChromiumFixture.h"

#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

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
    return 0;
}
