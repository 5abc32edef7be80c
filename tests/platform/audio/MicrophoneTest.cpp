#include "platform/audio/AudioInput.h"
#include "platform/speech/Speech.h"
#include "support/SpeechFixtures.h"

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

using tarnbolt::testing::PrivateSoundServer;

// The real capture road once: Qt Multimedia records PulseAudio's default
// input while espeak-ng speaks into it, and PocketSphinx hears the words.
TEST(MicrophoneTest, HearsWhatIsPlayedIntoIt)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || !PrivateSoundServer::canRun())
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
    PrivateSoundServer::play(play, wave);
    QTRY_VERIFY_WITH_TIMEOUT(play.state() == QProcess::NotRunning, 20000);
    EXPECT_EQ(play.exitCode(), 0);
    const qsizetype played = frames;
    QTRY_VERIFY_WITH_TIMEOUT(frames > played + 8000, 10000); // half a second of the silence after
    capture.reset();
    QCoro::waitFor(transcription->finish());

    EXPECT_GT(loudest, 0.3) << "the speech was loud enough to count as heard";
    const QStringList words = heard.toLower().split(' ', Qt::SkipEmptyParts);
    // PocketSphinx hears espeak-ng's voice roughly: some of the words suffice.
    const QStringList said{"what", "is", "the", "weather", "today"};
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const QString &w) { return words.contains(w); }))
        << heard.toStdString();
}
