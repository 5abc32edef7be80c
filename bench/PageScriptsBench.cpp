// Page scripts over the DevTools protocol, in a headless Chromium (the
// program named by $TARNBOLT_TEST_CHROMIUM, else "chromium"):
//   - Extract/300: reading a form of 300 labelled fields (the extract
//     script's whole round trip: build, send, run in the page, decode).
//   - Fill/1: one fill round trip writing one field.
// Wall-clock time per read or fill.

#include "platform/pagescripts/DevToolsPageScripts.h"
#include "tarnbolt/forms/BrowserFormFiller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

using namespace tarnbolt;

// Times form reading and form filling against a real headless browser process. main starts the
// browser, loads one generated page of 300 fields and only then publishes the browser through
// g_browser, which both benchmarks read; when the start fails the pointer stays null and they
// skip. Each filler is given a function that answers with this browser's process id, whatever
// WebBrowser it is asked about. After the benchmark run, main times 20 more rounds itself for the
// printed figures.
struct Browser {
    QTemporaryDir profile;
    QProcess process;
    quint16 port = 0;
    platform::DevToolsPageScripts scripts;

    bool start()
    {
        QString program = qEnvironmentVariable("TARNBOLT_TEST_CHROMIUM");
        if (program.isEmpty())
            program = QStringLiteral("chromium");
        // Port 0 lets Chromium pick a free port, which it writes to the file DevToolsActivePort in
        // its profile folder. That is how start learns the number.
        QStringList arguments = {QStringLiteral("--headless"), QStringLiteral("--remote-debugging-port=0"),
                                 QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--no-first-run"),
                                 QStringLiteral("--disable-gpu"), QStringLiteral("about:blank")};
        // Chromium refuses to run as root while its sandbox is on.
        if (geteuid() == 0)
            arguments.prepend(QStringLiteral("--no-sandbox"));
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted())
            return false;
        QDeadlineTimer deadline(60'000);
        // The port file appears some time after the process starts. A missing file, an empty one
        // or a first line that is no number leaves port at 0, so the loop tries again until the 60
        // s are over.
        while (!deadline.hasExpired() && port == 0) {
            QFile file(profile.filePath(QStringLiteral("DevToolsActivePort")));
            if (file.open(QIODevice::ReadOnly))
                port = quint16(file.readLine().trimmed().toUInt());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return port != 0;
    }

    void open(const QString &url)
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        // The port has to go in first: the percent-encoded page address holds sequences such as
        // %20, which a later arg() call would take for place markers.
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/new?%2").arg(port).arg(url)));
        // Chromium's /json/new wants a PUT request. The reply is declared after the manager, its
        // QObject parent, so it is destroyed first and not deleted twice.
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, "PUT"));
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QDeadlineTimer deadline(20'000);
        // The reply only tells that the tab was made, while the form may still be loading, so the
        // page is asked for its state until it is complete. After 20 s no further attempt is made.
        while (!deadline.hasExpired()) {
            const auto state = QCoro::waitFor(scripts.run(process.processId(), QStringLiteral("document.readyState")));
            if (state.text == QLatin1String("complete"))
                break;
        }
    }

    // Asks the browser to quit, kills it after 5 s and waits again. The body runs before the
    // members are destroyed, so the process has been stopped by the time profile removes its
    // folder.
    ~Browser()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

Browser *g_browser = nullptr;

QString bigForm()
{
    QString html = QStringLiteral("<!DOCTYPE html><form>");
    // One arg() call replaces all four %1 marks, so label and input share an id: i = 7 gives
    // for=f7, id=f7, name=f7 and "Question number 7". Percent-encoding comes later, over the
    // finished text.
    for (int i = 0; i < 300; ++i)
        html += QStringLiteral("<label for=f%1>Question number %1</label><input id=f%1 name=f%1 required><br>").arg(i);
    html += QStringLiteral("<button type=submit>Next</button></form>");
    return QStringLiteral("data:text/html,") + QString::fromLatin1(QUrl::toPercentEncoding(html));
}

void Extract(benchmark::State &state)
{
    if (!g_browser) {
        state.SkipWithError("no headless Chromium");
        return;
    }
    BrowserFormFiller filler(g_browser->scripts, [](const WebBrowser &) { return QList<qint64>{g_browser->process.processId()}; });
    const WebBrowser browser = *WebBrowser::from(QStringLiteral("org.chromium.Chromium"));
    qsizetype fields = 0;
    for (auto _ : state) {
        const auto result = QCoro::waitFor(filler.extractFields(browser, true));
        fields = result.extraction.fields.size();
    }
    // The count from the last read, shown beside the time so that a read that found fewer fields
    // than the form has can be told from a fast one.
    state.counters["fields"] = double(fields);
}
// Wall-clock time, because the page's work happens in the browser's process and this process's CPU
// time would miss it.
BENCHMARK(Extract)->Name("Extract/300")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void Fill(benchmark::State &state)
{
    if (!g_browser) {
        state.SkipWithError("no headless Chromium");
        return;
    }
    BrowserFormFiller filler(g_browser->scripts, [](const WebBrowser &) { return QList<qint64>{g_browser->process.processId()}; });
    const WebBrowser browser = *WebBrowser::from(QStringLiteral("org.chromium.Chromium"));
    int n = 0;
    for (auto _ : state) {
        // The counter gives each round a new text ("Answer 1", "Answer 2"), so a fill never writes
        // the value the previous round left.
        const auto result = QCoro::waitFor(filler.fill({{7, QStringLiteral("Answer %1").arg(++n)}}, browser));
        benchmark::DoNotOptimize(result.outcome.filled);
    }
}
BENCHMARK(Fill)->Name("Fill/1")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Browser browser;
    if (browser.start()) {
        browser.open(bigForm());
        g_browser = &browser;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (g_browser) {
        // The README's figures: medians of 20 reads and 20 fills.
        BrowserFormFiller filler(browser.scripts, [&](const WebBrowser &) { return QList<qint64>{browser.process.processId()}; });
        const WebBrowser chromium = *WebBrowser::from(QStringLiteral("org.chromium.Chromium"));
        QList<double> reads;
        QList<double> fills;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor(filler.extractFields(chromium, true));
            reads.append(double(timer.nsecsElapsed()) / 1e6);
            // Restarted after the read is recorded, so the fill's time holds nothing of the read.
            timer.restart();
            QCoro::waitFor(filler.fill({{7, QStringLiteral("Figure %1").arg(i)}}, chromium));
            fills.append(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(reads.begin(), reads.end());
        std::sort(fills.begin(), fills.end());
        // Of 20 sorted values, index 10 is the eleventh smallest, the upper of the two middle
        // ones.
        std::printf("FIGURE page_scripts_extract_300 %.1fms\n", reads[10]);
        std::printf("FIGURE page_scripts_fill_1 %.1fms\n", fills[10]);
    }
    g_browser = nullptr;
    benchmark::Shutdown();
    return 0;
}
