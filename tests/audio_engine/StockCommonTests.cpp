/*
 * Puts ten stock plugin types through the same checks: parameters bound to state, finite output at
 * several rates and block sizes, saving and loading, restoring, and processing without allocation.
 * Each test loops over one list of type names and builds its plugins through the edit's plugin
 * cache. Parameters are moved to a value part-way along their range, so one that is lost or reset
 * shows up as a difference.
 */
#include "tests/support/AllocationHook.h"
#include "StockTestSupport.h"

namespace audio_engine::test
{
namespace
{
// A type added here enters every test below. An instrument must also be named in the isSynth()
// expectation, which knows only "4osc" and "sampler".
const juce::StringArray stockTypes { "4osc", "sampler", "reverb", "delay", "4bandEq",
                                     "compressor", "chorus", "phaser", "lowpass", "pitchShifter" };

class StockTypes : public PluginProcessingTest
{
protected:
    Plugin::Ptr create (const juce::String& type)
    {
        // A fatal ASSERT needs a function returning void, so a failure here is only recorded and
        // the null is returned. Callers must check it before use.
        auto plugin = edit->getPluginCache().createNewPlugin (type);
        EXPECT_NE (plugin, nullptr) << type;
        return plugin;
    }

    // Notes for instruments, noise for effects, then silence: every path of the type runs.
    static std::vector<std::pair<double, juce::MidiMessage>> chordAndRelease()
    {
        // Times are in seconds. The last key is released at 0.12 s, which leaves 0.18 s of a 0.3 s
        // render for the releases.
        return { { 0.0, noteOn (48) }, { 0.0, noteOn (55) }, { 0.01, noteOn (64, 0.3f) },
                 { 0.1, noteOff (48) }, { 0.1, noteOff (55) }, { 0.12, noteOff (64) } };
    }

    // A value of the range that no type uses as its default.
    static float oddValue (const AutomatableParameter& p)
    {
        const auto range = p.getValueRange();
        // For a range of -24 to 24 this gives -24 + 0.37 * 48 = -6.24.
        return range.start + 0.37f * (range.end - range.start);
    }
};
} // namespace

TEST_F (StockTypes, EveryTypeIsRegisteredWithNamedParametersBoundToState)
{
    for (auto& type : stockTypes)
    {
        auto plugin = create (type);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getPluginType(), type);
        EXPECT_EQ (plugin->isSynth(), type == "4osc" || type == "sampler") << type;
        EXPECT_TRUE (plugin->getName().isNotEmpty());
        const auto params = plugin->getAutomatableParameters();
        EXPECT_FALSE (params.isEmpty()) << type;
        for (auto* p : params)
        {
            // Fatal, because the next line dereferences the property; the remaining types are then
            // not checked.
            ASSERT_NE (p->getAttachedProperty(), nullptr) << type << " " << p->paramID;
            EXPECT_EQ (p->getAttachedProperty()->toString(), p->paramID);
            EXPECT_TRUE (p->getParameterName().isNotEmpty());
            const auto range = p->getValueRange();
            EXPECT_GE (p->getCurrentValue(), range.start) << type << " " << p->paramID;
            EXPECT_LE (p->getCurrentValue(), range.end) << type << " " << p->paramID;
            // The new value has to reach the ValueTree under the parameter's own ID, not just the
            // parameter object.
            p->setParameter (oddValue (*p), juce::sendNotification);
            EXPECT_FLOAT_EQ ((float) plugin->state[juce::Identifier (p->paramID)], oddValue (*p));
        }
    }
}

TEST_F (StockTypes, EveryTypeSurvivesRatesAndBlockSizesWithoutNaNOrDenormals)
{
    for (auto& type : stockTypes)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int blockSize : { 1, 37, 256, 4096 })
            {
                auto plugin = create (type);
                ASSERT_NE (plugin, nullptr);
                // For the 4096 case the plugin is prepared for 512 samples but then run with the
                // larger block size.
                plugin->initialise ({ 0.0, rate, juce::jmin (blockSize, 512), nullptr });
                // At 48 kHz this is 14400 samples. The clearing below leaves an effect the first
                // 1440, or 30 ms, of noise.
                const int numSamples = (int) (0.3 * rate);
                auto buffer = plugin->isSynth() ? juce::AudioBuffer<float> (2, numSamples) : makeNoise (numSamples);
                if (plugin->isSynth())
                    buffer.clear();
                // Silence after a short burst: a decaying state must not end up in denormals.
                for (int ch = 0; ch < 2; ++ch)
                    buffer.clear (ch, numSamples / 10, numSamples - numSamples / 10);
                processInBlocks (*plugin, buffer, blockSize, chordAndRelease(), rate);
                EXPECT_FALSE (hasNonFiniteOrSubnormal (buffer)) << type << " at " << rate << " Hz, block " << blockSize;
                // Without this a plugin that put out nothing but zeros would pass the check above.
                EXPECT_GT (buffer.getMagnitude (0, 0, numSamples), 0.0f) << type << " at " << rate << " Hz, block " << blockSize;
            }
}

TEST_F (StockTypes, ParametersSurviveSaveAndLoad)
{
    auto track = addAudioTrack();
    std::map<juce::String, EditItemID> ids;
    for (auto& type : stockTypes)
    {
        auto plugin = create (type);
        ASSERT_NE (plugin, nullptr);
        for (auto* p : plugin->getAutomatableParameters())
            p->setParameter (oddValue (*p), juce::sendNotification);
        track->getPluginList().insertPlugin (plugin, -1);
        // The ID finds the same plugin again in the loaded edit, whatever its place in the track.
        ids[type] = plugin->itemID;
    }
    ASSERT_TRUE (saveEditToFile (*edit, editFile()));

    auto loaded = loadEditFromFile (*engine, editFile());
    ASSERT_NE (loaded, nullptr);
    for (auto& type : stockTypes)
    {
        auto* plugin = loaded->findPluginForID (ids[type]);
        ASSERT_NE (plugin, nullptr) << type;
        EXPECT_EQ (plugin->getPluginType(), type);
        // The expected value is worked out from the loaded parameter's own range, so a range that
        // changed on the way would show as well.
        for (auto* p : plugin->getAutomatableParameters())
            EXPECT_NEAR (p->getCurrentValue(), oddValue (*p), 1.0e-4f) << type << " " << p->paramID;
    }
}

TEST_F (StockTypes, RestoreResetsAbsentPropertiesToTheirDefaults)
{
    for (auto& type : stockTypes)
    {
        auto fresh = create (type), changed = create (type);
        for (auto* p : changed->getAutomatableParameters())
            p->setParameter (oddValue (*p), juce::sendNotification);
        const auto firstID = juce::Identifier (changed->getAutomatableParameters()[0]->paramID);
        // The property is removed from a copy. The plugin's own state still holds the odd value,
        // so restoring has to reset it actively.
        juce::ValueTree source = changed->state.createCopy();
        source.removeProperty (firstID, nullptr);
        changed->restorePluginStateFromValueTree (source);

        const auto params = changed->getAutomatableParameters();
        EXPECT_EQ (params[0]->getCurrentValue(), fresh->getAutomatableParameters()[0]->getCurrentValue()) << type;
        for (int i = 1; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getCurrentValue(), oddValue (*params[i]), 1.0e-4f) << type << " " << params[i]->paramID;
    }
}

TEST_F (StockTypes, ProcessingNeverAllocates)
{
    if (! allocation_hook::isAvailable())
        GTEST_SKIP() << "a sanitizer owns operator new in this build";

    for (auto& type : stockTypes)
    {
        auto plugin = create (type);
        ASSERT_NE (plugin, nullptr);
        // A sampler without sounds plays a built-in pluck instead, so it gets a file over all keys
        // to exercise sample playback.
        if (type == "sampler")
            dynamic_cast<SamplerPlugin*> (plugin.get())->addSound (writeWav ("alloc.wav", 0.5), 60, 0, 127);
        plugin->initialise (makeInitialisationInfo());

        MidiMessageArray midi;
        auto buffer = makeNoise (4096);
        const auto input = buffer;
        int allocations = 0;
        for (int block = 0; block < 64; ++block)
        {
            midi.clear();
            // Each key is held for five blocks of every eight: 48 starts in block 0 and ends in
            // block 5, 49 starts in block 8.
            if (block % 8 == 0)
                midi.addMidiMessage (noteOn (48 + block / 8), 0.0);
            if (block % 8 == 5)
                midi.addMidiMessage (noteOff (48 + block / 8), 0.001);
            // Automation moves while playing.
            for (auto* p : plugin->getAutomatableParameters())
                p->setCurrentValueFromAutomation (block % 2 == 0 ? oddValue (*p) : p->getValueRange().end);
            // Long and short blocks alternate by changing only the context's sample count; the
            // buffer keeps its 4096 samples.
            const int num = block % 3 == 0 ? 4096 : 100;
            buffer.makeCopyOf (input, true);
            auto context = makeContext (buffer, nullptr, &midi);
            context.bufferNumSamples = num;
            // Created after the MIDI, automation and buffer copy are ready, so that only
            // applyToBuffer() is counted.
            allocation_hook::ScopedAllocationWatch watch;
            plugin->applyToBuffer (context);
            allocations += watch.count();
        }
        EXPECT_EQ (allocations, 0) << type;
    }
}
} // namespace audio_engine::test
