// Speech the way a user gives it: 40 typical requests (bench/data, written
// apart from the texts the language model of requests is built from), spoken
// in nine voices taken in turn: espeak-ng's formant voices (en-us at 140,
// en-us+m3 at 165, en-us+f2 at 190 words a minute) and the voices built from
// recorded people, festival's slt (HTS) and kal (diphones) and flite's slt,
// rms, awb and kal16. Each request goes through a whole listening session of
// the program (VoiceInput: its capture, the recogniser with the session's
// hints, the pause that ends it) twice:
//
//   microphone  played with paplay into a private PulseAudio server whose
//               default input hears its null sink (remapped monitor), recorded
//               through Qt Multimedia as on any desktop;
//   file        the same WAVE file as TARNBOLT_AUDIO_INPUT_FILE plays it.
//
// Each road (and the recogniser alone) has a recogniser of its own that
// first heard the same recording, so each hears every recording after the
// same ones.
//
// Prints each path's word error rate, overall, for the recorded voices and
// for each voice; how many transcripts were sent at once and how many left
// in the prompt, and how many misheard ones were sent; how the microphone's
// sound compares with the file's (level, delay, what it lost); how many
// sessions ended in a request or a clear message; and the recogniser's
// real-time factor (each recording fed as fast as it takes it), each beside
// its goal. Needs the test desktop (tests/harness/with-desktop.sh); without
// PulseAudio the microphone path is left out, a voice whose synthesiser is
// not installed is left out too. TARNBOLT_SPEECH_REQUESTS_LM=/nonexistent
// measures the general language model alone. --fresh, --blind, --unseen,
// --untouched, --sealed, --apart, --held, --aside and --withheld measure the other nine sets of
// requests and voices (docs/development.md).

#include "BenchSupport.h"

#include "platform/audio/AudioInput.h"
#include "platform/speech/Speech.h"
#include "support/SpeechFixtures.h"
#include "tarnbolt/voice/Voice.h"
#include "util/Shared.h"
#include "util/coro/KeptTask.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <memory>

using namespace tarnbolt;
using platform::AudioInput;
using testing::PrivateSoundServer;

namespace {

enum class Synthesiser { espeak, festival, flite };

struct Voice {
    const char *name;
    Synthesiser synthesiser;
    const char *id;         // the synthesiser's name of the voice
    int wordsPerMinute = 0; // espeak-ng only
    bool recorded = false;  // built from a recorded person's speech
    // festival: a Scheme expression evaluated after the voice is chosen;
    // flite: settings (name=value, separated by spaces) given with --setf.
    const char *variant = "";
};
constexpr Voice kVoices[] = {
    {"espeak-en-us", Synthesiser::espeak, "en-us", 140, false},
    {"espeak-m3", Synthesiser::espeak, "en-us+m3", 165, false},
    {"espeak-f2", Synthesiser::espeak, "en-us+f2", 190, false},
    {"festival-slt-hts", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true},
    {"festival-kal", Synthesiser::festival, "kal_diphone", 0, true},
    {"flite-slt", Synthesiser::flite, "slt", 0, true},
    {"flite-rms", Synthesiser::flite, "rms", 0, true},
    {"flite-awb", Synthesiser::flite, "awb", 0, true},
    {"flite-kal16", Synthesiser::flite, "kal16", 0, true},
};
// The fresh set's voices (--fresh): other voices and variants of the same
// synthesisers, none of them in the set above.
constexpr Voice kFreshVoices[] = {
    {"espeak-en-gb-rp", Synthesiser::espeak, "en-gb-x-rp", 150, false},
    {"espeak-f4", Synthesiser::espeak, "en-us+f4", 175, false},
    {"espeak-scotland-m5", Synthesiser::espeak, "en-gb-scotland+m5", 155, false},
    {"festival-kal-slow", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 1.2)"},
    {"flite-kal8k", Synthesiser::flite, "kal", 0, true},
    {"flite-awb-time", Synthesiser::flite, "awb_time", 0, true},
    {"flite-slt-slow-high", Synthesiser::flite, "slt", 0, true, "duration_stretch=1.2 int_f0_target_mean=200"},
    {"flite-rms-fast-low", Synthesiser::flite, "rms", 0, true, "duration_stretch=0.9 int_f0_target_mean=90"},
    {"flite-awb-slow", Synthesiser::flite, "awb", 0, true, "duration_stretch=1.15"},
};
// The blind set's voices (--blind): voices and variants in neither set
// above, chosen with its requests after what the recogniser counts as sure
// was settled, so that it checks that choice without having shaped it.
constexpr Voice kBlindVoices[] = {
    {"espeak-us-nyc", Synthesiser::espeak, "en-us-nyc", 160, false},
    {"espeak-m1", Synthesiser::espeak, "en-us+m1", 150, false},
    {"espeak-caribbean", Synthesiser::espeak, "en-029", 145, false},
    {"festival-slt-hts-fast", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 0.9)"},
    {"festival-kal-fast", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 0.9)"},
    {"flite-kal16-slow-low", Synthesiser::flite, "kal16", 0, true, "duration_stretch=1.1 int_f0_target_mean=95"},
    {"flite-slt-fast", Synthesiser::flite, "slt", 0, true, "duration_stretch=0.9 int_f0_target_mean=175"},
    {"flite-awb-time-slow", Synthesiser::flite, "awb_time", 0, true, "duration_stretch=1.1"},
    {"flite-rms-slow-high", Synthesiser::flite, "rms", 0, true, "duration_stretch=1.15 int_f0_target_mean=110"},
};

// The unseen set's voices (--unseen): voices and variants in none of the
// sets above, chosen with its requests after the blind set was read.
constexpr Voice kUnseenVoices[] = {
    {"espeak-lancaster", Synthesiser::espeak, "en-gb-x-gbclan", 150, false},
    {"espeak-west-midlands", Synthesiser::espeak, "en-gb-x-gbcwmd", 145, false},
    {"espeak-m4", Synthesiser::espeak, "en-us+m4", 170, false},
    {"festival-slt-hts-slow", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 1.1)"},
    {"festival-kal-slightly-slow", Synthesiser::festival, "kal_diphone", 0, true,
     "(Parameter.set 'Duration_Stretch 1.05)"},
    {"flite-kal16-fast-high", Synthesiser::flite, "kal16", 0, true, "duration_stretch=0.9 int_f0_target_mean=120"},
    {"flite-awb-fast", Synthesiser::flite, "awb", 0, true, "duration_stretch=0.9"},
    {"flite-rms-high", Synthesiser::flite, "rms", 0, true, "int_f0_target_mean=130"},
    {"flite-slt-slow-low", Synthesiser::flite, "slt", 0, true, "duration_stretch=1.1 int_f0_target_mean=150"},
};

// The untouched set's voices (--untouched): voices and variants in none of
// the sets above, chosen with its requests after the unseen set was run.
constexpr Voice kUntouchedVoices[] = {
    {"espeak-f1", Synthesiser::espeak, "en-us+f1", 165, false},
    {"espeak-m6", Synthesiser::espeak, "en-us+m6", 155, false},
    {"espeak-scotland-f5", Synthesiser::espeak, "en-gb-scotland+f5", 150, false},
    {"festival-slt-hts-quicker", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 0.95)"},
    {"festival-kal-slower", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 1.1)"},
    {"flite-slt-quicker", Synthesiser::flite, "slt", 0, true, "duration_stretch=0.95 int_f0_target_mean=165"},
    {"flite-awb-slower-low", Synthesiser::flite, "awb", 0, true, "duration_stretch=1.05 int_f0_target_mean=105"},
    {"flite-kal16-slower", Synthesiser::flite, "kal16", 0, true, "duration_stretch=1.15"},
    {"flite-rms-slower-low", Synthesiser::flite, "rms", 0, true, "duration_stretch=1.1 int_f0_target_mean=100"},
};

// The sealed set's voices (--sealed): voices and variants in none of the
// sets above, chosen with its requests before what the recogniser sends at
// once was set again, and never tuned on.
constexpr Voice kSealedVoices[] = {
    {"espeak-m2", Synthesiser::espeak, "en-us+m2", 155, false},
    {"espeak-f3", Synthesiser::espeak, "en-us+f3", 165, false},
    {"espeak-lancaster-f2", Synthesiser::espeak, "en-gb-x-gbclan+f2", 150, false},
    {"festival-slt-hts-slower", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 1.15)"},
    {"festival-kal-quicker", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 0.95)"},
    {"flite-slt-slower-high", Synthesiser::flite, "slt", 0, true, "duration_stretch=1.05 int_f0_target_mean=185"},
    {"flite-rms-quicker-low", Synthesiser::flite, "rms", 0, true, "duration_stretch=0.95 int_f0_target_mean=95"},
    {"flite-awb-slowest", Synthesiser::flite, "awb", 0, true, "duration_stretch=1.2"},
    {"flite-kal16-slower-low", Synthesiser::flite, "kal16", 0, true, "duration_stretch=1.05 int_f0_target_mean=105"},
};

// The apart set's voices (--apart): voices and variants in none of the sets
// above but the sealed set's, chosen with its requests before the decoder's
// cepstral mean was tried afresh for each utterance, to check the microphone
// against the file in a noisy room; its room has seeds of its own. Never
// tuned on.
constexpr Voice kApartVoices[] = {
    {"espeak-m7", Synthesiser::espeak, "en-us+m7", 160, false},
    {"espeak-f3", Synthesiser::espeak, "en-us+f3", 170, false},
    {"espeak-nyc-m2", Synthesiser::espeak, "en-us-nyc+m2", 150, false},
    {"festival-slt-hts-slower", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 1.15)"},
    {"festival-kal-quicker", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 0.95)"},
    {"flite-slt-high", Synthesiser::flite, "slt", 0, true, "duration_stretch=1.05 int_f0_target_mean=185"},
    {"flite-rms-quicker-low", Synthesiser::flite, "rms", 0, true, "duration_stretch=0.95 int_f0_target_mean=95"},
    {"flite-awb-high", Synthesiser::flite, "awb", 0, true, "int_f0_target_mean=125"},
    {"flite-kal16-slightly-slow", Synthesiser::flite, "kal16", 0, true, "duration_stretch=1.05 int_f0_target_mean=110"},
};

// The held set's voices (--held): voices and variants in none of the sets
// above, chosen with its requests before the rule on a transcript's shape
// was set, to check it; its room has seeds of its own. Never tuned on.
constexpr Voice kHeldVoices[] = {
    {"espeak-m5", Synthesiser::espeak, "en-us+m5", 160, false},
    {"espeak-f5", Synthesiser::espeak, "en-us+f5", 170, false},
    {"espeak-m8", Synthesiser::espeak, "en-us+m8", 150, false},
    {"festival-slt-hts-a-little-slow", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 1.05)"},
    {"festival-kal-slowish", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 1.15)"},
    {"flite-slt-low", Synthesiser::flite, "slt", 0, true, "int_f0_target_mean=140"},
    {"flite-rms-slowish-high", Synthesiser::flite, "rms", 0, true, "duration_stretch=1.05 int_f0_target_mean=120"},
    {"flite-awb-quicker-high", Synthesiser::flite, "awb", 0, true, "duration_stretch=0.95 int_f0_target_mean=115"},
    {"flite-kal16-quicker-high", Synthesiser::flite, "kal16", 0, true, "duration_stretch=0.95 int_f0_target_mean=115"},
};

// The aside set's voices (--aside): voices and variants in none of the sets
// above, chosen with its requests before a rule on a second decode's
// agreement was set, to check it; its room has seeds of its own. Never
// tuned on.
constexpr Voice kAsideVoices[] = {
    {"espeak-en-gb", Synthesiser::espeak, "en-gb", 160, false},
    {"espeak-klatt", Synthesiser::espeak, "en-us+klatt", 155, false},
    {"espeak-rp-m2", Synthesiser::espeak, "en-gb-x-rp+m2", 145, false},
    {"festival-slt-hts-quickest", Synthesiser::festival, "cmu_us_slt_arctic_hts", 0, true,
     "(Parameter.set 'Duration_Stretch 0.85)"},
    {"festival-kal-quickest", Synthesiser::festival, "kal_diphone", 0, true, "(Parameter.set 'Duration_Stretch 0.85)"},
    {"flite-slt-highest", Synthesiser::flite, "slt", 0, true, "int_f0_target_mean=210"},
    {"flite-rms-slowest", Synthesiser::flite, "rms", 0, true, "duration_stretch=1.2"},
    {"flite-awb-slow-low", Synthesiser::flite, "awb", 0, true, "duration_stretch=1.1 int_f0_target_mean=95"},
    {"flite-awb-time-quicker-low", Synthesiser::flite, "awb_time", 0, true,
     "duration_stretch=0.95 int_f0_target_mean=100"},
};

// The withheld set's voices (--withheld): voices and variants in none of the
// sets above, chosen with its requests before the rule on a request's
// grammar was set, to check it; its room has seeds of its own. Never tuned
// on. festival's ked (festvox-kdlpc16k) is in no other set.
constexpr Voice kWithheldVoices[] = {
    {"espeak-andy", Synthesiser::espeak, "en-us+Andy", 155, false},
    {"espeak-linda", Synthesiser::espeak, "en-us+linda", 165, false},
    {"espeak-klatt3", Synthesiser::espeak, "en-us+klatt3", 150, false},
    {"festival-ked", Synthesiser::festival, "ked_diphone", 0, true},
    {"festival-ked-slow", Synthesiser::festival, "ked_diphone", 0, true, "(Parameter.set 'Duration_Stretch 1.1)"},
    {"flite-slt-slower-lower", Synthesiser::flite, "slt", 0, true, "duration_stretch=1.15 int_f0_target_mean=160"},
    {"flite-rms-quick-low", Synthesiser::flite, "rms", 0, true, "duration_stretch=0.9 int_f0_target_mean=105"},
    {"flite-kal8k-slow", Synthesiser::flite, "kal", 0, true, "duration_stretch=1.1"},
    {"flite-kal16-slowest-high", Synthesiser::flite, "kal16", 0, true, "duration_stretch=1.2 int_f0_target_mean=125"},
};

// The sets of requests and their voices, by their flags; where several are
// asked for, the one furthest down wins. A set's noisy room has seeds of its
// own where it says so (the first sets share 1000 on).
struct RequestSet {
    const char *flag; // nullptr: the project's set, taken without one
    const char *name;
    const char *path;
    std::span<const Voice> voices;
    int noiseSeed;
};
const RequestSet kRequestSets[] = {
    {nullptr, "project's", TARNBOLT_SPOKEN_REQUESTS, kVoices, 1000},
    {"--fresh", "fresh", TARNBOLT_SPOKEN_REQUESTS_FRESH, kFreshVoices, 1000},
    {"--blind", "blind", TARNBOLT_SPOKEN_REQUESTS_BLIND, kBlindVoices, 1000},
    {"--unseen", "unseen", TARNBOLT_SPOKEN_REQUESTS_UNSEEN, kUnseenVoices, 1000},
    {"--untouched", "untouched", TARNBOLT_SPOKEN_REQUESTS_UNTOUCHED, kUntouchedVoices, 7000},
    {"--sealed", "sealed", TARNBOLT_SPOKEN_REQUESTS_SEALED, kSealedVoices, 9000},
    {"--apart", "apart", TARNBOLT_SPOKEN_REQUESTS_APART, kApartVoices, 13000},
    {"--held", "held", TARNBOLT_SPOKEN_REQUESTS_HELD, kHeldVoices, 17000},
    {"--aside", "aside", TARNBOLT_SPOKEN_REQUESTS_ASIDE, kAsideVoices, 21000},
    {"--withheld", "withheld", TARNBOLT_SPOKEN_REQUESTS_WITHHELD, kWithheldVoices, 25000},
};

bool installed(Synthesiser synthesiser)
{
    const char *program = synthesiser == Synthesiser::espeak ? "espeak-ng"
                          : synthesiser == Synthesiser::festival ? "festival"
                                                                  : "flite";
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

struct Recording {
    QString text;
    QString wave; // path
    const Voice *voice;
};

// Writes each of `recordings` (all in one voice) as its WAVE file; answers
// whether every one was written.
bool synthesise(const QList<Recording *> &recordings)
{
    if (recordings.isEmpty())
        return true;
    const Voice &voice = *recordings.first()->voice;
    if (voice.synthesiser == Synthesiser::festival) {
        // One festival for the voice's recordings: it takes seconds to start.
        QByteArray script = "(voice_" + QByteArray(voice.id) + ")\n" + QByteArray(voice.variant) + "\n";
        for (const Recording *recording : recordings) {
            QString text = recording->text;
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
            script += "(utt.save.wave (utt.synth (Utterance Text \"" + text.toUtf8() + "\")) \""
                      + QFile::encodeName(recording->wave) + "\" 'riff)\n";
        }
        QProcess festival;
        festival.start(QStringLiteral("festival"), {QStringLiteral("--batch"), QStringLiteral("--pipe")});
        festival.write(script);
        festival.closeWriteChannel();
        festival.waitForFinished(300000);
    }
    for (const Recording *recording : recordings) {
        if (voice.synthesiser == Synthesiser::espeak) {
            QFile file(recording->wave);
            if (file.open(QIODevice::WriteOnly))
                file.write(testing::spokenWave(recording->text, QString::fromLatin1(voice.id), voice.wordsPerMinute));
        } else if (voice.synthesiser == Synthesiser::flite) {
            QStringList arguments{QStringLiteral("-voice"), QString::fromLatin1(voice.id)};
            for (const QString &setting : QString::fromLatin1(voice.variant).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                arguments << QStringLiteral("--setf") << setting;
            arguments << QStringLiteral("-t") << recording->text << QStringLiteral("-o") << recording->wave;
            QProcess::execute(QStringLiteral("flite"), arguments);
        }
        const std::optional<platform::audio::Wave> wave = platform::audio::readWave(recording->wave);
        if (!wave || wave->samples.size() < 1000) {
            std::printf("%s could not speak \"%s\"\n", voice.name, qPrintable(recording->text));
            return false;
        }
    }
    return true;
}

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
    int right = 0;          // word for word
    int rightSent = 0;      // word for word and sent at once
    double wordErrorPercent() const { return words ? 100.0 * errors / words : 0; }
    // Of the transcripts heard word for word, the share sent at once.
    double rightSentPercent() const { return right ? 100.0 * rightSent / right : 0; }
};

// A path's figures overall, for the recorded voices and for each voice.
struct PathResults {
    PathFigures all;
    PathFigures recorded;
    std::map<const Voice *, PathFigures> byVoice;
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

void add(PathFigures &figures, int errors, int words, const Outcome &outcome)
{
    figures.errors += errors;
    figures.words += words;
    figures.ended += outcome.ended ? 1 : 0;
    ++figures.sessions;
    const bool sent = !outcome.request.isEmpty();
    figures.sent += sent ? 1 : 0;
    figures.drafts += outcome.draft.isEmpty() ? 0 : 1;
    figures.misheard += errors > 0 ? 1 : 0;
    figures.misheardSent += errors > 0 && sent ? 1 : 0;
    figures.rightDrafts += errors == 0 && !outcome.draft.isEmpty() ? 1 : 0;
    figures.right += errors == 0 ? 1 : 0;
    figures.rightSent += errors == 0 && sent ? 1 : 0;
}

void count(PathResults &results, const Recording &recording, const Outcome &outcome, const char *path)
{
    const QStringList meant = testing::recognizerWords(recording.text);
    const QString heard = outcome.request.isEmpty() ? outcome.draft : outcome.request;
    const int errors = testing::wordErrors(meant, testing::recognizerWords(heard));
    add(results.all, errors, int(meant.size()), outcome);
    if (recording.voice->recorded)
        add(results.recorded, errors, int(meant.size()), outcome);
    add(results.byVoice[recording.voice], errors, int(meant.size()), outcome);
    const bool sent = !outcome.request.isEmpty();
    std::printf("  %-10s %-16s %-52s -> %s%s\n", path, recording.voice->name, qPrintable(recording.text),
                sent ? "SENT " : outcome.draft.isEmpty() ? "" : "draft ",
                qPrintable(heard.isEmpty() ? QStringLiteral("[") + outcome.message + QStringLiteral("]") : heard));
    std::fflush(stdout);
}

// The sound a session's capture handed on, kept beside it.
class KeptInput final : public AudioInput {
public:
    explicit KeptInput(std::unique_ptr<AudioInput> input)
        : m_input(std::move(input))
    {
    }
    bool hasInput() override { return m_input->hasInput(); }
    std::unique_ptr<Capture> start(std::function<void(const platform::Samples &)> onSamples) override
    {
        kept.clear();
        return m_input->start([this, onSamples = std::move(onSamples)](const platform::Samples &samples) {
            kept += samples;
            onSamples(samples);
        });
    }

    platform::Samples kept;

private:
    std::unique_ptr<AudioInput> m_input;
};

// How the microphone's sound of a recording compares with the recording.
struct Fidelity {
    double delayMs = 0;     // from the capture's start to the sound's
    double levelDb = 0;     // the microphone's level over the file's
    double residualDb = 0;  // what differs, after delay and level, under the sound
    bool startKept = false; // the recording's start is all there
};

double energy(const platform::Samples &samples, qsizetype from, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(samples.size(), from + count); ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

// Finds the delay of `heard` against `sound` (both 16 kHz), first by their
// 10 ms energies, then to the sample.
Fidelity compare(const platform::Samples &sound, const platform::Samples &heard)
{
    Fidelity fidelity;
    constexpr qsizetype frame = 160;
    const auto envelope = [](const platform::Samples &samples) {
        std::vector<double> frames;
        for (qsizetype at = 0; at + frame <= samples.size(); at += frame)
            frames.push_back(std::log10(1 + energy(samples, at, frame)));
        return frames;
    };
    const std::vector<double> a = envelope(sound);
    const std::vector<double> b = envelope(heard);
    // Delays from -0.5 s (the capture started late, the start is lost) to 3 s.
    qsizetype best = 0;
    double bestScore = -1e300;
    for (qsizetype lag = -50; lag <= 300; ++lag) {
        double score = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const qsizetype j = qsizetype(i) + lag;
            if (j >= 0 && j < qsizetype(b.size()))
                score += a[i] * b[std::size_t(j)];
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    qsizetype bestSample = best * frame;
    bestScore = -1e300;
    for (qsizetype lag = best * frame - frame; lag <= best * frame + frame; ++lag) {
        double score = 0;
        for (qsizetype i = 0; i < sound.size(); i += 2) {
            const qsizetype j = i + lag;
            if (j >= 0 && j < heard.size())
                score += double(sound[i]) * heard[j];
        }
        if (score > bestScore) {
            bestScore = score;
            bestSample = lag;
        }
    }
    // Level and difference where both have sound.
    double soundEnergy = 0;
    double heardEnergy = 0;
    double cross = 0;
    for (qsizetype i = std::max<qsizetype>(0, -bestSample); i < sound.size() && i + bestSample < heard.size(); ++i) {
        const double x = sound[i];
        const double y = heard[i + bestSample];
        soundEnergy += x * x;
        heardEnergy += y * y;
        cross += x * y;
    }
    fidelity.delayMs = bestSample * 1000.0 / platform::kSpeechSampleRate;
    fidelity.startKept = bestSample >= 0;
    fidelity.levelDb = 10 * std::log10(std::max(heardEnergy, 1.0) / std::max(soundEnergy, 1.0));
    const double gain = soundEnergy > 0 ? cross / soundEnergy : 0;
    const double residual = heardEnergy - 2 * gain * cross + gain * gain * soundEnergy;
    fidelity.residualDb = 10 * std::log10(std::max(residual, 1.0) / std::max(gain * gain * soundEnergy, 1.0));
    return fidelity;
}

platform::Samples fileSound(const Recording &recording)
{
    const std::optional<platform::audio::Wave> wave = platform::audio::readWave(recording.wave);
    return wave ? platform::audio::resample(wave->samples, wave->sampleRate, platform::kSpeechSampleRate)
                : platform::Samples();
}

PathResults throughFiles(const QList<Recording> &recordings)
{
    PathResults results;
    for (const Recording &recording : recordings) {
        qputenv("TARNBOLT_AUDIO_INPUT_FILE", QFile::encodeName(recording.wave));
        platform::SharedOverride<AudioInput> input(AudioInput::makeDefault());
        const Outcome outcome = session([] {}, [] { return true; });
        count(results, recording, outcome, "file");
    }
    qunsetenv("TARNBOLT_AUDIO_INPUT_FILE");
    return results;
}

// A recording is played at the private server's sink rate, brought there by
// the program's resampler (flat to 7 kHz), so that the player converts
// nothing: paplay's own resampler took 2-8 dB off between 6 and 7.5 kHz,
// which is the benchmark's loss, not the microphone's.
constexpr int kSinkRate = PrivateSoundServer::kSinkRate;

QString playedAtSinkRate(const Recording &recording)
{
    const std::optional<platform::audio::Wave> wave = platform::audio::readWave(recording.wave);
    if (!wave)
        return recording.wave;
    const QString played = QFileInfo(recording.wave).dir().filePath(
        QFileInfo(recording.wave).completeBaseName() + QStringLiteral("-played.wav"));
    QFile file(played);
    if (!file.open(QIODevice::WriteOnly))
        return recording.wave;
    file.write(testing::waveBytes(platform::audio::resample(wave->samples, wave->sampleRate, kSinkRate), kSinkRate));
    return played;
}

PathResults throughMicrophone(const QList<Recording> &recordings, std::vector<Fidelity> &fidelity)
{
    PathResults results;
    auto kept = std::make_unique<KeptInput>(std::make_unique<platform::QtAudioInput>());
    KeptInput *input = kept.get();
    platform::SharedOverride<AudioInput> shared(std::move(kept));
    for (const Recording &recording : recordings) {
        QProcess player;
        const QString played = playedAtSinkRate(recording);
        const Outcome outcome = session([&] { PrivateSoundServer::play(player, played); },
                                        [&] { return player.state() == QProcess::NotRunning; });
        count(results, recording, outcome, "microphone");
        fidelity.push_back(compare(fileSound(recording), input->kept));
        // TARNBOLT_SPEECH_BENCH_KEEP=<folder>: each recording's sound through
        // the file and through the microphone kept there, to decode apart.
        if (const QString keep = qEnvironmentVariable("TARNBOLT_SPEECH_BENCH_KEEP"); !keep.isEmpty()) {
            const QString name = QFileInfo(recording.wave).completeBaseName();
            QFile::remove(keep + QLatin1Char('/') + name + QStringLiteral("-file.wav"));
            QFile::copy(recording.wave, keep + QLatin1Char('/') + name + QStringLiteral("-file.wav"));
            QFile mic(keep + QLatin1Char('/') + name + QStringLiteral("-mic.wav"));
            if (mic.open(QIODevice::WriteOnly))
                mic.write(testing::waveBytes(input->kept, platform::kSpeechSampleRate));
        }
        std::printf("  %-10s delay %.0f ms, level %+.1f dB, what differs %.1f dB under the sound\n", "", fidelity.back().delayMs,
                    fidelity.back().levelDb, fidelity.back().residualDb);
    }
    return results;
}

// What the recogniser alone made of a recording.
struct Decoded {
    QString text;
    bool sure = false;
    QList<platform::SpeechDecoder::Word> words;
    double pathPosterior = 0;
    QStringList rechecked;
};

// --recheck general,requests: the recogniser alone decodes each recording
// again with those language models alone (Transcription::rechecked).
QList<platform::SpeechDecoder::Recheck> g_rechecks;

QCoro::Task<Decoded> decode(platform::SpeechRecognizer &recognizer, QStringList hints, platform::Samples sound,
                            qint64 *decodingNs)
{
    QCoro::Task<std::unique_ptr<platform::Transcription>> making = recognizer.make(hints);
    std::unique_ptr<platform::Transcription> transcription = co_await kept(making);
    if (!transcription)
        co_return Decoded{};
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
    co_return Decoded{*heard, made->sure, made->words, made->pathPosterior, made->rechecked};
}

// --dump FILE: each recording the recogniser alone decoded, a line each, to
// try rules on what it was sure of without decoding again. Tab-separated:
// set, condition, voice, the request said, the transcript, whether it was
// sent at once (1) or left as a draft (0), the best path's share, and the
// words as word:posterior:flags (e a word of requests or a hint, f a filler;
// with --recheck phoneloop then :score:frames, the word's acoustic score
// against a free phone loop's per frame, SpeechDecoder::Word::phoneLoop, and
// its frames), then with --recheck what each other recheck heard.
struct Dump {
    QFile *file = nullptr;
    QString set;
    QString condition;

    void write(const Recording &recording, const Decoded &decoded) const
    {
        if (!file)
            return;
        QStringList words;
        for (const platform::SpeechDecoder::Word &word : decoded.words) {
            words.append(QStringLiteral("%1:%2:%3%4")
                             .arg(word.text)
                             .arg(word.posterior, 0, 'f', 4)
                             .arg(word.expected ? "e" : "")
                             .arg(word.filler ? "f" : ""));
            if (!std::isnan(word.phoneLoop))
                words.last() += QStringLiteral(":%1:%2").arg(word.phoneLoop, 0, 'f', 3).arg(word.frames);
        }
        const QStringList fields{set,
                                 condition,
                                 QString::fromLatin1(recording.voice->name),
                                 recording.text,
                                 decoded.text,
                                 decoded.sure ? QStringLiteral("1") : QStringLiteral("0"),
                                 QString::number(decoded.pathPosterior, 'g', 6),
                                 words.join(QLatin1Char(' '))};
        file->write((fields + decoded.rechecked).join(QLatin1Char('\t')).toUtf8() + '\n');
        file->flush();
    }
};

// A recogniser of its own for one road, that has heard the set's last
// recording (fed to it directly, not counted). The decoder carries its
// cepstral mean from one utterance to the next, so a road on a recogniser
// another road used before heard each recording after other sounds (and a
// condition after the other condition): its figures differed by up to 7
// points for that alone. Now every road hears each recording after the same
// recordings, through itself.
std::unique_ptr<platform::SpeechRecognizer> freshRecognizer(const QList<Recording> &recordings,
                                                           const QStringList &hints)
{
    auto recognizer = std::make_unique<platform::PocketSphinxRecognizer>();
    recognizer->setRechecks(g_rechecks);
    qint64 decodingNs = 0;
    if (!recordings.isEmpty())
        QCoro::waitFor(decode(*recognizer, hints, fileSound(recordings.back()), &decodingNs));
    return recognizer;
}

// Decoding time over speech time, each recording fed as fast as it is
// taken; `results` gets the word errors of the recogniser alone.
double realTimeFactor(const QList<Recording> &recordings, const QStringList &hints, PathResults &results,
                      const Dump &dump)
{
    platform::SpeechRecognizer &recognizer = platform::SpeechRecognizer::shared();
    double seconds = 0;
    qint64 decodingNs = 0;
    for (const Recording &recording : recordings) {
        const platform::Samples sound = fileSound(recording);
        if (sound.isEmpty())
            return -1;
        seconds += double(sound.size()) / platform::kSpeechSampleRate;
        Outcome outcome;
        const Decoded decoded = QCoro::waitFor(decode(recognizer, hints, sound, &decodingNs));
        (decoded.sure ? outcome.request : outcome.draft) = decoded.text;
        dump.write(recording, decoded);
        outcome.ended = true;
        count(results, recording, outcome, "decoder");
    }
    // The decoding of an utterance: from its first sound to its words.
    if (!recordings.isEmpty())
        std::printf("Decoding time per utterance: %.0f ms, for %.1f s of sound on average\n"
                    "FIGURE speech_decoding_ms_per_utterance %.0f\n",
                    decodingNs / 1e6 / double(recordings.size()), seconds / double(recordings.size()),
                    decodingNs / 1e6 / double(recordings.size()));
    return seconds > 0 ? decodingNs / 1e9 / seconds : -1;
}

// The set's recordings heard clean or in a noisy room.
struct Condition {
    const char *name;
    const char *suffix; // of its figures' names
};

void sureness(const char *name, const Condition &condition, const PathFigures &f)
{
    std::printf("Sessions through the %s (%s): %d sent at once (the recogniser sure), %d left in the prompt as a "
                "draft; word for word %d, of them sent at once %d = %.0f %% (goal: at least 50 %%); misheard (any "
                "word error) %d, of them sent at once %d (goal: 0)\n",
                name, condition.name, f.sent, f.drafts, f.right, f.rightSent, f.rightSentPercent(), f.misheard,
                f.misheardSent);
    std::printf("FIGURE speech_%s%s_sent %d\nFIGURE speech_%s%s_drafts %d\nFIGURE speech_%s%s_misheard_sent %d goal: 0\n"
                "FIGURE speech_%s%s_word_for_word_sent_percent %.0f goal: at least 50\n",
                name, condition.suffix, f.sent, name, condition.suffix, f.drafts, name, condition.suffix,
                f.misheardSent, name, condition.suffix, f.rightSentPercent());
}

struct Measured {
    PathResults alone;
    PathResults file;
    PathResults microphone;
    std::vector<Fidelity> fidelity;
    double rtf = 0;
};

// The recordings through the recogniser alone, then (unless `decoderOnly`)
// through whole sessions by file and, with `server` running, by microphone.
Measured measure(const QList<Recording> &recordings, bool decoderOnly, bool withMicrophone, const Dump &dump)
{
    Measured m;
    VoiceInput hintsOnly;
    const QStringList hints = hintsOnly.hints();
    {
        platform::SharedOverride<platform::SpeechRecognizer> own(freshRecognizer(recordings, hints));
        m.rtf = realTimeFactor(recordings, hints, m.alone, dump);
    }
    std::printf("Word error rate of the recogniser alone: %.1f %%, real-time factor %.2f\n\n",
                m.alone.all.wordErrorPercent(), m.rtf);
    std::fflush(stdout);
    if (decoderOnly)
        return m;
    {
        platform::SharedOverride<platform::SpeechRecognizer> own(freshRecognizer(recordings, hints));
        m.file = throughFiles(recordings);
    }
    if (withMicrophone) {
        platform::SharedOverride<platform::SpeechRecognizer> own(freshRecognizer(recordings, hints));
        m.microphone = throughMicrophone(recordings, m.fidelity);
    }
    return m;
}

void report(const Condition &condition, const Measured &m, const std::vector<const Voice *> &voices, bool decoderOnly,
            bool withMicrophone)
{
    const char *suffix = condition.suffix;
    std::printf("\n== %s ==\n", condition.name);
    std::printf("Real-time factor (goal: under 0.3): %.2f\nFIGURE speech%s_real_time_factor %.2f goal: under 0.3\n",
                m.rtf, suffix, m.rtf);
    sureness("decoder", condition, m.alone.all);
    if (decoderOnly)
        return;
    sureness("file", condition, m.file.all);
    if (withMicrophone)
        sureness("mic", condition, m.microphone.all);

    std::printf("\nWord error rate by voice (decoder alone / file / microphone), and sessions word for word:\n");
    for (const Voice *voice : voices) {
        const auto of = [voice](const PathResults &results) {
            const auto found = results.byVoice.find(voice);
            return found == results.byVoice.end() ? PathFigures{} : found->second;
        };
        const PathFigures d = of(m.alone);
        const PathFigures f = of(m.file);
        const PathFigures mic = of(m.microphone);
        std::printf("  %-20s %5.1f / %5.1f / %5.1f %%   (%d words; word for word %d / %d / %d of %d)\n", voice->name,
                    d.wordErrorPercent(), f.wordErrorPercent(), mic.wordErrorPercent(), f.words, d.right, f.right,
                    mic.right, f.sessions);
        std::printf("FIGURE speech%s_word_error_%s %.0f/%.0f\n", suffix, voice->name, f.wordErrorPercent(),
                    mic.wordErrorPercent());
    }
    std::printf("  %-20s %5.1f / %5.1f / %5.1f %%\n", "recorded voices", m.alone.recorded.wordErrorPercent(),
                m.file.recorded.wordErrorPercent(), m.microphone.recorded.wordErrorPercent());
    std::printf("  %-20s %5.1f / %5.1f / %5.1f %%\n\n", "all", m.alone.all.wordErrorPercent(),
                m.file.all.wordErrorPercent(), m.microphone.all.wordErrorPercent());

    std::printf("Word error rate through the file (goal: at most 35 %% on the recorded voices, clean): %.1f %%, "
                "recorded voices %.1f %%\n",
                m.file.all.wordErrorPercent(), m.file.recorded.wordErrorPercent());
    std::printf("Sessions through the file ending in a request or a clear message (goal: all): %d of %d\n",
                m.file.all.ended, m.file.all.sessions);
    std::printf("FIGURE speech%s_file_word_error_percent %.1f\n"
                "FIGURE speech%s_file_recorded_voices_word_error_percent %.1f\n",
                suffix, m.file.all.wordErrorPercent(), suffix, m.file.recorded.wordErrorPercent());
    if (!withMicrophone)
        return;
    const double gap = m.microphone.all.wordErrorPercent() - m.file.all.wordErrorPercent();
    std::printf("Word error rate through the microphone (goal: at most 35 %% on the recorded voices, clean): %.1f %%, "
                "recorded voices %.1f %%\n",
                m.microphone.all.wordErrorPercent(), m.microphone.recorded.wordErrorPercent());
    std::printf("Microphone against file, %s (goal: within 3 points): %+.1f points\n", condition.name, gap);
    std::printf("Sessions through the microphone ending in a request or a clear message (goal: all): %d of %d\n",
                m.microphone.all.ended, m.microphone.all.sessions);
    std::printf("FIGURE speech%s_mic_word_error_percent %.1f\nFIGURE speech%s_mic_recorded_voices_word_error_percent "
                "%.1f\nFIGURE speech%s_mic_minus_file_points %+.1f goal: within 3\n",
                suffix, m.microphone.all.wordErrorPercent(), suffix, m.microphone.recorded.wordErrorPercent(), suffix,
                gap);
    std::printf("FIGURE speech%s_sessions_ended %d/%d goal: all\n", suffix,
                m.file.all.ended + m.microphone.all.ended, m.file.all.sessions + m.microphone.all.sessions);
    // The microphone's sound against the recording's.
    std::vector<double> delays;
    std::vector<double> levels;
    std::vector<double> residuals;
    int startsKept = 0;
    for (const Fidelity &f : m.fidelity) {
        delays.push_back(f.delayMs);
        levels.push_back(f.levelDb);
        residuals.push_back(f.residualDb);
        startsKept += f.startKept ? 1 : 0;
    }
    const auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("The microphone's sound against the file's (medians): delay from the capture's start %.0f ms, "
                "level %+.1f dB, what differs %.1f dB under the sound; recordings whose start was all there "
                "(goal: all): %d of %d\n",
                median(delays), median(levels), median(residuals), startsKept, int(m.fidelity.size()));
    std::printf("FIGURE speech%s_mic_level_db %+.1f\nFIGURE speech%s_mic_residual_db %.1f\nFIGURE "
                "speech%s_mic_starts_kept %d/%d goal: all\n",
                suffix, median(levels), suffix, median(residuals), suffix, startsKept, int(m.fidelity.size()));
}

// Each recording as heard in a noisy room (pink noise 20 dB under the
// speech, a little reverb), written beside it at 16 kHz; the same sound on
// every run.
QList<Recording> inNoisyRoom(const QList<Recording> &recordings, quint32 firstSeed)
{
    QList<Recording> noisy;
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        Recording recording = recordings[i];
        const platform::Samples sound = fileSound(recording);
        recording.wave.replace(QStringLiteral(".wav"), QStringLiteral("-noisy.wav"));
        QFile file(recording.wave);
        if (file.open(QIODevice::WriteOnly))
            file.write(testing::waveBytes(testing::inNoisyRoom(sound, platform::kSpeechSampleRate, 20, firstSeed + quint32(i)),
                                          platform::kSpeechSampleRate));
        noisy.append(recording);
    }
    return noisy;
}

struct Options {
    QString path; // another file of requests, or none
    bool decoderOnly = false;
    bool everyVoice = false;
    int items = 1000;
    bool clean = true;
    bool noisy = true;
    QString dumpPath;
};

// Each path's totals over both conditions, by name.
struct SetTotals {
    std::vector<std::pair<const char *, PathFigures>> paths;
};

// Speaks a set's requests in its voices and measures them; prints each
// condition's figures and the totals.
std::optional<SetTotals> measureSet(const RequestSet &requestSet, const QString &chosenPath, const Options &options)
{
    QTemporaryDir dir;
    QString path = chosenPath.isEmpty() ? QString::fromUtf8(requestSet.path) : chosenPath;
    const bool decoderOnly = options.decoderOnly;
    const bool everyVoice = options.everyVoice;
    const int items = options.items;
    const bool clean = options.clean;
    const bool noisy = options.noisy;
    const QString &dumpPath = options.dumpPath;
    std::vector<const Voice *> voices;
    for (const Voice &voice : requestSet.voices) {
        if (installed(voice.synthesiser))
            voices.push_back(&voice);
        else
            std::printf("  (%s is not installed: %s is left out)\n",
                        voice.synthesiser == Synthesiser::festival ? "festival" : "flite", voice.name);
    }
    if (voices.empty()) {
        std::printf("no speech synthesiser installed\n");
        return std::nullopt;
    }
    // Quick (CI's brief run, so that no road rots): one request in the first
    // voice of each synthesiser, each road of a session still taken.
    if (bench::quickRun()) {
        std::vector<const Voice *> firsts;
        for (const Voice *voice : voices) {
            if (std::none_of(firsts.begin(), firsts.end(),
                             [voice](const Voice *kept) { return kept->synthesiser == voice->synthesiser; }))
                firsts.push_back(voice);
        }
        voices = firsts;
    }
    const QStringList texts = requests(path, bench::quickRun() ? std::min(items, int(voices.size())) : items);
    QList<Recording> recordings;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (std::size_t v = 0; v < voices.size(); ++v) {
            if (!everyVoice && v != std::size_t(i) % voices.size())
                continue;
            recordings.append(Recording{texts[i], dir.filePath(QStringLiteral("request-%1.wav").arg(recordings.size())),
                                        voices[v]});
        }
    }
    if (recordings.isEmpty()) {
        std::printf("no requests in %s\n", qPrintable(path));
        return std::nullopt;
    }
    for (const Voice *voice : voices) {
        QList<Recording *> inVoice;
        for (Recording &recording : recordings) {
            if (recording.voice == voice)
                inVoice.append(&recording);
        }
        if (!synthesise(inVoice))
            return std::nullopt;
    }
    std::printf("Speech (%s set): %d requests, each in one of %d voices in turn, each a whole listening session; "
                "language model of requests: %s\n\n",
                requestSet.name, int(recordings.size()), int(voices.size()),
                QFile::exists(platform::PocketSphinxRecognizer::requestsModelPath()) ? "mixed in" : "none");

    PrivateSoundServer server;
    const bool withMicrophone = !decoderOnly && server.start();
    if (!decoderOnly && !withMicrophone)
        std::printf("  (no private PulseAudio server: the microphone path is left out)\n");
    const Condition kClean{"clean", ""};
    const Condition kNoisy{"pink noise at 20 dB and a little reverb", "_noisy"};
    QFile dumpFile(dumpPath);
    if (!dumpPath.isEmpty() && !dumpFile.open(QIODevice::Append)) {
        std::printf("cannot write %s\n", qPrintable(dumpPath));
        return std::nullopt;
    }
    Dump dump{dumpPath.isEmpty() ? nullptr : &dumpFile, QString::fromUtf8(requestSet.name), QStringLiteral("clean")};
    std::vector<std::pair<Condition, Measured>> measured;
    if (clean) {
        std::printf("Clean:\n");
        measured.emplace_back(kClean, measure(recordings, decoderOnly, withMicrophone, dump));
    }
    if (noisy) {
        std::printf("\nIn a noisy room:\n");
        dump.condition = QStringLiteral("noisy");
        measured.emplace_back(kNoisy, measure(inNoisyRoom(recordings, requestSet.noiseSeed), decoderOnly, withMicrophone,
                                              dump));
    }
    for (const auto &[condition, m] : measured)
        report(condition, m, voices, decoderOnly, withMicrophone);

    // What each path sent at once, over both conditions.
    std::printf("\n== both conditions (%s set) ==\n", requestSet.name);
    const auto total = [&measured](const PathResults Measured::*member) {
        PathFigures sum;
        for (const auto &entry : measured) {
            const PathFigures &f = (entry.second.*member).all;
            sum.right += f.right;
            sum.rightSent += f.rightSent;
            sum.misheard += f.misheard;
            sum.misheardSent += f.misheardSent;
        }
        return sum;
    };
    const std::pair<const char *, const PathResults Measured::*> paths[] = {
        {"decoder", &Measured::alone}, {"file", &Measured::file}, {"mic", &Measured::microphone}};
    SetTotals totals;
    for (const auto &[name, member] : paths) {
        if ((decoderOnly && member != &Measured::alone) || (!withMicrophone && member == &Measured::microphone))
            continue;
        const PathFigures f = total(member);
        totals.paths.emplace_back(name, f);
        std::printf("%-8s word for word %d, sent at once %d = %.0f %% (goal: at least 50 %%); misheard %d, sent %d "
                    "(goal: 0)\n",
                    name, f.right, f.rightSent, f.rightSentPercent(), f.misheard, f.misheardSent);
        std::printf("FIGURE speech_%s_all_word_for_word_sent_percent %.0f goal: at least 50\n"
                    "FIGURE speech_%s_all_misheard_sent %d goal: 0\n",
                    name, f.rightSentPercent(), name, f.misheardSent);
    }
    return totals;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The requests (another file may be named, e.g. to tune on other
    // sentences); --fresh takes the fresh set (its own requests and voices;
    // tuned on since), --blind the blind set (likewise, not tuned on, but
    // read), --unseen the unseen set (likewise, never tuned on, but read),
    // --untouched the untouched set (likewise, never tuned on; its noisy
    // room has seeds of its own); --sealed the sealed set (likewise, never
    // tuned on, with seeds of its own); --apart, --held, --aside and
    // --withheld the apart, held, aside and withheld sets (likewise; the
    // withheld set beside the project's); --recheck MODELS decodes each
    // recording the recogniser alone heard again with each of MODELS
    // (general, requests alone; mixed: both, as the first time; phoneloop:
    // each word's acoustic score against a free phone loop's), for --dump;
    // --items N takes the first N requests (the brief run, with
    // TARNBOLT_BENCH_QUICK, takes 4 unless told); --decoder-only stops after the recogniser alone;
    // --every-voice speaks each request in every voice (nine times the
    // sessions) instead of one voice each, in turn; --clean or --noisy
    // measures that condition alone (both by default); --dump FILE adds
    // what the recogniser alone heard of each recording to FILE (Dump).
    QString path;
    bool decoderOnly = false;
    bool everyVoice = false;
    std::size_t chosen = 0; // in kRequestSets
    int items = bench::quickRun() ? 4 : 1000;
    bool clean = true;
    bool noisy = true;
    QString dumpPath;
    for (int i = 1; i < argc; ++i) {
        const auto named = std::find_if(std::begin(kRequestSets), std::end(kRequestSets), [&](const RequestSet &set) {
            return set.flag && qstrcmp(argv[i], set.flag) == 0;
        });
        if (named != std::end(kRequestSets)) {
            chosen = std::max(chosen, std::size_t(named - std::begin(kRequestSets)));
        } else if (qstrcmp(argv[i], "--decoder-only") == 0) {
            decoderOnly = true;
        } else if (qstrcmp(argv[i], "--every-voice") == 0) {
            everyVoice = true;
        } else if (qstrcmp(argv[i], "--items") == 0 && i + 1 < argc) {
            items = std::max(1, std::atoi(argv[++i]));
        } else if (qstrcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dumpPath = QString::fromLocal8Bit(argv[++i]);
        } else if (qstrcmp(argv[i], "--recheck") == 0 && i + 1 < argc) {
            for (const QString &model : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(',')))
                g_rechecks.append(model == QLatin1String("requests")    ? platform::SpeechDecoder::Recheck::Requests
                                  : model == QLatin1String("mixed")     ? platform::SpeechDecoder::Recheck::Mixed
                                  : model == QLatin1String("phoneloop") ? platform::SpeechDecoder::Recheck::PhoneLoop
                                                                         : platform::SpeechDecoder::Recheck::General);
        } else if (qstrcmp(argv[i], "--clean") == 0) {
            noisy = false;
        } else if (qstrcmp(argv[i], "--noisy") == 0) {
            clean = false;
        } else {
            path = QString::fromLocal8Bit(argv[i]);
        }
    }
    // The withheld set is measured beside the project's set (the rule's
    // tuning set), each as asked, and their totals printed side by side.
    std::vector<const RequestSet *> sets{&kRequestSets[chosen]};
    if (qstrcmp(kRequestSets[chosen].flag, "--withheld") == 0)
        sets.insert(sets.begin(), &kRequestSets[0]);
    Options options{path, decoderOnly, everyVoice, items, clean, noisy, dumpPath};
    std::vector<std::pair<const RequestSet *, SetTotals>> totals;
    for (const RequestSet *set : sets) {
        std::optional<SetTotals> measured = measureSet(*set, sets.size() > 1 ? QString() : options.path, options);
        if (!measured)
            return 1;
        totals.emplace_back(set, *measured);
    }
    if (totals.size() > 1) {
        std::printf("\n== both conditions, side by side ==\n");
        for (const auto &[set, t] : totals) {
            for (const auto &[name, f] : t.paths)
                std::printf("%-10s %-8s word for word %d, sent at once %d = %.0f %%; misheard %d, sent %d (goal: 0)\n",
                            set->name, name, f.right, f.rightSent, f.rightSentPercent(), f.misheard, f.misheardSent);
        }
        const auto &[tuning, tuned] = totals.front();
        const auto &[held, heldOut] = totals.back();
        for (std::size_t i = 0; i < heldOut.paths.size() && i < tuned.paths.size(); ++i) {
            const char *name = heldOut.paths[i].first;
            std::printf("FIGURE speech_%s_%s_word_for_word_sent_percent %.0f goal: at least the %s set's %.0f\n"
                        "FIGURE speech_%s_%s_misheard_sent %d goal: 0\n",
                        held->name, name, heldOut.paths[i].second.rightSentPercent(), tuning->name,
                        tuned.paths[i].second.rightSentPercent(), held->name, name,
                        heldOut.paths[i].second.misheardSent);
        }
    }
    return 0;
}
