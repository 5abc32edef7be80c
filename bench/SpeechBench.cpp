// Speech the way a user gives it: 40 typical requests (bench/data, written
// apart from the texts the language model of requests is built from), spoken
// by espeak-ng in three voices at 140 to 190 words a minute, each through a
// whole listening session of the program (VoiceInput: its capture, the
// recogniser with the session's hints, the pause that ends it) twice:
//
//   microphone  played with paplay into a private PulseAudio server whose
//               default input hears its null sink (remapped monitor), recorded
//               through Qt Multimedia as on any desktop;
//   file        the same WAVE file as TARNBOLT_AUDIO_INPUT_FILE plays it.
//
// Prints each path's word error rate, how many sessions ended in a request or
// a clear message, and the recogniser's real-time factor (each recording fed
// as fast as it takes it), each beside its goal. Needs the test desktop
// (tests/harness/with-desktop.sh); without PulseAudio the microphone path is
// left out. TARNBOLT_SPEECH_REQUESTS_LM=/nonexistent measures the general
// language model alone.

#include "BenchSupport.h"

#include "platform/audio/AudioInput.h"
#include "platform/speech/Speech.h"
#include "support/SpeechFixtures.h"
#include "tarnbolt/voice/Voice.h"
#include "util/Shared.h"
#include "util/coro/KeptTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

using namespace tarnbolt;
using platform::AudioInput;
using testing::PrivateSoundServer;

namespace {

struct Voice {
    const char *name;
    int wordsPerMinute;
};
constexpr Voice kVoices[] = {{"en-us", 140}, {"en-us+m3", 165}, {"en-us+f2", 190}};

struct Recording {
    QString text;
    QString wave; // path
    const Voice *voice;
};

struct PathFigures {
    int errors = 0;
    int words = 0;
    int ended = 0; // in a request, a draft or a clear message
    int sessions = 0;
    int sent = 0;           // sent at once: the recogniser was sure
    int drafts = 0;         // left in the prompt: it was not
    int misheard = 0;       // sessions whose text has a word error
    int misheardSent = 0;   // of those, sent at once (goal: none)
    int rightDrafts = 0;    // word for word, yet left as a draft
    double wordErrorPercent() const { return words ? 100.0 * errors / words : 0; }
};

QStringList requests(const QString &path, int count)
{
    QFile file(path);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')))
            lines.append(text);
    }
    return lines.mid(0, count);
}

// One listening session while `play` makes the sound; answers what it
// handed on (a request, or the message shown) and whether it ended in one.
struct Outcome {
    QString request;
    QString draft;
    QString message;
    bool ended = false;
};

Outcome session(const std::function<void()> &play, const std::function<bool()> &played)
{
    VoiceInput voice;
    Outcome outcome;
    bool requested = false;
    voice.onRequest = [&](const QString &text) {
        outcome.request = text;
        requested = true;
    };
    voice.onDraft = [&](const QString &text) {
        outcome.draft = text;
        requested = true;
    };
    voice.start();
    // The capture runs once the recogniser is ready.
    testing::waitUntil([&] { return voice.phase() != VoiceInput::Phase::preparing; }, 30000);
    if (voice.phase() == VoiceInput::Phase::listening)
        play();
    const bool over = testing::waitUntil(
        [&] { return requested || voice.phase() == VoiceInput::Phase::problem || voice.phase() == VoiceInput::Phase::idle; },
        40000);
    testing::waitUntil(played, 20000);
    if (voice.phase() == VoiceInput::Phase::problem)
        outcome.message = voice.problem();
    outcome.ended = over && (!outcome.request.isEmpty() || !outcome.draft.isEmpty() || !outcome.message.isEmpty());
    voice.cancel();
    return outcome;
}

void count(PathFigures &figures, const Recording &recording, const Outcome &outcome, const char *path)
{
    const QStringList meant = testing::recognizerWords(recording.text);
    const QString heard = outcome.request.isEmpty() ? outcome.draft : outcome.request;
    const int errors = testing::wordErrors(meant, testing::recognizerWords(heard));
    figures.errors += errors;
    figures.words += int(meant.size());
    figures.ended += outcome.ended ? 1 : 0;
    ++figures.sessions;
    const bool sent = !outcome.request.isEmpty();
    figures.sent += sent ? 1 : 0;
    figures.drafts += outcome.draft.isEmpty() ? 0 : 1;
    figures.misheard += errors > 0 ? 1 : 0;
    figures.misheardSent += errors > 0 && sent ? 1 : 0;
    figures.rightDrafts += errors == 0 && !outcome.draft.isEmpty() ? 1 : 0;
    std::printf("  %-10s %-9s %-52s -> %s%s\n", path, recording.voice->name, qPrintable(recording.text),
                sent ? "SENT " : outcome.draft.isEmpty() ? "" : "draft ",
                qPrintable(heard.isEmpty() ? QStringLiteral("[") + outcome.message + QStringLiteral("]") : heard));
    std::fflush(stdout);
}

PathFigures throughFiles(const QList<Recording> &recordings)
{
    PathFigures figures;
    for (const Recording &recording : recordings) {
        qputenv("TARNBOLT_AUDIO_INPUT_FILE", QFile::encodeName(recording.wave));
        platform::SharedOverride<AudioInput> input(AudioInput::makeDefault());
        const Outcome outcome = session([] {}, [] { return true; });
        count(figures, recording, outcome, "file");
    }
    qunsetenv("TARNBOLT_AUDIO_INPUT_FILE");
    return figures;
}

PathFigures throughMicrophone(const QList<Recording> &recordings)
{
    PathFigures figures;
    platform::SharedOverride<AudioInput> input(std::make_unique<platform::QtAudioInput>());
    for (const Recording &recording : recordings) {
        QProcess player;
        const Outcome outcome = session([&] { PrivateSoundServer::play(player, recording.wave); },
                                        [&] { return player.state() == QProcess::NotRunning; });
        count(figures, recording, outcome, "microphone");
    }
    return figures;
}

QCoro::Task<QString> decode(platform::SpeechRecognizer &recognizer, QStringList hints, platform::Samples sound,
                            qint64 *decodingNs)
{
    QCoro::Task<std::unique_ptr<platform::Transcription>> making = recognizer.make(hints);
    std::unique_ptr<platform::Transcription> transcription = co_await kept(making);
    if (!transcription)
        co_return QString();
    auto heard = std::make_shared<QString>();
    transcription->onText = [heard](const QString &text) { *heard = text; };
    platform::Transcription *made = transcription.get();
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < sound.size(); at += 1024)
        transcription->append(sound.mid(at, 1024));
    QCoro::Task<> finishing = transcription->finish();
    co_await kept(finishing);
    *decodingNs += timer.nsecsElapsed();
    co_return (made->sure ? QStringLiteral("+") : QStringLiteral("?")) + *heard;
}

// Decoding time over speech time, each recording fed as fast as it is
// taken; `figures` gets the word errors of the recogniser alone.
double realTimeFactor(const QList<Recording> &recordings, const QStringList &hints, PathFigures &figures)
{
    platform::SpeechRecognizer &recognizer = platform::SpeechRecognizer::shared();
    double seconds = 0;
    qint64 decodingNs = 0;
    for (const Recording &recording : recordings) {
        const std::optional<platform::audio::Wave> wave = platform::audio::readWave(recording.wave);
        if (!wave)
            return -1;
        const platform::Samples sound =
            platform::audio::resample(wave->samples, wave->sampleRate, platform::kSpeechSampleRate);
        seconds += double(sound.size()) / platform::kSpeechSampleRate;
        Outcome outcome;
        const QString decoded = QCoro::waitFor(decode(recognizer, hints, sound, &decodingNs));
        (decoded.startsWith(QLatin1Char('+')) ? outcome.request : outcome.draft) = decoded.mid(1);
        outcome.ended = true;
        count(figures, recording, outcome, "decoder");
    }
    return seconds > 0 ? decodingNs / 1e9 / seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The requests (another file may be named, e.g. to tune on other
    // sentences); --decoder-only stops after the recogniser alone.
    QString path = QStringLiteral(TARNBOLT_SPOKEN_REQUESTS);
    bool decoderOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--decoder-only") == 0)
            decoderOnly = true;
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    const QStringList texts = requests(path, bench::quickRun() ? 3 : 1000);
    QList<Recording> recordings;
    for (const QString &text : texts) {
        const Voice &voice = kVoices[recordings.size() % std::size(kVoices)];
        const QString wave = dir.filePath(QStringLiteral("request-%1.wav").arg(recordings.size()));
        QFile file(wave);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(testing::spokenWave(text, QString::fromLatin1(voice.name), voice.wordsPerMinute)) <= 44) {
            std::printf("espeak-ng could not speak \"%s\"\n", qPrintable(text));
            return 1;
        }
        recordings.append(Recording{text, wave, &voice});
    }
    if (recordings.isEmpty()) {
        std::printf("no requests in %s\n", qPrintable(path));
        return 1;
    }
    std::printf("Speech: %d requests spoken by espeak-ng (en-us at 140, en-us+m3 at 165, en-us+f2 at 190 words a "
                "minute), each a whole listening session; language model of requests: %s\n\n",
                int(recordings.size()),
                QFile::exists(platform::PocketSphinxRecognizer::requestsModelPath()) ? "mixed in" : "none");

    VoiceInput hintsOnly;
    PathFigures alone;
    const double rtf = realTimeFactor(recordings, hintsOnly.hints(), alone);
    std::printf("Word error rate of the recogniser alone: %.1f %%, real-time factor %.2f\n\n",
                alone.wordErrorPercent(), rtf);
    std::fflush(stdout);
    if (decoderOnly)
        return 0;
    const PathFigures file = throughFiles(recordings);
    PathFigures microphone;
    PrivateSoundServer server;
    const bool withMicrophone = server.start();
    if (withMicrophone)
        microphone = throughMicrophone(recordings);
    else
        std::printf("  (no private PulseAudio server: the microphone path is left out)\n");

    std::printf("\nReal-time factor (goal: under 0.3): %.2f\n", rtf);
    const auto sureness = [](const char *name, const PathFigures &f) {
        std::printf("Sessions through the %s: %d sent at once (the recogniser sure), %d left in the prompt as a draft; "
                    "misheard (any word error) %d, of them sent at once %d (goal: 0); word for word yet left as a draft %d\n",
                    name, f.sent, f.drafts, f.misheard, f.misheardSent, f.rightDrafts);
        std::printf("FIGURE speech_%s_sent %d\nFIGURE speech_%s_drafts %d\nFIGURE speech_%s_misheard_sent %d\n", name, f.sent,
                    name, f.drafts, name, f.misheardSent);
    };
    sureness("decoder", alone);
    sureness("file", file);
    if (withMicrophone)
        sureness("microphone", microphone);
    std::printf("Word error rate through the file (goal: at most 35 %%): %.1f %%\n", file.wordErrorPercent());
    std::printf("Sessions through the file ending in a request or a clear message (goal: all): %d of %d\n", file.ended,
                file.sessions);
    std::printf("FIGURE speech_real_time_factor %.2f\nFIGURE speech_file_word_error_percent %.1f\n", rtf,
                file.wordErrorPercent());
    if (withMicrophone) {
        const double gap = microphone.wordErrorPercent() - file.wordErrorPercent();
        std::printf("Word error rate through the microphone (goal: at most 35 %%): %.1f %%\n",
                    microphone.wordErrorPercent());
        std::printf("Microphone against file (goal: within 3 points): %+.1f points\n", gap);
        std::printf("Sessions through the microphone ending in a request or a clear message (goal: all): %d of %d\n",
                    microphone.ended, microphone.sessions);
        std::printf("FIGURE speech_mic_word_error_percent %.1f\nFIGURE speech_mic_minus_file_points %+.1f\n",
                    microphone.wordErrorPercent(), gap);
        std::printf("FIGURE speech_sessions_ended %d/%d\n", file.ended + microphone.ended,
                    file.sessions + microphone.sessions);
    }
    return 0;
}
