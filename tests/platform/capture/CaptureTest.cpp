/*
 * Plays synthesised speech into a sound server of the test's own and follows it through the
 * recording into the recognizer. The parts meet through the PULSE_SERVER variable, which start()
 * sets for this process and the tools it launches, so the server must be up before the microphone
 * is made. Samples then flow from the capture's callback into the transcription, which reports its
 * text through onText.
 */
#include "platform/audio/AudioInput.h"
#include "platform/speech/Speech.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnbolt;
using namespace tarnbolt::platform;

namespace {

// A private PulseAudio server whose default input is the monitor of a null
// sink (remapped: Qt lists no monitor as an input): what is played into the
// sink is what the microphone hears.
class PrivateSoundServer {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || !m_dir.isValid())
            return false;
        const QString socket = m_dir.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CONFIG_PATH", "HOME"})
            env.insert(name, m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // "-n" skips the default script, so only these modules load; without forking, the server
        // stays this QProcess's child and terminate() reaches it; the idle time of -1 keeps it
        // alive while no client is connected.
        m_server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                      "--load=module-null-sink sink_name=speech",
                                      "--load=module-remap-source master=speech.monitor source_name=microphone"});
        if (!m_server.waitForStarted(10000))
            return false;
        m_address = "unix:" + socket;
        qputenv("PULSE_SERVER", m_address.toUtf8());
        // Waits up to about 5 seconds (100 turns of 50 ms) for the socket; if it never appears,
        // the pactl calls below fail and so does start().
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            QTest::qWait(50);
        return pactl({"set-default-source", "microphone"}) && pactl({"set-default-sink", "speech"});
    }

    ~PrivateSoundServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
        qunsetenv("PULSE_SERVER");
    }

    // Tries up to 50 times, 100 ms apart, since the socket file can exist before the server
    // answers on it.
    bool pactl(const QStringList &arguments)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (QProcess::execute("pactl", arguments) == 0)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    // Declared before m_server and so destroyed after it: the folder with the socket outlives the
    // process using it.
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_address;
};

} // namespace

// The real capture road once: Qt Multimedia records PulseAudio's default
// input while espeak-ng speaks into it, and PocketSphinx hears the words.
TEST(CaptureTest, TheMicrophoneHearsWhatIsPlayedIntoIt)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("paplay").isEmpty())
        GTEST_SKIP() << "espeak-ng or pulseaudio-utils is not installed";
    PrivateSoundServer server;
    ASSERT_TRUE(server.start()) << "the private sound server did not start";

    QtAudioInput microphone;
    ASSERT_TRUE(microphone.hasInput());
    PocketSphinxRecognizer recognizer;
    std::unique_ptr<Transcription> transcription = QCoro::waitFor(recognizer.make({}));
    ASSERT_TRUE(transcription);
    QString heard;
    transcription->onText = [&](const QString &text) { heard = text; };
    qsizetype frames = 0;
    double loudest = 0;
    // The callback refers to the locals above; declared after them, the capture is destroyed first
    // when a later assertion leaves the test early.
    std::unique_ptr<AudioInput::Capture> capture = microphone.start([&](const Samples &samples) {
        frames += samples.size();
        loudest = std::max(loudest, audio::loudness(samples));
        transcription->append(samples);
    });
    ASSERT_TRUE(capture);

    const QString wave = server.path("phrase.wav");
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "en-us", "-s", "140", "-w", wave, "what is the weather today"}), 0);
    // Played while the event loop runs, so the recording keeps up.
    QProcess play;
    play.start("paplay", {"--device=speech", wave});
    QTRY_VERIFY_WITH_TIMEOUT(play.state() == QProcess::NotRunning, 20000);
    EXPECT_EQ(play.exitCode(), 0);
    // The end of the phrase may still be in buffers when paplay exits: with 48000 samples counted
    // here, the wait lasts until more than 56000 have come.
    const qsizetype played = frames;
    QTRY_VERIFY_WITH_TIMEOUT(frames > played + 8000, 10000); // half a second of the silence after
    // Dropped before finish(), so that the transcription is asked for its end after its source is
    // gone.
    capture.reset();
    QCoro::waitFor(transcription->finish());

    EXPECT_GT(loudest, 0.3) << "the speech was loud enough to count as heard";
    const QStringList words = heard.toLower().split(' ', Qt::SkipEmptyParts);
    // PocketSphinx hears espeak-ng's voice roughly: some of the words suffice.
    const QStringList said{"what", "is", "the", "weather", "today"};
    // Whole words are compared in lower case: "Weather" counts, "whether" does not, and an empty
    // transcription fails.
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const QString &w) { return words.contains(w); }))
        << heard.toStdString();
}
