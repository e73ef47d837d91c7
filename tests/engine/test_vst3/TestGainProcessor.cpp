// A minimal VST3 effect for the hosting tests: one "gain" parameter (0..1, default 0.5) applied to
// every channel, and a latency option: "latency" (0..maxLatency samples, default 0) makes it a pure
// delay of that many samples (after the gain) which it reports as its latency. Its state is a marker
// text, the gain and the latency.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Multiplies each block by the gain, then writes up to two channels into ring buffers and reads
// them back the latency value later, so the delay reported to the host matches the delay in the
// signal. The two parameters hold the settings: loading a state writes to them, and processBlock
// reads them anew for each block. The reported latency is brought into line with the parameter on
// prepare, on state load and in processBlock.
class TestGainProcessor final : public juce::AudioProcessor
{
public:
    TestGainProcessor()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                           .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
        addParameter (latency = new juce::AudioParameterInt ({ "latency", 1 }, "Latency", 0, maxLatency, 0));
        for (auto& channel : delayLine)
            channel.assign ((size_t) ringSize, 0.0f);
    }

    // ringSize must be a power of two for the index masks in processBlock, and larger than
    // maxLatency so that the oldest sample still needed is not yet overwritten: 65536 slots
    // against a delay of at most 48000.
    static constexpr int maxLatency = 48000, ringSize = 1 << 16;

    const juce::String getName() const override { return "Tolvan Test Gain"; }
    void prepareToPlay (double, int) override { reportLatency(); }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (gain->get());
        const auto delay = latency->get();
        if (delay != getLatencySamples())
            setLatencySamples (delay);   // the host hears of it on its message thread
        // The counter moves once per frame, not per channel, so both channels share a slot number,
        // and it runs on across blocks.
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++written)
            for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            {
                // Storing before reading lets a delay of 0 return the current sample. Early on the
                // difference is negative but the mask keeps it in the ring: 0 - 100 gives slot
                // 65436, still zero from the constructor.
                delayLine[ch][(size_t) (written & (ringSize - 1))] = buffer.getSample (ch, i);
                buffer.setSample (ch, i, delayLine[ch][(size_t) ((written - delay) & (ringSize - 1))]);
            }
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet() && ! layouts.getMainOutputChannelSet().isDisabled();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream out (data, false);
        out.writeString ("tolvan-test-gain");
        out.writeFloat (gain->get());
        out.writeInt (latency->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        juce::MemoryInputStream in (data, (size_t) size, false);
        // A state without the marker leaves both parameters as they were.
        if (in.readString() != "tolvan-test-gain")
            return;
        *gain = in.readFloat();
        // A state that ends after the gain keeps the current latency.
        if (! in.isExhausted())
            *latency = in.readInt();
        reportLatency();
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterInt* latency = nullptr;
    std::vector<float> delayLine[2];
    juce::int64 written = 0;

    void reportLatency()
    {
        if (latency->get() != getLatencySamples())
            setLatencySamples (latency->get());
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestGainProcessor();
}
