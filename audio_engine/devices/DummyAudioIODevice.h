#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace audio_engine
{
// A sound-card stand-in. Pace realTime runs the callback from its own thread at wall-clock pace,
// freeWheel as fast as it can, manual only when a test calls processBlocks(n) (on the calling
// thread). Inputs are silent, or fed from a WAV file (its channels in turn; read from the start each
// time the device starts); the output can be captured into a pre-sized buffer.
class DummyAudioIODevice : public juce::AudioIODevice
{
public:
    enum class Pace { realTime, freeWheel, manual };

    struct Config
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int numInputs = 2, numOutputs = 2;
        Pace pace = Pace::realTime;
        int outputCaptureSamples = 0;   // > 0: keep the first samples written to outputs 1 and 2
        juce::File inputFile;            // feeds the inputs when set; silence after its end unless looped
        bool loopInputFile = false;
    };

    static inline const juce::String deviceName { "Dummy Audio" };

    explicit DummyAudioIODevice (Config, const juce::String& typeName = "Dummy");
    ~DummyAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return defaultBlockSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return config.blockSize; }
    double getCurrentSampleRate() override { return config.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    const Config& getConfig() const noexcept { return config; }

    // Manual pace: runs n callbacks on the calling thread (nothing when not started).
    void processBlocks (int numBlocks);
    // Blocks run since start (any pace).
    juce::int64 getNumBlocksProcessed() const noexcept { return blocksProcessed.load(); }
    // Captured output: its first getNumCapturedSamples() samples are final and may be read from any
    // thread while the device runs (the device thread writes only past them).
    const juce::AudioBuffer<float>& getCapturedOutput() const noexcept { return capture; }
    int getNumCapturedSamples() const noexcept { return capturedSamples.load (std::memory_order_acquire); }

private:
    class Runner;
    Config config;
    const int defaultBlockSize;
    bool opened = false;
    juce::BigInteger activeInputs, activeOutputs;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::unique_ptr<Runner> runner;
    juce::AudioBuffer<float> inputs, outputs, capture;
    float* captureChannels[2] {};   // the device thread writes through these, never touching the buffer object
    juce::AudioBuffer<float> inputSource;   // the input file, whole
    juce::int64 inputReadPosition = 0;
    std::atomic<int> capturedSamples { 0 };
    std::atomic<juce::int64> blocksProcessed { 0 };

    void runOneBlock();
    void loadInputFile();
    void fillInputs (int numSamples);

    JUCE_DECLARE_NON_COPYABLE (DummyAudioIODevice)
};

// The "Dummy" device type with its one device "Dummy Audio"; new devices take the type's config.
class DummyAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    static inline const juce::String typeName { "Dummy" };
    static inline const juce::String displayName { "Dummy (no sound)" };

    explicit DummyAudioIODeviceType (DummyAudioIODevice::Config config = {}) : juce::AudioIODeviceType (typeName), config (config) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { DummyAudioIODevice::deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    DummyAudioIODevice::Config config;
};
} // namespace audio_engine
