#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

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
        bool filler = false; // noise or speech heard without words ("[NOISE]", "[SPEECH]"); never expected
        // Set by againstPhoneLoop: the word's acoustic score less a free
        // loop of context-independent phones' over the same frames, per
        // frame (natural log; a word the sound backs well often scores
        // over 0, as the loop's phones are coarser than the words'); NaN
        // when not measured. Its frames, 10 ms each, set by words().
        double phoneLoop = std::nan("");
        int frames = 0;
    };
    // The words of the best guess after endUtterance, silences left out;
    // a silence that holds sound (at least 150 ms within 30 dB of the
    // utterance's loudest) is a filler "[SPEECH]" with no probability.
    virtual QList<Word> words() = 0;
    // The posterior probability of the best guess as a whole after words():
    // the share of the lattice's probability on its best path (one
    // alignment of one pronunciation each, so a plainly said request of
    // four words gets about 0.15 to 0.3, a doubtful one under 0.01).
    virtual double pathPosterior() = 0;
    // Words likely to be said in the next utterances (the names of running
    // applications and of the user's shortcuts), in lower case: those the
    // pronunciation dictionary knows get a share of the language model's
    // probability; the others are left out. Called between utterances; the
    // same words again cost nothing.
    virtual void setHints(const QStringList &words) = 0;
    // The ended utterance's sound decoded once more with one language model
    // alone, or with the same models (Mixed: the front end starts from the
    // cepstral mean this utterance left), after words() and pathPosterior()
    // (which then tell of this decode no more): a second opinion on the
    // words. Its best guess, spaces simplified; empty when there was no
    // sound (kept only after keepSound(true)) or no such model.
    // PhoneLoop: not a transcript, againstPhoneLoop.
    enum class Recheck { General, Requests, Mixed, PhoneLoop };
    virtual QString decodeAgain(Recheck model) = 0;
    // The ended utterance's sound decoded once more with a free loop of
    // phones (no words, no language model), from the cepstral mean the
    // utterance started with, after words(): sets each of `words` (as
    // words() gave them) its acoustic score against the loop's over the
    // same frames (Word::phoneLoop; NaN for a silence that held sound, and
    // for all when no sound was kept). Each search scores a frame against
    // the best state it weighed there, so the two compare only on a
    // decoder made with allSenones.
    virtual void againstPhoneLoop(QList<Word> &words) = 0;
    // Whether each utterance's sound is kept for decodeAgain (off: the
    // program decodes once, only measurements decode again).
    virtual void keepSound(bool keep) = 0;
};

// An utterance's sound energy in the decoder's 10 ms frames (at 16 kHz), to
// tell a stretch the decoder took for silence that holds sound.
class FrameLevels {
public:
    static constexpr int kFrameSamples = 160;

    void clear()
    {
        m_energies.clear();
        m_energy = 0;
        m_fill = 0;
        m_peak = 0;
    }

    void add(const qint16 *samples, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            m_energy += double(samples[i]) * samples[i];
            if (++m_fill == kFrameSamples) {
                m_energies.push_back(m_energy);
                m_peak = std::max(m_peak, m_energy);
                m_energy = 0;
                m_fill = 0;
            }
        }
    }

    // How many of the frames `first` to `last` (from the utterance's start)
    // are within `belowPeakDb` of its loudest frame so far and at least
    // `aboveNoiseDb` over its noise: the level a tenth of its frames that
    // are not digital silence are quieter than (in a quiet room next to
    // nothing, in a noisy one the noise that fills its pauses; a device
    // sends digital silence before it starts and the session's end pads
    // with it, and it tells nothing of the room).
    int loudFrames(int first, int last, double belowPeakDb, double aboveNoiseDb = 0) const
    {
        if (m_peak <= 0)
            return 0;
        double floor = m_peak * std::pow(10.0, -belowPeakDb / 10);
        std::vector<double> heard;
        if (aboveNoiseDb > 0)
            std::copy_if(m_energies.begin(), m_energies.end(), std::back_inserter(heard),
                         [](double energy) { return energy > kFrameSamples; });
        if (!heard.empty()) {
            const auto tenth = heard.begin() + std::ptrdiff_t(heard.size() / 10);
            std::nth_element(heard.begin(), tenth, heard.end());
            floor = std::max(floor, *tenth * std::pow(10.0, aboveNoiseDb / 10));
        }
        int loud = 0;
        for (int frame = std::max(0, first); frame <= last && std::size_t(frame) < m_energies.size(); ++frame)
            loud += m_energies[std::size_t(frame)] >= floor ? 1 : 0;
        return loud;
    }

private:
    std::vector<double> m_energies;
    double m_energy = 0;
    int m_fill = 0;
    double m_peak = 0;
};

inline constexpr const char *kSpeechModule = "speech";
// SpeechDecoder *tarnbolt_speech_decoder(const char *hmm, const char *lm,
// const char *dict, const char *requestsLm, const char *cutDict, bool
// allSenones): a decoder
// of the acoustic model folder `hmm`, the general language model `lm` and the
// dictionary `dict`; with `requestsLm` (the model of assistant requests built
// with the program; null, empty or missing: none) the two language models are
// mixed; with `cutDict` (the dictionary cut to the words worth searching,
// built with it) the decoder knows only those words, and hint words are
// looked up in `dict`; with `allSenones` it scores every state of the
// acoustic model in every frame, not only those the search holds, so that
// scores of different searches over the same frames compare
// (againstPhoneLoop). Null when they cannot be loaded.
inline constexpr const char *kSpeechDecoderSymbol = "tarnbolt_speech_decoder";
using MakeSpeechDecoder = SpeechDecoder *(const char *hmm, const char *lm, const char *dict, const char *requestsLm,
                                          const char *cutDict, bool allSenones);

// The language model of assistant requests and the cut dictionary, built
// with the program beside the speech module (TARNBOLT_SPEECH_REQUESTS_LM
// overrides where the model is; the dictionary is beside it).
inline constexpr const char *kRequestsModelFile = "tarnbolt-requests.lm.bin";
inline constexpr const char *kCutDictionaryFile = "tarnbolt-requests.dict";

} // namespace tarnbolt::platform
