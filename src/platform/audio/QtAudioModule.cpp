// The microphone module: the default input device through Qt Multimedia
// (PulseAudio) behind AudioInput.

#include "platform/audio/AudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>

namespace tarnbolt::platform {

namespace {

constexpr qsizetype kBufferFrames = 1024;

// The device records at its own rate and the sound is brought to 16 kHz
// here: asked for 16 kHz, PulseAudio converts with its default resampler
// (speex at quality 1), whose filter takes 4 dB off at 6.6 kHz and 8 dB at
// 7 kHz, where the recogniser still listens (its bands reach 6.8 kHz) and
// where, in a room with a hiss that falls with frequency, the hissing
// consonants stand clearest above the noise (in such a room, sound with
// nothing above 7 kHz and less from 6.1 kHz on gave 2.3 more words in a
// hundred wrong). One channel is asked
// for (the server mixes them down without resampling); 16-bit samples.
QAudioFormat captureFormat(const QAudioDevice &device)
{
    QAudioFormat format = device.preferredFormat();
    if (format.sampleRate() < kSpeechSampleRate)
        format.setSampleRate(kSpeechSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(format))
        return format;
    format.setSampleRate(kSpeechSampleRate);
    if (device.isFormatSupported(format))
        return format;
    format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Reads the device's sound as it comes and hands it on converted.
class QtCapture final : public AudioInput::Capture {
public:
    QtCapture(const QAudioDevice &device, std::function<void(const Samples &)> onSamples)
        : m_onSamples(std::move(onSamples))
    {
        m_format = captureFormat(device);
        const QAudioFormat &format = m_format;
        m_resampler = std::make_unique<audio::Resampler>(format.sampleRate(), kSpeechSampleRate);
        m_source = std::make_unique<QAudioSource>(device, format);
        m_source->setBufferSize(int(kBufferFrames * format.bytesPerFrame() * 4));
    }

    bool start()
    {
        m_device = m_source->start();
        if (!m_device || m_source->error() != QAudio::NoError)
            return false;
        QObject::connect(m_device, &QIODevice::readyRead, m_device, [this] { read(); });
        return true;
    }

    ~QtCapture() override
    {
        if (m_source)
            m_source->stop();
    }

private:
    void read()
    {
        const QByteArray bytes = m_device->readAll();
        const int channels = std::max(1, m_format.channelCount());
        const qsizetype frames = bytes.size() / (2 * channels);
        Samples mono;
        mono.reserve(frames);
        const auto *data = reinterpret_cast<const qint16 *>(bytes.constData());
        for (qsizetype frame = 0; frame < frames; ++frame) {
            int sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += data[frame * channels + c];
            mono.append(qint16(sum / channels));
        }
        m_pending += m_resampler->push(mono);
        while (m_pending.size() >= kBufferFrames) {
            m_onSamples(m_pending.first(kBufferFrames));
            m_pending.remove(0, kBufferFrames);
        }
    }

    std::function<void(const Samples &)> m_onSamples;
    QAudioFormat m_format;
    std::unique_ptr<audio::Resampler> m_resampler;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
    Samples m_pending;
};

class QtMultimediaInput final : public AudioInput {
public:
    bool hasInput() override
    {
        return !QMediaDevices::defaultAudioInput().isNull();
    }

    std::unique_ptr<Capture> start(std::function<void(const Samples &)> onSamples) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return nullptr;
        auto capture = std::make_unique<QtCapture>(device, std::move(onSamples));
        if (!capture->start())
            return nullptr;
        return capture;
    }
};

} // namespace

} // namespace tarnbolt::platform

extern "C" Q_DECL_EXPORT tarnbolt::platform::AudioInput *tarnbolt_audio_input()
{
    return new tarnbolt::platform::QtMultimediaInput();
}
