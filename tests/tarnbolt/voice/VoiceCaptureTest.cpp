#include "platform/audio/AudioInput.h"
#include "platform/input/KeyWatch.h"
#include "platform/settings/SettingsStore.h"
#include "platform/speech/Speech.h"
#include "platform/workspace/Workspace.h"
#include "support/SpeechFixtures.h"
#include "tarnbolt/voice/Voice.h"
#include "util/Shared.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnbolt;
using platform::SharedOverride;
using tarnbolt::testing::PrivateSoundServer;

namespace {

// A WAVE file (16 kHz mono) of `toneMs` of a loud 1 kHz tone, then `silenceMs` of silence.
QByteArray toneThenSilence(int toneMs, int silenceMs)
{
    const int rate = platform::kSpeechSampleRate;
    platform::Samples samples((toneMs + silenceMs) * rate / 1000, 0);
    for (int i = 0; i < toneMs * rate / 1000; ++i)
        samples[i] = qint16(12000 * std::sin(2 * M_PI * 1000 * i / rate));
    return tarnbolt::testing::waveBytes(samples, rate);
}

} // namespace

// A session through the real capture (Qt Multimedia recording a private
// PulseAudio server): what is played the moment the session shows it is
// listening reaches the recogniser whole, its first 200 ms included, at the
// level it was played.
TEST(VoiceCaptureTest, WhatIsSaidOnceListeningIsShownArrivesWhole)
{
    if (!PrivateSoundServer::canRun())
        GTEST_SKIP() << "pulseaudio-utils is not installed";
    PrivateSoundServer server;
    ASSERT_TRUE(server.start()) << "the private sound server did not start";
    SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    SharedOverride<platform::KeyWatch> keys{std::make_unique<platform::FakeKeyWatch>()};
    SharedOverride<platform::Workspace> workspace{std::make_unique<platform::FakeWorkspace>()};
    SharedOverride<platform::AudioInput> audio{std::make_unique<platform::QtAudioInput>()};
    auto fake = std::make_unique<platform::FakeSpeechRecognizer>();
    platform::FakeSpeechRecognizer *recognizer = fake.get();
    SharedOverride<platform::SpeechRecognizer> speech{std::move(fake)};

    const QString wave = server.path(QStringLiteral("tone.wav"));
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toneThenSilence(400, 300));
    file.close();

    // Several sessions: the capture's start-up time varies.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        VoiceInput voice;
        voice.start();
        QTRY_VERIFY_WITH_TIMEOUT(voice.phase() != VoiceInput::Phase::preparing, 10000);
        ASSERT_EQ(voice.phase(), VoiceInput::Phase::listening) << voice.problem().toStdString();
        QProcess player;
        PrivateSoundServer::play(player, wave);
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 10000);
        ASSERT_TRUE(recognizer->current);
        // Whatever is still on its way from the server.
        const qsizetype played = recognizer->current->sound.size();
        QTRY_VERIFY_WITH_TIMEOUT(recognizer->current->sound.size() > played + 4000, 10000);
        const platform::Samples sound = recognizer->current->sound;
        voice.cancel();

        // The tone's length, in 10 ms frames loud enough to be it.
        int loudFrames = 0;
        double loudest = 0;
        for (qsizetype at = 0; at + 160 <= sound.size(); at += 160) {
            const double level = platform::audio::loudness(sound.mid(at, 160));
            loudest = std::max(loudest, level);
            loudFrames += level > 0.6 ? 1 : 0;
        }
        EXPECT_GE(loudFrames, 38) << "of the tone's 40 frames";
        EXPECT_LE(loudFrames, 42);
        EXPECT_GT(loudest, 0.85) << "played at its level";
    }
}
