#pragma once

#include "platform/audio/AudioInput.h"
#include "platform/speech/SpeechDecoder.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarnbolt::platform {

// One session's live transcription: sound goes in as it is recorded, the
// whole text heard so far comes out on the main thread as it grows.
class Transcription : public QObject {
    Q_OBJECT
public:
    ~Transcription() override = default;

    // Gets the whole current text; set once, right after the transcription is made.
    std::function<void(const QString &)> onText;

    // Feeds sound (16 kHz mono); returns at once, the work is done elsewhere.
    virtual void append(const Samples &samples) = 0;
    // No more sound: returns once the final text has been reported.
    virtual QCoro::Task<> finish() = 0;
    // Stops at once; no final text is promised.
    virtual void cancel() = 0;

    // Set by finish: whether the recogniser is sure of the final text
    // (isSure). A transcript it is not sure of is for the user to read
    // before it is sent.
    bool sure = false;
    // Set by finish with `sure`: what it was judged on (none from a fake).
    QList<SpeechDecoder::Word> words;
    double pathPosterior = 0;
    // Set by finish with `sure`: the same sound decoded again, one text for
    // each model the recogniser was asked to recheck with (none by default).
    QStringList rechecked;
};

// The recogniser is sure of an utterance's words when they are worded as a
// request (isWordedAsRequest: a verb in its base form, a question word or an
// auxiliary first, nouns and verbs agreeing; it turns away "copied this page
// into my notes" for "copy this page…" and "tell me when the downloads is
// finished", sound-alikes the recogniser is sure of), no sound was heard
// without words (a filler word, "[SPEECH]" or "[NOISE]"), no word comes twice
// in a row (noise heard as "fills the the"), at least one word is a word of
// the requests model or a hint other than the short common words ("the",
// "a", "to", "my", …: kShortCommonWords), and the utterance as a whole and
// each word are likely enough:
//  - the best path holds at least kSurePathPosterior of the lattice's
//    probability (SpeechDecoder::pathPosterior), and the geometric mean of
//    its words' posteriors is at least kSureMeanPosterior;
//  - each word's posterior is at least kSurePosterior, whether a word of
//    requests, a hint or another word the dictionary knows ("tax",
//    "calculator"); a short common word of requests kSureShortWordPosterior,
//    as the lattice nearly always holds a rival for them ("a" for "the",
//    "and" for "in") that takes a share even when they are said plainly; and
//    kSureShortWordPosteriorOnAStrongPath when the best path holds at least
//    kStrongPathPosterior, as a request said plainly does.
// PocketSphinx's best guess for speech it hears badly is usually a string
// of short common words (a whole request heard as "the"), a lone sound
// ("ah"), a few sure words with the rest taken for silence, or a request
// with one or two words swapped for sound-alikes ("find my text documents",
// "open to pictures folder"). The wording turns away the sound-alikes no
// one says as a request; the others ("open the terminal window" for "open a
// terminal window", "how much space is left on my desk") are worded as well
// as what was said and only the bar of 0.97 on each word holds them back.
// The bars were chosen with the wording on 1,027 recordings of the speech
// benchmark's project, fresh, unseen, apart and aside sets (their first
// requests in every voice, most of them clean; the recogniser alone) as the
// most transcripts heard word for word sent at once with no misheard one
// sent: 46 of 307 (15 %; the project's set 18 of 91), where the bars before
// (0.72, 0.5, 0.2) sent 103 and 14 misheard with the wording, 24 without
// it. Little margin: 0.96 on each word, or 0.3 on the short words, sends one
// misheard. Then checked once on the withheld set (docs/figures.md). Before
// this, no bars on these posteriors sent any with none misheard on every
// request of the seven sets then (bench/speech-sure-rules.py on speech_bench
// --dump); nor did asking a second decode of the same sound, with the
// general or the requests model alone, to hear the same words: the misheard
// transcripts the recogniser is sure of are often heard alike by one of
// them ("desk" for "disk", "text" for "tax"), and the right ones often are
// not (bench/speech-agree-rules.py on speech_bench --recheck;
// docs/figures.md). Nor does each word's acoustic score against a free phone
// loop's over the same frames (SpeechDecoder::againstPhoneLoop): those
// confusions are backed by the sound as well as right words are, and the
// voice moves the score more than the word does (speech-agree-rules.py
// --phone-loop).
inline constexpr double kSurePosterior = 0.97;
inline constexpr double kSureShortWordPosterior = 0.4;
inline constexpr double kSureShortWordPosteriorOnAStrongPath = 0.1;
inline constexpr double kSureMeanPosterior = 0.8;
inline constexpr double kSurePathPosterior = 0.03;
inline constexpr double kStrongPathPosterior = 0.1;
extern const QStringList kShortCommonWords;
bool isSure(const QList<SpeechDecoder::Word> &words, double pathPosterior);

// Makes transcriptions.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    // A running transcription, or nothing when speech cannot be recognised
    // here (no model installed). `hints` are words likely to be said.
    virtual QCoro::Task<std::unique_ptr<Transcription>> make(QStringList hints) = 0;

    static SpeechRecognizer &shared();
    static std::unique_ptr<SpeechRecognizer> makeDefault();
};

// PocketSphinx with the US English model Debian ships
// (TARNBOLT_SPEECH_MODEL_DIR overrides where it is), its general language
// model mixed with the model of assistant requests built with the program
// (requestsModelPath; without it the general model alone). The decoder is
// loaded once, on first use, and runs on a thread of its own. The hints'
// words that the dictionary knows are made likelier.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    static constexpr const char *kDefaultModelDir = "/usr/share/pocketsphinx/model/en-us";
    static QString modelDir();
    // TARNBOLT_SPEECH_REQUESTS_LM, else beside the speech module (installed:
    // in the program's data folder).
    static QString requestsModelPath();
    // The words of hint phrases, lower case, each once.
    static QStringList hintWords(const QStringList &hints);

    PocketSphinxRecognizer();
    ~PocketSphinxRecognizer() override;
    QCoro::Task<std::unique_ptr<Transcription>> make(QStringList hints) override;
    // Each ended utterance is decoded again with each of `models` alone
    // (Transcription::rechecked), for measuring; set before the first make.
    // PhoneLoop instead scores each of Transcription::words against a free
    // phone loop (SpeechDecoder::againstPhoneLoop; the decoder is then made
    // to score every state of the acoustic model in every frame).
    void setRechecks(QList<SpeechDecoder::Recheck> models);

    struct Engine;

private:
    std::shared_ptr<Engine> m_engine;
};

// For tests: transcriptions whose texts the test sends.
class FakeTranscription final : public Transcription {
    Q_OBJECT
public:
    void append(const Samples &samples) override
    {
        received += samples.size();
        sound += samples;
    }
    QCoro::Task<> finish() override;
    void cancel() override { cancelled = true; }

    // Reports `text` as the whole text so far.
    void hear(const QString &text);

    qsizetype received = 0;
    Samples sound; // all it received
    bool finished = false;
    bool finalSure = true; // what finish sets `sure` to
    bool cancelled = false;
    QString finalText; // reported by finish when not empty
};

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    QCoro::Task<std::unique_ptr<Transcription>> make(QStringList hints) override;

    bool available = true;
    int makingTakesMs = 0; // how long make() takes, on the event loop
    QStringList lastHints;
    QString finalText; // given to each transcription made
    bool finalSure = true; // likewise
    FakeTranscription *current = nullptr; // the latest one made; owned by its session
};

} // namespace tarnbolt::platform
