/*
 * Reads 16-bit WAVE data into mono samples, measures loudness and offers audio input from a device
 * module, a file or a fake. makeDefault() picks the file when an environment variable names one,
 * else the device. start() gives a Capture, or null when it cannot begin; for the file and the
 * fake, destroying that object is what ends the recording.
 */
#include "platform/audio/AudioInput.h"

#include "platform/modules/LoadableModule.h"
#include "util/Shared.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tarnbolt::platform {

namespace audio {

// Walks the chunks and skips those it does not know. The format chunk must come before the data
// chunk, whose bytes cannot be read without it; otherwise the result is none.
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
        // Where qsizetype has 32 bits, a size of 2 GiB or more turns negative; the check below
        // then takes the rest of the file.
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
            // The division drops an incomplete last frame: 10 bytes of stereo give 2 frames, and 2
            // bytes are left over.
            const qsizetype frames = size / (2 * channels);
            wave.samples.reserve(frames);
            const char *d = bytes.constData() + body;
            for (qsizetype frame = 0; frame < frames; ++frame) {
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += qFromLittleEndian<qint16>(d + 2 * (frame * channels + c));
                // The channels are averaged, so 1000 and -3000 give -1000. The mean always fits 16
                // bits, and the sum fits an int even with 65535 channels at full scale.
                wave.samples.append(qint16(sum / channels));
            }
            return wave;
        }
        // Chunks start at even offsets, so an odd size is followed by a padding byte: a body of 5
        // bytes at 20 puts the next chunk at 26.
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
    // The floor of 0.00001 (-100 dB) keeps digital silence away from the logarithm of zero.
    const double db = 20 * std::log10(std::max(rms, 0.00001));
    // Maps -50 dB and below to 0 and -10 dB and above to 1. An rms of 0.1 is -20 dB and gives
    // 0.75.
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
    // The path is not checked here; a missing file shows later, as hasInput() false and start()
    // null.
    if (!file.isEmpty())
        return std::make_unique<FileAudioInput>(file);
    return std::make_unique<QtAudioInput>();
}

namespace {

constexpr qsizetype kBufferFrames = 1024;

class FileCapture final : public AudioInput::Capture {
public:
    FileCapture(Samples samples, std::function<void(const Samples &)> onSamples)
        : m_samples(std::move(samples))
        , m_onSamples(std::move(onSamples))
    {
        // One buffer per interval keeps about the pace of real time: a rate of 16000 would make it
        // 64 ms. The timer needs a running event loop in the thread that creates the capture.
        m_timer.setInterval(int(kBufferFrames * 1000 / kSpeechSampleRate));
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start();
    }

private:
    // Buffers always have the full length. 2500 samples give two full buffers, then 452 samples
    // with 572 zeros, and after that silence for as long as the capture lives, as a quiet
    // microphone would.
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

QtAudioInput::QtAudioInput() = default;
QtAudioInput::~QtAudioInput() = default;

AudioInput *QtAudioInput::device()
{
    if (!m_triedLoading) {
        // Set before the attempt, so a module that fails to load is not tried again; the device
        // then stays null, and this input reports none.
        m_triedLoading = true;
        if (MakeAudioInput *make = moduleFunction<MakeAudioInput>(kAudioModule, kAudioInputSymbol))
            m_device.reset(make());
    }
    return m_device.get();
}

bool QtAudioInput::hasInput()
{
    AudioInput *input = device();
    return input && input->hasInput();
}

std::unique_ptr<AudioInput::Capture> QtAudioInput::start(std::function<void(const Samples &)> onSamples)
{
    AudioInput *input = device();
    return input ? input->start(std::move(onSamples)) : nullptr;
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
    // The file is read and resampled whole at each start, so each capture begins at its first
    // sample.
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
    // The state is shared with the capture, which may therefore outlive this object. A new start
    // puts a new state in place, and the end of an older capture marks only its own.
    auto state = std::make_shared<State>(State{std::move(onSamples), true});
    m_state = state;
    return std::make_unique<FakeCapture>([state] { state->live = false; });
}

// Calls the receiver directly, before returning. Samples are dropped when no capture was started
// or the latest one has ended.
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
