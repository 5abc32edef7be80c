#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnbolt::platform {

// Sound as the speech recogniser takes it: 16 kHz, one channel, 16-bit.
using Samples = QList<qint16>;
inline constexpr int kSpeechSampleRate = 16000;

namespace audio {

// Resampling of one channel from `fromRate` to `toRate` through a low-pass
// filter (Kaiser-windowed sinc, polyphase): what lies above the lower rate's
// Nyquist frequency is stopped by about 80 dB instead of folding back, and
// the band below 7/8 of it passes at its level. Sound going in as a stream:
// push() each buffer as it comes (output follows the input by half the
// filter, about 3.5 ms), finish() once at the end for the rest.
class Resampler {
public:
    Resampler(int fromRate, int toRate);
    Samples push(const Samples &samples);
    Samples finish();

private:
    std::int64_t m_up = 0;     // output samples per `m_down` input samples; 0: no resampling
    std::int64_t m_down = 0;
    std::int64_t m_phases = 0; // rows of the table
    int m_half = 0;            // taps each side of an output sample
    std::vector<float> m_table;
    std::vector<float> m_buffer;    // input samples still reached
    std::int64_t m_bufferStart = 0; // input index of m_buffer's first sample
    std::int64_t m_received = 0;
    std::int64_t m_produced = 0;
};

// A whole recording resampled (see Resampler); as many samples out as the
// rates make of it.
Samples resample(const Samples &samples, int fromRate, int toRate);

// The sound of a RIFF WAVE file of 16-bit PCM, mixed down to one channel.
struct Wave {
    int sampleRate = 0;
    Samples samples;
};
std::optional<Wave> readWave(const QString &path);
std::optional<Wave> parseWave(const QByteArray &bytes);

// The loudness of a buffer from 0 to 1: its RMS level in dB, −50 dB and
// below giving 0 and −10 dB and above 1.
double loudness(const Samples &samples);

} // namespace audio

// The microphone.
class AudioInput {
public:
    // Keeps a capture running; dropping it stops the capture.
    class Capture {
    public:
        virtual ~Capture() = default;
    };

    virtual ~AudioInput() = default;

    // Whether there is a device to record from.
    virtual bool hasInput() = 0;
    // Starts recording: `onSamples` gets the sound on the main thread in
    // buffers of about 1024 frames, at 16 kHz in one channel whatever the
    // device records. Nothing when recording could not start.
    virtual std::unique_ptr<Capture> start(std::function<void(const Samples &)> onSamples) = 0;

    static AudioInput &shared();
    // The default device through Qt Multimedia; with TARNBOLT_AUDIO_INPUT_FILE
    // set, that WAVE file played as if spoken into the microphone.
    static std::unique_ptr<AudioInput> makeDefault();
};

// The system's default input device (PulseAudio through Qt Multimedia, in
// the microphone module, loaded on first use). Used on the main thread.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;
    bool hasInput() override;
    std::unique_ptr<Capture> start(std::function<void(const Samples &)> onSamples) override;

private:
    AudioInput *device();

    bool m_triedLoading = false;
    std::unique_ptr<AudioInput> m_device;
};

inline constexpr const char *kAudioModule = "audio";
// AudioInput *tarnbolt_audio_input(): the default device through Qt Multimedia.
inline constexpr const char *kAudioInputSymbol = "tarnbolt_audio_input";
using MakeAudioInput = AudioInput *();

// A WAVE file played at the pace of real time, then silence: for runs
// without a microphone.
class FileAudioInput final : public AudioInput {
public:
    explicit FileAudioInput(QString path);
    bool hasInput() override;
    std::unique_ptr<Capture> start(std::function<void(const Samples &)> onSamples) override;

private:
    QString m_path;
};

// For tests: the test hands out the sound.
class FakeAudioInput final : public AudioInput {
public:
    bool hasInput() override { return present; }
    std::unique_ptr<Capture> start(std::function<void(const Samples &)> onSamples) override;

    // Sends `samples` to the running capture, if any.
    void speak(const Samples &samples);
    bool isRecording() const;

    bool present = true;
    bool startFails = false;

private:
    struct State {
        std::function<void(const Samples &)> onSamples;
        bool live = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tarnbolt::platform
