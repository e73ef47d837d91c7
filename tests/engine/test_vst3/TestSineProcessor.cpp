// A minimal VST3 instrument for the hosting tests: a sine at the frequency of the last note-on, silent
// after its note-off, with one "level" parameter (0..1, default 0.25).
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Plays one voice: processBlock walks the MIDI events in order and renders the stretch before each
// event with the frequency then in force, so notes start and stop on their exact sample. The
// frequency and phase persist between blocks, which lets a held note continue without a break.
// prepareToPlay supplies the sample rate that sets the pitch.
class TestSineProcessor final : public juce::AudioProcessor
{
public:
    TestSineProcessor()
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        addParameter (level = new juce::AudioParameterFloat ({ "level", 1 }, "Level", 0.0f, 1.0f, 0.25f));
    }

    const juce::String getName() const override { return "Tolvan Test Sine"; }
    void prepareToPlay (double rate, int) override { sampleRate = rate; }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Needed because render writes nothing while no note sounds, so silence comes from this
        // clear.
        buffer.clear();
        int position = 0;
        for (const auto metadata : midi)
        {
            // Render up to the event before applying it. With a note-on at sample 100 of a
            // 512-sample block, 0 to 99 keep the old frequency and 100 to 511 get the new one.
            render (buffer, position, metadata.samplePosition);
            position = metadata.samplePosition;
            const auto message = metadata.getMessage();
            if (message.isNoteOn())
                frequency = juce::MidiMessage::getMidiNoteInHertz (message.getNoteNumber());
            else if (message.isNoteOff() || message.isAllNotesOff())
                frequency = 0.0;
        }
        render (buffer, position, buffer.getNumSamples());
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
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
        out.writeFloat (level->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        // The state is a single 4-byte float; anything shorter leaves the level unchanged.
        if (size >= 4)
            *level = juce::MemoryInputStream (data, (size_t) size, false).readFloat();
    }

private:
    juce::AudioParameterFloat* level = nullptr;
    // A frequency of 0 means that no note is sounding.
    double sampleRate = 44100.0, frequency = 0.0, phase = 0.0;

    void render (juce::AudioBuffer<float>& buffer, int from, int to)
    {
        if (frequency <= 0.0)
            return;
        for (int i = from; i < to; ++i)
        {
            const auto sample = (float) std::sin (phase) * level->get();
            // The phase advances in radians per sample: 440 Hz at 44100 Hz adds about 0.0627, so a
            // cycle takes about 100 samples.
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, sample);
        }
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestSineProcessor();
}
