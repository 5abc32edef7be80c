#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>

namespace tarnbolt::platform {

// A PocketSphinx decoder with a model loaded, as the speech module
// (libtarnbolt-speech.so, loaded on first use) makes it. One thread uses it.
class SpeechDecoder {
public:
    virtual ~SpeechDecoder() = default;

    virtual bool startUtterance() = 0;
    // Sound of the utterance: 16 kHz, one channel.
    virtual void process(const qint16 *samples, std::size_t count) = 0;
    virtual void endUtterance() = 0;
    // The best guess so far, spaces simplified.
    virtual QString hypothesis() = 0;
    // One word of an ended utterance's best guess: its posterior probability
    // in the lattice of everything the decoder weighed (0 to 1), and whether
    // it is a word of the requests model or a hint (without a requests
    // model, any word the dictionary knows is expected).
    struct Word {
        QString text;
        double posterior = 0;
        bool expected = false;
    };
    // The words of the best guess after endUtterance, fillers left out.
    virtual QList<Word> words() = 0;
    // Words likely to be said in the next utterances (the names of running
    // applications and of the user's shortcuts), in lower case: those the
    // pronunciation dictionary knows get a share of the language model's
    // probability; the others are left out. Called between utterances; the
    // same words again cost nothing.
    virtual void setHints(const QStringList &words) = 0;
};

inline constexpr const char *kSpeechModule = "speech";
// SpeechDecoder *tarnbolt_speech_decoder(const char *hmm, const char *lm,
// const char *dict, const char *requestsLm, const char *cutDict): a decoder
// of the acoustic model folder `hmm`, the general language model `lm` and the
// dictionary `dict`; with `requestsLm` (the model of assistant requests built
// with the program; null, empty or missing: none) the two language models are
// mixed; with `cutDict` (the dictionary cut to the words worth searching,
// built with it) the decoder knows only those words, and hint words are
// looked up in `dict`. Null when they cannot be loaded.
inline constexpr const char *kSpeechDecoderSymbol = "tarnbolt_speech_decoder";
using MakeSpeechDecoder = SpeechDecoder *(const char *hmm, const char *lm, const char *dict, const char *requestsLm,
                                          const char *cutDict);

// The language model of assistant requests and the cut dictionary, built
// with the program beside the speech module (TARNBOLT_SPEECH_REQUESTS_LM
// overrides where the model is; the dictionary is beside it).
inline constexpr const char *kRequestsModelFile = "tarnbolt-requests.lm.bin";
inline constexpr const char *kCutDictionaryFile = "tarnbolt-requests.dict";

} // namespace tarnbolt::platform
