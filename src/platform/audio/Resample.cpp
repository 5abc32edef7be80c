#include "platform/audio/AudioInput.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

// Compiled into the platform library and into the microphone module, which
// resamples what the device records.
namespace tarnbolt::platform::audio {

namespace {

// The filter passes up to 15/16 of the lower Nyquist frequency less one
// sixteenth (7 kHz of 8 kHz for speech) and stops everything from the lower
// Nyquist frequency on by about 80 dB, so nothing above 8 kHz folds back into
// the 16 kHz band.
constexpr double kPassEdge = 14.0 / 16.0;
constexpr double kStopAttenuationDb = 80;
// Rates with many phases (odd ratios) share 1024 phases, rounding the
// position to 1/1024 of an input sample.
constexpr std::int64_t kMaximumPhases = 1024;

double besselI0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

} // namespace

Resampler::Resampler(int fromRate, int toRate)
{
    if (fromRate <= 0 || toRate <= 0 || fromRate == toRate)
        return;
    const int common = std::gcd(fromRate, toRate);
    m_up = toRate / common;
    m_down = fromRate / common;
    m_phases = std::min<std::int64_t>(m_up, kMaximumPhases);

    // Kaiser-windowed sinc, in units of input samples.
    const double nyquist = 0.5 * std::min(fromRate, toRate) / fromRate; // cycles per input sample
    const double passEdge = nyquist * kPassEdge;
    const double cutoff = 0.5 * (passEdge + nyquist);
    const double transition = nyquist - passEdge;
    const double beta = 0.1102 * (kStopAttenuationDb - 8.7);
    const auto length = int(std::ceil((kStopAttenuationDb - 7.95) / (14.36 * transition))) + 1;
    m_half = std::max(2, (length + 1) / 2);
    const int taps = 2 * m_half;
    m_table.assign(std::size_t(m_phases * taps), 0.0f);
    for (std::int64_t phase = 0; phase < m_phases; ++phase) {
        const double frac = double(phase) / double(m_phases);
        float *row = m_table.data() + phase * taps;
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            const double x = double(j - m_half + 1) - frac;
            const double arg = 2 * cutoff * x;
            const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
            const double r = x / double(m_half);
            const double window = std::abs(r) >= 1 ? 0.0 : besselI0(beta * std::sqrt(1 - r * r)) / besselI0(beta);
            const double value = 2 * cutoff * sinc * window;
            row[j] = float(value);
            sum += value;
        }
        // Each phase passes a steady level unchanged.
        for (int j = 0; j < taps; ++j)
            row[j] = float(row[j] / sum);
    }
    // The first output sample lies on the first input sample: the taps
    // before it see silence.
    m_buffer.assign(std::size_t(m_half - 1), 0.0f);
    m_bufferStart = -(m_half - 1);
}

Samples Resampler::push(const Samples &samples)
{
    if (m_up == 0)
        return samples;
    for (const qint16 sample : samples)
        m_buffer.push_back(float(sample));
    m_received += samples.size();
    const int taps = 2 * m_half;
    const std::int64_t bufferEnd = m_bufferStart + std::int64_t(m_buffer.size());
    Samples out;
    for (;;) {
        const std::int64_t position = m_produced * m_down;
        std::int64_t center = position / m_up;
        std::int64_t phase = ((position % m_up) * m_phases + m_up / 2) / m_up;
        if (phase == m_phases) {
            phase = 0;
            ++center;
        }
        if (center + m_half >= bufferEnd) // the last tap reaches center + m_half
            break;
        const float *x = m_buffer.data() + (center - m_half + 1 - m_bufferStart);
        const float *h = m_table.data() + phase * taps;
        float sum = 0;
        for (int j = 0; j < taps; ++j)
            sum += x[j] * h[j];
        out.append(qint16(std::clamp(std::lround(sum), -32768L, 32767L)));
        ++m_produced;
    }
    // Keep only what later output samples still reach.
    const std::int64_t nextCenter = m_produced * m_down / m_up;
    const std::int64_t keepFrom = std::min(nextCenter - m_half + 1, bufferEnd);
    if (keepFrom > m_bufferStart) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + (keepFrom - m_bufferStart));
        m_bufferStart = keepFrom;
    }
    return out;
}

Samples Resampler::finish()
{
    if (m_up == 0)
        return {};
    // Everything the input accounts for: the filter's tail is silence.
    const std::int64_t wanted = m_received * m_up / m_down;
    Samples out = push(Samples(m_half, 0));
    out.resize(std::max<qsizetype>(0, qsizetype(wanted - (m_produced - out.size()))));
    return out;
}

Samples resample(const Samples &samples, int fromRate, int toRate)
{
    if (fromRate == toRate || samples.isEmpty() || fromRate <= 0 || toRate <= 0)
        return samples;
    Resampler resampler(fromRate, toRate);
    Samples out = resampler.push(samples);
    out += resampler.finish();
    return out;
}

} // namespace tarnbolt::platform::audio
