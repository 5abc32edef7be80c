// The speech module: PocketSphinx's decoder behind SpeechDecoder.

#include "platform/speech/SpeechDecoder.h"

#include <memory>

#include <pocketsphinx.h>

namespace tarnbolt::platform {

namespace {

class PocketSphinxDecoder final : public SpeechDecoder {
public:
    bool init(const char *hmm, const char *lm, const char *dict)
    {
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm, "-lm", lm, "-dict", dict, "-logfn", "/dev/null",
                               nullptr);
        if (!m_config)
            return false;
        m_decoder = ps_init(m_config);
        return m_decoder != nullptr;
    }

    ~PocketSphinxDecoder() override
    {
        if (m_decoder)
            ps_free(m_decoder);
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    bool startUtterance() override { return ps_start_utt(m_decoder) == 0; }
    void process(const qint16 *samples, std::size_t count) override
    {
        ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
    }
    void endUtterance() override { ps_end_utt(m_decoder); }
    QString hypothesis() override
    {
        int32 score = 0;
        const char *text = ps_get_hyp(m_decoder, &score);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }

private:
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
};

} // namespace

} // namespace tarnbolt::platform

extern "C" Q_DECL_EXPORT tarnbolt::platform::SpeechDecoder *tarnbolt_speech_decoder(const char *hmm, const char *lm,
                                                                                     const char *dict)
{
    auto decoder = std::make_unique<tarnbolt::platform::PocketSphinxDecoder>();
    if (!decoder->init(hmm, lm, dict))
        return nullptr;
    return decoder.release();
}
