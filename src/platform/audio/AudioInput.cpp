#include "platform/audio/AudioInput.h"

#include "util/Shared.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tarnbolt::platform {

namespace audio {

Samples resample(const Samples &samples, int fromRate, int toRate)
{
    if (fromRate == toRate || samples.isEmpty() || fromRate <= 0 || toRate <= 0)
        return samples;
    const auto count = qsizetype(double(samples.size()) * toRate / fromRate);
    Samples out;
    out.reserve(count);
    const double step = double(fromRate) / toRate;
    for (qsizetype i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const auto left = qsizetype(at);
        const qsizetype right = std::min(left + 1, samples.size() - 1);
        const double t = at - double(left);
        out.append(qint16(std::lround(samples[left] * (1 - t) + samples[right] * t)));
    }
    return out;
}

std::optional<Wave> parseWave(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        auto size = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at + 4));
        const qsizetype body = at + 8;
        // espeak-ng writes its data chunk with a size of its own guessing when
        // it writes to a pipe; the rest of the file is the data then.
        if (size < 0 || body + size > bytes.size() || (id == "data" && size == 0x7ffff000))
            size = bytes.size() - body;
        if (id == "fmt " && size >= 16) {
            const char *f = bytes.constData() + body;
            if (qFromLittleEndian<quint16>(f) != 1)
                return std::nullopt; // only plain PCM
            channels = qFromLittleEndian<quint16>(f + 2);
            rate = int(qFromLittleEndian<quint32>(f + 4));
            bits = qFromLittleEndian<quint16>(f + 14);
        } else if (id == "data") {
            if (bits != 16 || channels <= 0 || rate <= 0)
                return std::nullopt;
            Wave wave;
            wave.sampleRate = rate;
            const qsizetype frames = size / (2 * channels);
            wave.samples.reserve(frames);
            const char *d = bytes.constData() + body;
            for (qsizetype frame = 0; frame < frames; ++frame) {
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += qFromLittleEndian<qint16>(d + 2 * (frame * channels + c));
                wave.samples.append(qint16(sum / channels));
            }
            return wave;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<Wave> readWave(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseWave(file.readAll());
}

double loudness(const Samples &samples)
{
    if (samples.isEmpty())
        return 0;
    double sum = 0;
    for (const qint16 sample : samples) {
        const double x = sample / 32768.0;
        sum += x * x;
    }
    const double rms = std::sqrt(sum / double(samples.size()));
    const double db = 20 * std::log10(std::max(rms, 0.00001));
    return std::clamp((db + 50) / 40, 0.0, 1.0);
}

} // namespace audio

AudioInput &AudioInput::shared()
{
    return Shared<AudioInput>::get();
}

std::unique_ptr<AudioInput> AudioInput::makeDefault()
{
    const QString file = qEnvironmentVariable("TARNBOLT_AUDIO_INPUT_FILE");
    if (!file.isEmpty())
        return std::make_unique<FileAudioInput>(file);
    return std::make_unique<QtAudioInput>();
}

namespace {

constexpr qsizetype kBufferFrames = 1024;

// Reads the device's sound as it comes and hands it on converted.
class QtCapture final : public AudioInput::Capture {
public:
    QtCapture(const QAudioDevice &device, std::function<void(const Samples &)> onSamples)
        : m_onSamples(std::move(onSamples))
    {
        QAudioFormat format;
        format.setSampleRate(kSpeechSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            format = device.preferredFormat();
            format.setSampleFormat(QAudioFormat::Int16);
        }
        m_format = format;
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
        m_pending += audio::resample(mono, m_format.sampleRate(), kSpeechSampleRate);
        while (m_pending.size() >= kBufferFrames) {
            m_onSamples(m_pending.first(kBufferFrames));
            m_pending.remove(0, kBufferFrames);
        }
    }

    std::function<void(const Samples &)> m_onSamples;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
    Samples m_pending;
};

class FileCapture final : public AudioInput::Capture {
public:
    FileCapture(Samples samples, std::function<void(const Samples &)> onSamples)
        : m_samples(std::move(samples))
        , m_onSamples(std::move(onSamples))
    {
        m_timer.setInterval(int(kBufferFrames * 1000 / kSpeechSampleRate));
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start();
    }

private:
    void tick()
    {
        Samples buffer = m_samples.mid(m_at, kBufferFrames);
        m_at += buffer.size();
        buffer.resize(kBufferFrames, 0);
        m_onSamples(buffer);
    }

    Samples m_samples;
    qsizetype m_at = 0;
    std::function<void(const Samples &)> m_onSamples;
    QTimer m_timer;
};

class FakeCapture final : public AudioInput::Capture {
public:
    explicit FakeCapture(std::function<void()> onEnd)
        : m_onEnd(std::move(onEnd))
    {
    }
    ~FakeCapture() override { m_onEnd(); }

private:
    std::function<void()> m_onEnd;
};

} // namespace

bool QtAudioInput::hasInput()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

std::unique_ptr<AudioInput::Capture> QtAudioInput::start(std::function<void(const Samples &)> onSamples)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return nullptr;
    auto capture = std::make_unique<QtCapture>(device, std::move(onSamples));
    if (!capture->start())
        return nullptr;
    return capture;
}

FileAudioInput::FileAudioInput(QString path)
    : m_path(std::move(path))
{
}

bool FileAudioInput::hasInput()
{
    return QFile::exists(m_path);
}

std::unique_ptr<AudioInput::Capture> FileAudioInput::start(std::function<void(const Samples &)> onSamples)
{
    const std::optional<audio::Wave> wave = audio::readWave(m_path);
    if (!wave)
        return nullptr;
    return std::make_unique<FileCapture>(audio::resample(wave->samples, wave->sampleRate, kSpeechSampleRate),
                                         std::move(onSamples));
}

std::unique_ptr<AudioInput::Capture> FakeAudioInput::start(std::function<void(const Samples &)> onSamples)
{
    if (startFails || !present)
        return nullptr;
    auto state = std::make_shared<State>(State{std::move(onSamples), true});
    m_state = state;
    return std::make_unique<FakeCapture>([state] { state->live = false; });
}

void FakeAudioInput::speak(const Samples &samples)
{
    if (m_state && m_state->live)
        m_state->onSamples(samples);
}

bool FakeAudioInput::isRecording() const
{
    return m_state && m_state->live;
}

} // namespace tarnbolt::platform
