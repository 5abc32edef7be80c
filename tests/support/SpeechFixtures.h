#pragma once

// Spoken sound for the speech and microphone tests and benchmarks: espeak-ng's
// speech of a text, word errors against what was meant, and a private
// PulseAudio server whose default input hears what is played into it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <vector>

namespace tarnbolt::testing {

// espeak-ng's speech of `text` as a WAVE file's bytes (22.05 kHz mono), in
// `voice` at `wordsPerMinute`.
inline QByteArray spokenWave(const QString &text, const QString &voice = QStringLiteral("en-us"),
                             int wordsPerMinute = 140)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(wordsPerMinute),
                  QStringLiteral("--stdout"), text});
    if (!espeak.waitForFinished(30000))
        return {};
    return espeak.readAllStandardOutput();
}

// The words of a text as the recogniser writes them: lower case, split at spaces.
inline QStringList recognizerWords(const QString &text)
{
    return text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Word errors of `heard` against `meant`: the least number of words
// substituted, left out or added.
inline int wordErrors(const QStringList &meant, const QStringList &heard)
{
    std::vector<int> row(std::size_t(heard.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= meant.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] =
                std::min({above + 1, row[std::size_t(j - 1)] + 1, diagonal + (meant[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Runs the event loop until `done` or `ms` have passed; answers `done()`.
template <typename Done>
bool waitUntil(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// A private PulseAudio server whose default input is the monitor of a null
// sink (remapped: Qt lists no monitor as an input): what is played into the
// sink is what the microphone hears. PULSE_SERVER points at it while it runs.
class PrivateSoundServer {
public:
    static bool canRun()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty();
    }

    bool start()
    {
        if (!canRun() || !m_dir.isValid())
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CONFIG_PATH", "HOME"})
            env.insert(QString::fromLatin1(name), m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit"),
                        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                        QStringLiteral("--load=module-null-sink sink_name=speech"),
                        QStringLiteral("--load=module-remap-source master=speech.monitor source_name=microphone")});
        if (!m_server.waitForStarted(10000))
            return false;
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        waitUntil([&] { return QFile::exists(socket); }, 5000);
        return pactl({QStringLiteral("set-default-source"), QStringLiteral("microphone")})
               && pactl({QStringLiteral("set-default-sink"), QStringLiteral("speech")});
    }

    ~PrivateSoundServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
        qunsetenv("PULSE_SERVER");
    }

    static bool pactl(const QStringList &arguments)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (QProcess::execute(QStringLiteral("pactl"), arguments) == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // A file in the server's own folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Starts playing the WAVE file `wave` into the sink (the microphone hears it).
    static void play(QProcess &player, const QString &wave)
    {
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=speech"), wave});
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
};

} // namespace tarnbolt::testing
