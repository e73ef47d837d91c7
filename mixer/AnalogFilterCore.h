#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The analog multimode filter: an optional tanh drive stage (no make-up gain) in front of a resonant
// topology-preserving state-variable filter, on the first two channels of a block. The drive's tanh is
// TanhApproximation (within 2e-8 of std::tanh, output within +-1); with the drive off the input reaches
// the filter untouched.
// Modes: 0 low-pass, 1 band-pass (gain = resonance at the cutoff), 2 high-pass, 3 notch (input minus the
// unity-gain band-pass: silent at the cutoff for every resonance, resonance acting as its Q).
// prepare/reset run while the audio thread is stopped; process runs on the audio thread with the
// parameters' current values and never allocates.
class AnalogFilterCore
{
public:
    enum Mode
    {
        lowPass = 0,
        bandPass = 1,
        highPass = 2,
        notch = 3
    };

    // Raw parameter values as the host's parameters hold them; process bounds them.
    struct Parameters
    {
        float mode = 0.0f;
        float cutoffHz = 1200.0f;
        float resonance = 0.707f;
        float driveDb = 3.0f;
    };

    struct Bounded
    {
        int mode = lowPass;
        double cutoffHz = 1200.0;
        double resonance = 0.707;
        double driveDb = 3.0;
    };

    static constexpr int numFilteredChannels = 2;
    static constexpr double driveOnAboveDb = 0.0001;

    // Mode to the nearest integer (halves away from zero) in 0..3; cutoff 20 .. 0.45 x rate; resonance
    // 0.1..10; drive 0..24 dB. A value that is not a number takes the parameter's default.
    static Bounded bound (const Parameters& raw, double sampleRate) noexcept;

    // A rate of 0 or less means 48000. Clears the state and forces every coefficient to be recomputed.
    void prepare (double sampleRate);
    void reset() noexcept;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const Parameters& raw) noexcept;
    void process (float* const* channels, int numChannels, int numSamples, const Parameters& raw) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    const Bounded& getApplied() const noexcept { return applied; }
    double getG() const noexcept { return g; }
    double getR2() const noexcept { return R2; }
    double getDriveGain() const noexcept { return driveGain; }

private:
    void applyParameters (const Bounded& bounded) noexcept;
    void updateCoefficients() noexcept;

    template <int mode, bool drive, int numChannels>
    void processChannels (float* const* channels, int numSamples) noexcept;
    template <int mode, bool drive>
    void processForDrive (float* const* channels, int numChannels, int numSamples) noexcept;
    template <int mode>
    void processForMode (float* const* channels, int numChannels, int numSamples, bool drive) noexcept;

    double sampleRate = 48000.0;
    Bounded applied { -1, -1.0, -1.0, -1.0 }; // -1 forces the first block to apply everything
    double g = 0.0, R2 = 1.0, h = 1.0;
    double driveGain = 1.0;
    double state1[numFilteredChannels] {};
    double state2[numFilteredChannels] {};
};
