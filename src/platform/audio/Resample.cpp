#include "platform/audio/AudioInput.h"

#include <algorithm>
#include <cmath>

// Compiled into the platform library and into the microphone module, which
// resamples what the device records.
namespace tarnbolt::platform::audio {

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

} // namespace tarnbolt::platform::audio
