#include "platform/audio/AudioInput.h"
#include "platform/speech/Speech.h"
#include "support/SpeechFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <cmath>
#include <numbers>

using namespace tarnbolt;
using namespace tarnbolt::platform;

using tarnbolt::testing::PrivateSoundServer;

namespace {

// One private sound server for the tests here: Qt Multimedia stays
// connected to the first server it met for the rest of the process.
std::unique_ptr<PrivateSoundServer> g_server;

PrivateSoundServer *soundServer()
{
    if (!g_server) {
        g_server = std::make_unique<PrivateSoundServer>();
        if (!g_server->start())
            return nullptr;
    }
    return g_server.get();
}

// Stops the server when the tests are over, while the application still runs.
class SoundServerEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { g_server.reset(); }
};
const ::testing::Environment *const kSoundServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

} // namespace

// The real capture road once: Qt Multimedia records PulseAudio's default
// input while espeak-ng speaks into it, and PocketSphinx hears the words.
TEST(MicrophoneTest, HearsWhatIsPlayedIntoIt)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || !PrivateSoundServer::canRun())
        GTEST_SKIP() << "espeak-ng or pulseaudio-utils is not installed";
    PrivateSoundServer *server = soundServer();
    ASSERT_TRUE(server) << "the private sound server did not start";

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

    const QString wave = server->path("phrase.wav");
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

namespace {

// The amplitude of the tone at `hz` in the loudest 0.2 s of `sound` (16 kHz).
double toneAmplitude(const Samples &sound, double hz)
{
    const qsizetype window = kSpeechSampleRate / 5;
    double loudest = 0;
    for (qsizetype start = 0; start + window <= sound.size(); start += window / 2) {
        double re = 0;
        double im = 0;
        for (qsizetype i = 0; i < window; ++i) {
            const double angle = 2 * std::numbers::pi * hz * double(i) / kSpeechSampleRate;
            re += sound[start + i] * std::cos(angle);
            im += sound[start + i] * std::sin(angle);
        }
        loudest = std::max(loudest, std::hypot(re, im) * 2 / double(window));
    }
    return loudest;
}

} // namespace

// The band the recogniser listens to reaches 6.8 kHz, and in a room with a
// hiss the hissing consonants stand out there: the capture keeps it at its
// level. Tones of 1 and 6.6 kHz at the sink's own rate (so that playing them
// converts nothing) come out of the microphone equally loud; converted to
// 16 kHz by PulseAudio's default resampler, the upper one lost 4 dB.
TEST(MicrophoneTest, KeepsTheUpperBandOfSpeech)
{
    if (!PrivateSoundServer::canRun())
        GTEST_SKIP() << "pulseaudio-utils is not installed";
    PrivateSoundServer *server = soundServer();
    ASSERT_TRUE(server) << "the private sound server did not start";

    constexpr int kRate = 44100;
    constexpr double kAmplitude = 8000;
    Samples tones;
    for (const double hz : {1000.0, 6600.0}) {
        for (int i = 0; i < kRate * 6 / 10; ++i)
            tones.append(qint16(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * hz * i / kRate))));
    }
    const QString wave = server->path("tones.wav");
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tarnbolt::testing::waveBytes(tones, kRate));
    file.close();

    QtAudioInput microphone;
    ASSERT_TRUE(microphone.hasInput());
    Samples heard;
    std::unique_ptr<AudioInput::Capture> capture = microphone.start([&](const Samples &samples) { heard += samples; });
    ASSERT_TRUE(capture);
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 5000);
    QProcess play;
    PrivateSoundServer::play(play, wave);
    QTRY_VERIFY_WITH_TIMEOUT(play.state() == QProcess::NotRunning, 20000);
    EXPECT_EQ(play.exitCode(), 0);
    const qsizetype played = heard.size();
    QTRY_VERIFY_WITH_TIMEOUT(heard.size() > played + 4000, 10000);
    capture.reset();

    const double low = toneAmplitude(heard, 1000);
    const double high = toneAmplitude(heard, 6600);
    EXPECT_NEAR(20 * std::log10(low / kAmplitude), 0, 1) << "the 1 kHz tone at its level";
    EXPECT_NEAR(20 * std::log10(high / kAmplitude), 0, 1) << "the 6.6 kHz tone at its level";
}

namespace {

// One road from a sound to the recogniser, with a recogniser of its own: two
// roads fed the same sounds in the same order hear each after the same
// history (the decoder carries its cepstral mean from one utterance to the
// next), so what they hear differently is the road's doing. A sound is
// counted from its first sample that is not digital silence (the device
// starting up, the sink before the player plays) and the road takes the
// sound and half a second after it, as many samples on either road however
// late they come.
class Road {
public:
    // Starts hearing a sound of `length` samples through `input`; false when the
    // recogniser or the capture could not start.
    bool start(AudioInput &input, qsizetype length)
    {
        // (The last one goes first: ending, it ends the recogniser's utterance.)
        m_transcription.reset();
        m_transcription = QCoro::waitFor(m_recognizer.make({}));
        if (!m_transcription)
            return false;
        m_heard.clear();
        m_transcription->onText = [this](const QString &text) { m_heard = text; };
        m_frames = 0;
        m_sound = -1;
        m_wanted = length + kSpeechSampleRate / 2;
        m_capture = input.start([this](const Samples &samples) { take(samples); });
        return bool(m_capture);
    }
    // Hears `sound` fed to it at once, not through a road.
    void hear(const Samples &sound)
    {
        std::unique_ptr<Transcription> transcription = QCoro::waitFor(m_recognizer.make({}));
        if (!transcription)
            return;
        transcription->append(sound);
        QCoro::waitFor(transcription->finish());
    }
    // The capture's sound is coming.
    bool running() const { return m_frames > 0; }
    bool heardAll() const { return m_sound >= m_wanted; }
    // Stops the capture; the words are heard once the task is done.
    QCoro::Task<> finish()
    {
        m_capture.reset();
        return m_transcription->finish();
    }
    const QString &heard() const { return m_heard; }

private:
    void take(const Samples &samples)
    {
        m_frames += samples.size();
        if (heardAll())
            return;
        qsizetype from = 0;
        if (m_sound < 0) {
            const auto first = std::find_if(samples.begin(), samples.end(), [](qint16 s) { return s != 0; });
            if (first == samples.end())
                return;
            from = first - samples.begin();
            m_sound = 0;
        }
        const qsizetype count = std::min(samples.size() - from, m_wanted - m_sound);
        m_sound += count;
        m_transcription->append(samples.mid(from, count));
    }

    PocketSphinxRecognizer m_recognizer;
    std::unique_ptr<Transcription> m_transcription;
    std::unique_ptr<AudioInput::Capture> m_capture;
    QString m_heard;
    qsizetype m_frames = 0;
    qsizetype m_sound = -1; // taken since the sound began
    qsizetype m_wanted = 0;
};

} // namespace

// In a noisy room (pink noise 20 dB under the speech, a little reverb) the
// microphone hears requests as well as the same sound read from a file
// does. The two roads hear each request at the same time, each with its
// own recogniser.
TEST(MicrophoneTest, InANoisyRoomTheMicrophoneHearsAsWellAsTheFile)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || !PrivateSoundServer::canRun())
        GTEST_SKIP() << "espeak-ng or pulseaudio-utils is not installed";
    PrivateSoundServer *server = soundServer();
    ASSERT_TRUE(server) << "the private sound server did not start";

    const struct {
        const char *text;
        const char *voice;
        int wordsPerMinute;
    } requests[] = {
        {"open the downloads folder", "en-us", 140},
        {"find my tax documents from last year", "en-us+m3", 165},
        {"show me the biggest files on this computer", "en-us+f2", 190},
        {"make a new note called shopping list", "en-us", 140},
        {"add milk and bread to my shopping list", "en-us+m3", 165},
        {"read my last note out loud", "en-us+f2", 190},
        {"delete the old zip files in downloads", "en-us", 140},
        {"move all the pictures on my desktop into one folder", "en-us+m3", 165},
        {"rename these files by the date they were made", "en-us+f2", 190},
        {"write a short note about the meeting", "en-us", 140},
        {"open firefox", "en-us+m3", 165},
    };
    QtAudioInput microphone;
    ASSERT_TRUE(microphone.hasInput());
    Road byFile;
    Road byMicrophone;
    int words = 0;
    int fileErrors = 0;
    int microphoneErrors = 0;
    const auto inTheRoom = [](const auto &request, quint32 seed) {
        const std::optional<audio::Wave> spoken = audio::parseWave(
            tarnbolt::testing::spokenWave(request.text, request.voice, request.wordsPerMinute));
        return spoken ? tarnbolt::testing::inNoisyRoom(
                            audio::resample(spoken->samples, spoken->sampleRate, kSpeechSampleRate), kSpeechSampleRate,
                            20, seed)
                      : Samples();
    };
    // A recogniser's first utterance is heard worse: both hear the first
    // request alike before the counted ones.
    const Samples first = inTheRoom(requests[0], 500);
    ASSERT_FALSE(first.isEmpty());
    byFile.hear(first);
    byMicrophone.hear(first);
    for (int i = 0; i < int(std::size(requests)); ++i) {
        const auto &request = requests[i];
        const Samples noisy = inTheRoom(request, quint32(500 + i));
        ASSERT_FALSE(noisy.isEmpty());
        const QString wave = server->path(QStringLiteral("noisy-%1.wav").arg(i));
        QFile file(wave);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tarnbolt::testing::waveBytes(noisy, kSpeechSampleRate));
        file.close();
        // Played at the sink's rate, so that the player converts nothing.
        constexpr int kSinkRate = PrivateSoundServer::kSinkRate;
        const QString played = server->path(QStringLiteral("played-%1.wav").arg(i));
        QFile playedFile(played);
        ASSERT_TRUE(playedFile.open(QIODevice::WriteOnly));
        playedFile.write(tarnbolt::testing::waveBytes(audio::resample(noisy, kSpeechSampleRate, kSinkRate), kSinkRate));
        playedFile.close();

        FileAudioInput fromFile(wave);
        ASSERT_TRUE(byMicrophone.start(microphone, noisy.size()));
        // Played once the capture's sound comes, so that none of it is
        // played before the capture records.
        ASSERT_TRUE(QTest::qWaitFor([&] { return byMicrophone.running(); }, 10000)) << "no sound from the capture";
        QProcess player;
        PrivateSoundServer::play(player, played);
        ASSERT_TRUE(byFile.start(fromFile, noisy.size()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return byFile.heardAll() && byMicrophone.heardAll(); }, 60000))
            << "the file's sound came whole: " << byFile.heardAll()
            << ", the microphone's: " << byMicrophone.heardAll();
        EXPECT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(player.exitCode(), 0);
        QCoro::Task<> fileFinishing = byFile.finish();
        QCoro::Task<> microphoneFinishing = byMicrophone.finish();
        QCoro::waitFor(std::move(fileFinishing));
        QCoro::waitFor(std::move(microphoneFinishing));
        const QString heardByFile = byFile.heard();
        const QString heardByMicrophone = byMicrophone.heard();
        std::printf("%s: file \"%s\", microphone \"%s\"\n", request.text, qPrintable(heardByFile),
                    qPrintable(heardByMicrophone));
        const QStringList meant = tarnbolt::testing::recognizerWords(QString::fromLatin1(request.text));
        words += int(meant.size());
        fileErrors += tarnbolt::testing::wordErrors(meant, tarnbolt::testing::recognizerWords(heardByFile));
        microphoneErrors +=
            tarnbolt::testing::wordErrors(meant, tarnbolt::testing::recognizerWords(heardByMicrophone));
    }
    const double gap = 100.0 * (microphoneErrors - fileErrors) / words;
    std::printf("word error file %d, microphone %d of %d words: %+.1f points\n", fileErrors, microphoneErrors, words,
                gap);
    // The goal itself: within 3 points, two words of these 75. In 14 runs
    // at load 3 to 14 (alone, two at once, beside the speech benchmark,
    // sanitized) the file missed 26 words each time, the microphone 24 to
    // 26 (the sound's phase against the capture's samples moves a word now
    // and then). On one recogniser in turns, each road heard its request
    // after other sounds, and the gap moved by several points between runs.
    EXPECT_LE(gap, 3.0);
}
