#include "ClickScore.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane::sound {

namespace {

    constexpr double pi = 3.14159265358979323846;
    constexpr double cutOff = 4000.0; // Hz
    constexpr double peakSeconds = 0.002; // either side of the seam
    constexpr double levelSeconds = 0.050; // before the peak's window
    constexpr double referenceSeconds = 0.100; // before the seam
    constexpr double settleSeconds = 0.020; // the filter runs this long before it is read
    static_assert(clickScoreSeconds.before
            >= referenceSeconds + peakSeconds + levelSeconds + settleSeconds - 1e-9
        && clickScoreSeconds.after >= peakSeconds - 1e-9);
    // Levels below -100 dBFS count as -100 dBFS: silence scores 0 dB, not minus infinity.
    constexpr double floorLevel = 1e-5;

    // A second-order Butterworth high-pass (a biquad, transposed direct form II). At a rate
    // below 8,889 Hz the cut-off is 0.45 of the rate: at half the rate the filter passes
    // nothing.
    class HighPass {
    public:
        explicit HighPass(unsigned rate)
        {
            const double frequency = std::min(cutOff, 0.45 * rate);
            const double w0 = 2 * pi * frequency / rate;
            const double alpha = std::sin(w0) / (2 * std::sqrt(0.5));
            const double cosine = std::cos(w0);
            const double a0 = 1 + alpha;
            m_b0 = (1 + cosine) / 2 / a0;
            m_b1 = -(1 + cosine) / a0;
            m_b2 = m_b0;
            m_a1 = -2 * cosine / a0;
            m_a2 = (1 - alpha) / a0;
        }
        double next(double in)
        {
            const double out = m_b0 * in + m_z1;
            m_z1 = m_b1 * in - m_a1 * out + m_z2;
            m_z2 = m_b2 * in - m_a2 * out;
            return out;
        }

    private:
        double m_b0, m_b1, m_b2, m_a1, m_a2;
        double m_z1 = 0.0;
        double m_z2 = 0.0;
    };

    std::size_t framesOf(double seconds, unsigned rate)
    {
        return static_cast<std::size_t>(std::llround(seconds * rate));
    }

    // The score at `frame`, whose windows lie within the frames.
    double scoreAt(const float *samples, unsigned channels, unsigned rate, std::size_t frame)
    {
        const std::size_t peakFrames = framesOf(peakSeconds, rate);
        const std::size_t levelFrames = std::max<std::size_t>(1, framesOf(levelSeconds, rate));
        const std::size_t levelStart = frame - peakFrames - levelFrames;
        const std::size_t settle = std::min(levelStart, framesOf(settleSeconds, rate));
        const std::size_t from = levelStart - settle;
        const std::size_t until = frame + peakFrames;
        double sumOfSquares = 0.0;
        double peak = 0.0;
        for (unsigned channel = 0; channel < channels; ++channel) {
            HighPass filter(rate);
            for (std::size_t at = from; at < until; ++at) {
                const double out = filter.next(samples[at * channels + channel]);
                if (at >= levelStart && at < frame - peakFrames)
                    sumOfSquares += out * out;
                else if (at >= frame - peakFrames)
                    peak = std::max(peak, std::abs(out));
            }
        }
        const double level = std::sqrt(sumOfSquares / static_cast<double>(levelFrames * channels));
        return 20 * std::log10(std::max(peak, floorLevel) / std::max(level, floorLevel));
    }

} // namespace

std::optional<ClickScore> clickScore(
    const float *samples, std::size_t frames, unsigned channels, unsigned rate, std::size_t frame)
{
    if (channels == 0 || rate == 0)
        return std::nullopt;
    const std::size_t reference = framesOf(referenceSeconds, rate);
    const std::size_t before = reference + framesOf(peakSeconds + levelSeconds, rate);
    if (frame < before || frame + framesOf(peakSeconds, rate) > frames)
        return std::nullopt;
    return ClickScore { scoreAt(samples, channels, rate, frame),
        scoreAt(samples, channels, rate, frame - reference) };
}

} // namespace tolvane::sound
