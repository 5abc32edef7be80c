#pragma once

// What every benchmark shares: a brief mode for CI (TARNBOLT_BENCH_QUICK set:
// each benchmark runs once or for a moment, so none rots, and no figure is
// judged) and a reporter that keeps each benchmark's time per iteration so
// that a run can print ratios against its peer and "FIGURE <name> <value>"
// lines that scripts/bench.sh collects for the README.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnbolt::bench {

// Starts the stand-in backend `program` with `arguments` and points the
// program's base URL at it (TARNBOLT_BASE_URL). Answers whether it came up.
// `stopStandin` ends it and takes the base URL back.
inline bool startStandin(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice()); // a log line per request
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    QByteArray line;
    while (!line.contains('\n') && process.waitForReadyRead(5000))
        line += process.readAllStandardOutput();
    const qsizetype at = line.indexOf("http://");
    if (at < 0)
        return false;
    qputenv("TARNBOLT_BASE_URL", line.mid(at).trimmed());
    return true;
}

// The same with a scenario (its JSON text), written to a file in `folder`.
inline bool startStandinWithScenario(QProcess &process, const QString &program, const QString &folder,
                                     const QByteArray &scenario)
{
    const QString file = folder + QStringLiteral("/scenario.json");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(scenario) != scenario.size())
        return false;
    out.close();
    return startStandin(process, program, {QStringLiteral("--scenario"), file});
}

inline void stopStandin(QProcess &process)
{
    qunsetenv("TARNBOLT_BASE_URL");
    process.kill();
    process.waitForFinished(5000);
}

inline bool quickRun()
{
    return std::getenv("TARNBOLT_BENCH_QUICK") != nullptr;
}

inline int iterations(int full)
{
    return quickRun() ? 1 : full;
}

inline double minTime(double fullSeconds)
{
    return quickRun() ? 0.01 : fullSeconds;
}

// Runs the event loop until `done` holds or `timeoutMs` passes; answers
// whether it held. Objects whose deletion was deferred go as they would in
// the program's event loop (a benchmark never enters
// QCoreApplication::exec, without which they would wait for ever and look
// like a leak).
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { expired = true; });
    guard.start(timeoutMs);
    while (!done() && !expired) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Lets the window manager and the server finish with what the last step did.
inline void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The console report, and each run's real time per iteration in ms.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const double seconds = run.real_accumulated_time / (run.run_type == Run::RT_Aggregate ? 1.0 : double(run.iterations));
            m_ms[run.run_name.function_name] = seconds * 1e3;
        }
    }

    // The time of `name` in ms, or a negative number when it did not run.
    double ms(const std::string &name) const
    {
        const auto found = m_ms.find(name);
        return found == m_ms.end() ? -1 : found->second;
    }

    // Prints "<label>: a / b = ratio" and its FIGURE line.
    void printRatio(const std::string &figure, const std::string &label, const std::string &a, const std::string &b) const
    {
        const double x = ms(a), y = ms(b);
        if (x < 0 || y <= 0)
            return;
        std::printf("%s: %.1f ms / %.1f ms = %.2fx\n", label.c_str(), x, y, x / y);
        std::printf("FIGURE %s %.2f\n", figure.c_str(), x / y);
    }

    void printFigure(const std::string &figure, const std::string &name) const
    {
        if (const double value = ms(name); value >= 0)
            std::printf("FIGURE %s %.1f\n", figure.c_str(), value);
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace tarnbolt::bench
