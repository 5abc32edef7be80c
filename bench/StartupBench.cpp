// How fast the program starts and how much memory it holds when idle.
// Run inside the test desktop:
//   tests/harness/with-desktop.sh build/bench/startup_bench

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// The resident memory of a process, in MiB.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// From launch until the start-up sequence has shown the tray icon.
void BM_StartToTrayIcon(benchmark::State &state)
{
    double memory = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARNBOLT_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("TARNBOLT_DATA_DIR"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer elapsed;
        elapsed.start();
        program.start(QStringLiteral(TARNBOLT_EXECUTABLE), {});
        QByteArray output;
        while (!output.contains("Tarnbolt: started")) {
            if (!program.waitForReadyRead(10000)) {
                state.SkipWithError("the program did not start");
                return;
            }
            output += program.readAll();
        }
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);

        QThread::sleep(1); // let it settle into idle
        memory = residentMiB(program.processId());
        program.terminate();
        program.waitForFinished(5000);
    }
    state.counters["idle_rss_MiB"] = memory;
}
BENCHMARK(BM_StartToTrayIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
