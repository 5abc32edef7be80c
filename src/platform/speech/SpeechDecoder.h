#pragma once

#include <QString>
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
};

inline constexpr const char *kSpeechModule = "speech";
// SpeechDecoder *tarnbolt_speech_decoder(const char *hmm, const char *lm,
// const char *dict): a decoder of the acoustic model folder `hmm`, the
// language model `lm` and the dictionary `dict`; null when they cannot be
// loaded.
inline constexpr const char *kSpeechDecoderSymbol = "tarnbolt_speech_decoder";
using MakeSpeechDecoder = SpeechDecoder *(const char *hmm, const char *lm, const char *dict);

} // namespace tarnbolt::platform
