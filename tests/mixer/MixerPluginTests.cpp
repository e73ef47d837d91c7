/*
 * Runs the mixer's two plug-in types inside a real engine and checks their saved state, their
 * sound, MIDI routing and memory use. The fixture registers the types and adds a track; insert
 * then creates a plug-in, places it on a track and initialises it. After that the tests call
 * applyToBuffer themselves with a hand-made render context, so they decide which plug-in runs
 * first and no playback is needed. MIDI route slots are shared between plug-ins and are reset
 * around each test.
 */
#include "mixer/AnalogFilterPlugin.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

#include "tests/audio_engine/AudioEngineTestSupport.h"
#include "tests/support/AllocationHook.h"

#include "audio_engine/plugins/MidiMessageArray.h"

#include <cmath>

namespace
{
using namespace audio_engine;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The right channel is the left one inverted, so swapped or summed channels would show up. The
// phase starts at zero on each call, so successive blocks join smoothly only when a whole number
// of cycles fits into one.
juce::AudioBuffer<float> sineBlock (int numSamples, double frequency = 997.0, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, -value);
    }
    return buffer;
}

// Either pointer may be null, which is how the tests make blocks with MIDI only or audio only. The
// time range follows from the sample count: 256 samples at 48 kHz last about 5.33 ms.
PluginRenderContext contextFor (juce::AudioBuffer<float>* buffer, MidiMessageArray* midi, int numSamples = blockSize)
{
    return { buffer, 0, numSamples, midi, { 0.0, numSamples / sampleRate }, true, false, false, nullptr };
}

// An engine with the program's two types registered and one audio track to put them on.
class MixerPluginTest : public audio_engine::test::EngineTest
{
protected:
    // Both types must be registered before insert is used, because insert creates plug-ins from
    // their type name.
    MixerPluginTest()
    {
        engine->getPluginManager().createBuiltInType<AnalogFilterPlugin>();
        engine->getPluginManager().createBuiltInType<DoublePrecisionMixBusPlugin>();
        track = addAudioTrack();
        resetMidiRouteSlots();
    }

    // Slots are cleared on the way out as well as on the way in, so that an owner claimed by one
    // test cannot turn up in the next.
    ~MixerPluginTest() override { resetMidiRouteSlots(); }

    template <typename PluginType>
    PluginType* insert (AudioTrack& target)
    {
        auto plugin = edit->getPluginCache().createNewPlugin (PluginType::xmlTypeName);
        auto* placed = dynamic_cast<PluginType*> (target.getPluginList().insertPlugin (plugin, -1));
        // The tests bypass the playback graph, so the plug-in gets its sample rate and block size
        // here, before the first applyToBuffer.
        placed->initialise ({ 0.0, sampleRate, blockSize, nullptr });
        return placed;
    }

    AudioTrack* track = nullptr;
};

// The values written differ from the defaults of 1200, 0.707, 3, 0 and 0 dB. A parameter that was
// lost on the way would come back as its default and fail the comparison.
TEST_F (MixerPluginTest, StateSurvivesSaveAndLoadAsTheProgramsOwnTypes)
{
    auto* filter = insert<AnalogFilterPlugin> (*track);
    filter->cutoffParam->setParameter (800.0f, juce::sendNotification);
    filter->resonanceParam->setParameter (2.0f, juce::sendNotification);
    filter->driveParam->setParameter (6.0f, juce::sendNotification);
    filter->modeParam->setParameter (3.0f, juce::sendNotification);

    auto* mixBus = insert<DoublePrecisionMixBusPlugin> (*track);
    mixBus->gainParam->setParameter (4.5f, juce::sendNotification);
    mixBus->state.setProperty ("isFaderBoost", true, nullptr);

    juce::String error;
    ASSERT_TRUE (saveEditToFile (*edit, editFile(), &error)) << error;
    auto reloaded = loadEditFromFile (*engine, editFile(), Edit::Role::forEditing, &error);
    ASSERT_NE (reloaded, nullptr) << error;

    auto& list = getTracksOfType<AudioTrack> (*reloaded, true).getFirst()->getPluginList();
    AnalogFilterPlugin* loadedFilter = nullptr;
    DoublePrecisionMixBusPlugin* loadedBus = nullptr;
    // The casts find the plug-ins by class, not by position, so other plug-ins on the track do no
    // harm. If a type name were not mapped to its own class on load, the pointer would stay null
    // and the assertions below would stop the test.
    for (auto* plugin : list.getPlugins())
    {
        if (auto* f = dynamic_cast<AnalogFilterPlugin*> (plugin)) loadedFilter = f;
        if (auto* b = dynamic_cast<DoublePrecisionMixBusPlugin*> (plugin)) loadedBus = b;
    }

    ASSERT_NE (loadedFilter, nullptr);
    ASSERT_NE (loadedBus, nullptr);
    EXPECT_FLOAT_EQ (loadedFilter->cutoffParam->getCurrentValue(), 800.0f);
    EXPECT_FLOAT_EQ (loadedFilter->resonanceParam->getCurrentValue(), 2.0f);
    EXPECT_FLOAT_EQ (loadedFilter->driveParam->getCurrentValue(), 6.0f);
    EXPECT_FLOAT_EQ (loadedFilter->modeParam->getCurrentValue(), 3.0f);
    EXPECT_FLOAT_EQ (loadedBus->gainParam->getCurrentValue(), 4.5f);
    EXPECT_TRUE (loadedBus->isFaderBoost());
    EXPECT_FALSE (loadedBus->isMasterBus());
}

TEST_F (MixerPluginTest, RestoringAStateWithoutPropertiesResetsToDefaults)
{
    auto* filter = insert<AnalogFilterPlugin> (*track);
    filter->cutoffParam->setParameter (300.0f, juce::sendNotification);
    auto* mixBus = insert<DoublePrecisionMixBusPlugin> (*track);
    mixBus->gainParam->setParameter (-3.0f, juce::sendNotification);

    // The tree carries a type but no parameter values. Cutoff and gain were moved away beforehand,
    // so finding 1200 Hz and 0 dB proves a reset; the remaining parameters still have to sit at
    // their defaults.
    filter->restorePluginStateFromValueTree (juce::ValueTree ("PLUGIN").setProperty ("type", "acestep_analog_filter", nullptr));
    mixBus->restorePluginStateFromValueTree (juce::ValueTree ("PLUGIN").setProperty ("type", "acestep_64bit_mix_bus", nullptr));

    EXPECT_FLOAT_EQ (filter->cutoffParam->getCurrentValue(), 1200.0f);
    EXPECT_FLOAT_EQ (filter->resonanceParam->getCurrentValue(), 0.707f);
    EXPECT_FLOAT_EQ (filter->driveParam->getCurrentValue(), 3.0f);
    EXPECT_FLOAT_EQ (filter->modeParam->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (mixBus->gainParam->getCurrentValue(), 0.0f);
}

TEST_F (MixerPluginTest, MixBusTrimMatchesADoublePrecisionReference)
{
    auto* mixBus = insert<DoublePrecisionMixBusPlugin> (*track);
    const auto input = sineBlock (blockSize);

    auto unchanged = input;
    mixBus->applyToBuffer (contextFor (&unchanged, nullptr));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (unchanged.getSample (ch, i), input.getSample (ch, i)) << "0 dB must be bit-transparent";

    // The comparison starts at sample 0 of the next block, so the new gain has to apply in full at
    // once. A smoothing ramp would fail on the first samples.
    mixBus->gainParam->setParameter (6.0f, juce::sendNotification);
    auto trimmed = input;
    mixBus->applyToBuffer (contextFor (&trimmed, nullptr));

    const double gain = std::pow (10.0, 6.0 / 20.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (trimmed.getSample (ch, i), (float) (gain * (double) input.getSample (ch, i)));
}

// The track's item ID serves as the route key for both ends. The sender claims it first and also
// runs first in each block, so the receiver picks up what was sent in the same block.
TEST_F (MixerPluginTest, MidiPassesFromOwnerToSourceReaderWithoutAudio)
{
    auto* otherTrack = addAudioTrack();
    auto* sender = insert<DoublePrecisionMixBusPlugin> (*track);
    auto* receiver = insert<DoublePrecisionMixBusPlugin> (*otherTrack);

    ASSERT_GE (setMidiRouteOwner (*sender, track->itemID), 0);
    ASSERT_GE (setMidiRouteSource (*receiver, track->itemID), 0);
    // The dependency names the track that has to be rendered before the receiver's own.
    EXPECT_EQ (receiver->getInputTrackDependencies(), juce::Array<EditItemID> ({ track->itemID }));

    MidiMessageArray sent, received;
    sent.reserve (64);
    received.reserve (64);

    sent.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.001);
    sender->applyToBuffer (contextFor (nullptr, &sent));
    receiver->applyToBuffer (contextFor (nullptr, &received));

    ASSERT_EQ (received.size(), 1);
    EXPECT_TRUE (received[0].message.isNoteOn());
    EXPECT_EQ (received[0].message.getNoteNumber(), 60);
    EXPECT_DOUBLE_EQ (received[0].timeSeconds, 0.001);

    // A block carrying only the all-notes-off flag still reaches the receiver; nothing repeats.
    sent.clear();
    received.clear();
    sent.isAllNotesOff = true;
    sender->applyToBuffer (contextFor (nullptr, &sent));
    receiver->applyToBuffer (contextFor (nullptr, &received));
    EXPECT_TRUE (received.isAllNotesOff);
    // Zero events also shows that the note from the block before was replaced in the route and not
    // delivered a second time.
    EXPECT_EQ (received.size(), 0);
}

TEST_F (MixerPluginTest, FilterPluginProcessesExactlyAsItsCoreWithTheParameterValues)
{
    auto* filter = insert<AnalogFilterPlugin> (*track);
    filter->cutoffParam->setParameter (2500.0f, juce::sendNotification);
    filter->modeParam->setParameter (2.0f, juce::sendNotification);

    // The reference core is prepared once and never reset, so its filter memory carries over from
    // block to block just as the plug-in's must.
    AnalogFilterCore reference;
    reference.prepare (sampleRate);

    for (int block = 0; block < 4; ++block)
    {
        // 3000 Hz fits exactly 16 cycles into 256 samples at 48 kHz, so the restarted sine
        // continues without a step. Resonance and drive are never set on the plug-in, hence the
        // defaults 0.707 and 3 in the reference call.
        auto viaPlugin = sineBlock (blockSize, 3000.0);
        auto viaCore = viaPlugin;
        filter->applyToBuffer (contextFor (&viaPlugin, nullptr));
        reference.process (viaCore, 0, blockSize, { 2.0f, 2500.0f, 0.707f, 3.0f });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (viaPlugin.getSample (ch, i), viaCore.getSample (ch, i));
    }
}

TEST_F (MixerPluginTest, ProcessingAllocatesNothing)
{
    if (! allocation_hook::isAvailable())
        GTEST_SKIP() << "allocation hook replaced by a sanitizer";

    auto* otherTrack = addAudioTrack();
    auto* sender = insert<DoublePrecisionMixBusPlugin> (*track);
    auto* receiver = insert<DoublePrecisionMixBusPlugin> (*otherTrack);
    auto* filter = insert<AnalogFilterPlugin> (*track);
    setMidiRouteOwner (*sender, track->itemID);
    setMidiRouteSource (*receiver, track->itemID);
    sender->gainParam->setParameter (2.0f, juce::sendNotification);
    // The receiver runs as master so that its measuring work is covered by the watch too.
    receiver->setMasterBus (true);

    auto buffer = sineBlock (blockSize);
    MidiMessageArray sent, received;
    // Room for the events is reserved up front; otherwise the arrays' own growth would be counted
    // against the plug-ins.
    sent.reserve (4096);
    received.reserve (4096);
    const auto note = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90);

    // Counting begins once plug-ins, routes, buffers and the note exist, as building them may
    // allocate. The loop renders 256000 samples, about 5.3 s, so work that comes up only now and
    // then gets its turn, and the declick is armed ten times along the way.
    allocation_hook::ScopedAllocationWatch watch;
    for (int block = 0; block < 1000; ++block)
    {
        sent.clear();
        received.clear();
        sent.addMidiMessage (note, 0.0);
        if (block % 100 == 0)
            sender->armDeclick (8.0f);
        sender->applyToBuffer (contextFor (&buffer, &sent));
        filter->applyToBuffer (contextFor (&buffer, nullptr));
        receiver->applyToBuffer (contextFor (&buffer, &received));
    }
    EXPECT_EQ (watch.count(), 0);
}
} // namespace
