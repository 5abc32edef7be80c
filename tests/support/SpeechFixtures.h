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
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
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

// A WAVE file's bytes of 16-bit mono `samples` at `rate`.
inline QByteArray waveBytes(const QList<qint16> &samples, int rate)
{
    QByteArray wave = "RIFF" + QByteArray(4, '\0') + "WAVEfmt " + QByteArray(20, '\0') + "data" + QByteArray(4, '\0');
    const auto dataSize = quint32(samples.size() * 2);
    qToLittleEndian<quint32>(36 + dataSize, wave.data() + 4);
    qToLittleEndian<quint32>(16, wave.data() + 16);
    char *fmt = wave.data() + 20;
    qToLittleEndian<quint16>(1, fmt);
    qToLittleEndian<quint16>(1, fmt + 2);
    qToLittleEndian<quint32>(quint32(rate), fmt + 4);
    qToLittleEndian<quint32>(quint32(rate * 2), fmt + 8);
    qToLittleEndian<quint16>(2, fmt + 12);
    qToLittleEndian<quint16>(16, fmt + 14);
    qToLittleEndian<quint32>(dataSize, wave.data() + 40);
    QByteArray data(qsizetype(dataSize), '\0');
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], data.data() + 2 * i);
    return wave + data;
}

// `sound` (one channel at `rate`) as a microphone in a small room would hear
// it with a steady hiss about: a little reverb (300 echoes over 0.3 s, dying
// away by 60 dB, together 10 dB under the direct sound), then pink noise
// (white noise through Paul Kellet's three-pole filter) `snrDb` under the
// speech's level (the mean power of its 20 ms frames within 30 dB of the
// loudest), a quarter of a second of it alone before and after. The same
// `seed` gives the same sound.
inline QList<qint16> inNoisyRoom(const QList<qint16> &sound, int rate, double snrDb, quint32 seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&random] { return (double(random()) + 0.5) / 4294967296.0; }; // (0, 1)
    const qsizetype lead = rate / 4;
    const auto tail = qsizetype(0.3 * rate);
    std::vector<double> room(std::size_t(lead + sound.size() + tail + lead), 0.0);
    for (qsizetype i = 0; i < sound.size(); ++i)
        room[std::size_t(lead + i)] = sound[i];
    struct Echo {
        qsizetype delay;
        double gain;
    };
    std::vector<Echo> echoes;
    double echoEnergy = 0;
    const qsizetype firstEcho = rate / 200;
    for (int i = 0; i < 300; ++i) {
        const auto delay = firstEcho + qsizetype(uniform() * double(tail - firstEcho));
        const double gain = (uniform() < 0.5 ? -1 : 1) * std::exp(-6.9 * double(delay) / double(tail));
        echoes.push_back({delay, gain});
        echoEnergy += gain * gain;
    }
    const double echoScale = std::sqrt(0.1 / echoEnergy);
    for (qsizetype i = 0; i < sound.size(); ++i) {
        for (const Echo &echo : echoes)
            room[std::size_t(lead + i + echo.delay)] += sound[i] * echo.gain * echoScale;
    }
    // The speech's level.
    const qsizetype frame = rate / 50;
    std::vector<double> energies;
    for (std::size_t at = 0; at + std::size_t(frame) <= room.size(); at += std::size_t(frame)) {
        double energy = 0;
        for (std::size_t i = at; i < at + std::size_t(frame); ++i)
            energy += room[i] * room[i];
        energies.push_back(energy / double(frame));
    }
    const double loudest = energies.empty() ? 0 : *std::max_element(energies.begin(), energies.end());
    double speechPower = 0;
    int speechFrames = 0;
    for (const double energy : energies) {
        if (energy >= loudest * 1e-3) {
            speechPower += energy;
            ++speechFrames;
        }
    }
    speechPower /= std::max(1, speechFrames);
    std::vector<double> pink(room.size());
    double b0 = 0;
    double b1 = 0;
    double b2 = 0;
    double pinkPower = 0;
    for (double &p : pink) {
        const double white = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        p = b0 + b1 + b2 + white * 0.1848;
        pinkPower += p * p;
    }
    pinkPower /= double(std::max<std::size_t>(1, pink.size()));
    const double noiseScale = pinkPower > 0 ? std::sqrt(speechPower * std::pow(10, -snrDb / 10) / pinkPower) : 0;
    QList<qint16> heard;
    heard.reserve(qsizetype(room.size()));
    for (std::size_t i = 0; i < room.size(); ++i)
        heard.append(qint16(std::clamp(std::lround(room[i] + pink[i] * noiseScale), -32768L, 32767L)));
    return heard;
}

// The words of a text as the recogniser writes them: lower case, split at
// spaces, hyphens left out (its dictionary writes "wi-fi" and "e-mail").
inline QStringList recognizerWords(const QString &text)
{
    return text.toLower().remove(QLatin1Char('-')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
    // The null sink's rate (the server's default). A recording played at it
    // is converted by nothing on its way: paplay's own resampler dulls the
    // top of the speech band (2-8 dB between 6 and 7.5 kHz).
    static constexpr int kSinkRate = 44100;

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
