#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace audio_engine
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double sinc (double x) { return x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x); }
} // namespace

TruePeakDetector::TruePeakDetector (int channels)
    : numChannels (channels), history ((size_t) (taps * channels), 0.0f)
{
    // Point (1/4, 2/4, 3/4) between history frames latency-1 and latency, from the taps around it
    // (Kaiser-like Blackman window over the filter's span).
    for (int phase = 0; phase < 3; ++phase)
    {
        const double fraction = (phase + 1) / 4.0;
        for (int k = 0; k < taps; ++k)
        {
            const double distance = (double) (k - (latency - 1)) - fraction; // tap k relative to the point
            const double w = (distance + taps / 2.0) / taps;                // 0..1 across the span
            const double window = 0.42 - 0.5 * std::cos (2.0 * pi * w) + 0.08 * std::cos (4.0 * pi * w);
            coefficients[phase][k] = (float) (sinc (distance) * window);
        }

        // Unity gain at DC, so a constant signal reads as itself.
        float sum = 0.0f;
        for (auto c : coefficients[phase])
            sum += c;
        for (auto& c : coefficients[phase])
            c /= sum;
    }
}

float TruePeakDetector::push (const float* frame) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        history[(size_t) (ch * taps + writeIndex)] = frame[ch];
    writeIndex = (writeIndex + 1) % taps;

    // Oldest frame is at writeIndex; frame k (0 = oldest) is at (writeIndex + k) % taps.
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* h = history.data() + ch * taps;
        peak = std::max (peak, std::abs (h[(writeIndex + latency - 1) % taps]));
        for (int phase = 0; phase < 3; ++phase)
        {
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k)
                sum += coefficients[phase][k] * h[(writeIndex + k) % taps];
            peak = std::max (peak, std::abs (sum));
        }
    }
    return peak;
}

TruePeakLimiter::TruePeakLimiter (int channels, double sampleRate, float ceilingGain)
    : numChannels (channels),
      lookAhead (std::max (1, (int) std::lround (sampleRate * 0.002))),
      ceiling (ceilingGain),
      releaseCoefficient (std::exp (-1.0 / (0.1 * sampleRate))),
      detector (channels),
      averageRing ((size_t) lookAhead + 1, 1.0),
      averageSum ((double) lookAhead + 1.0),
      delay ((size_t) ((getLatency() + 1) * channels), 0.0f),
      frame ((size_t) channels, 0.0f)
{
}

void TruePeakLimiter::process (float* const* channels, int numSamples)
{
    const int delayLength = getLatency() + 1;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            frame[(size_t) ch] = channels[ch][i];

        // Gain needed by the frame the detector just finished (index m), with the release.
        const float peak = detector.push (frame.data());
        const double needed = peak > ceiling ? (double) ceiling / (double) peak : 1.0;
        envelope = std::min (needed, 1.0 - (1.0 - envelope) * releaseCoefficient);

        const long long m = frameIndex - TruePeakDetector::latency;
        while (! window.empty() && window.back().second >= envelope)
            window.pop_back();
        window.emplace_back (m, envelope);
        while (window.front().first < m - lookAhead)
            window.pop_front();

        // Minimum over [m - lookAhead, m], averaged over the last lookAhead + 1 minima: the gain of
        // frame m - lookAhead.
        averageSum += window.front().second - averageRing[(size_t) averageIndex];
        averageRing[(size_t) averageIndex] = window.front().second;
        averageIndex = (averageIndex + 1) % (int) averageRing.size();
        const double gain = std::min (1.0, averageSum / (double) averageRing.size());

        // Audio is delayed by getLatency() so frame m - lookAhead leaves now.
        const int readIndex = (delayIndex + 1) % delayLength;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* line = delay.data() + ch * delayLength;
            line[delayIndex] = frame[(size_t) ch];
            channels[ch][i] = (float) (line[readIndex] * gain);
        }
        delayIndex = readIndex;
        ++frameIndex;
    }
}
} // namespace audio_engine
