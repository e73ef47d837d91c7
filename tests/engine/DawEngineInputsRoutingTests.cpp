/*
 * Plays a one-clip MIDI pattern through a manually paced Dummy device and checks which track's
 * instrument hears it. Each track built by addCountingTrack carries a NoteCountingInstrument, and
 * instrumentOf finds it again after playback to read its counters. The order in each test matters:
 * reopen the device, build tracks and route, rebuild the playback plan, play, process blocks,
 * stop, then count.
 */
#include "DawEngineInputsTestSupport.h"

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
// Stands in for the stock instrument and counts the note-ons that reach it.
class NoteCountingInstrument : public audio_engine::Plugin
{
public:
    explicit NoteCountingInstrument (const audio_engine::PluginCreationInfo& info) : Plugin (info) {}

    static inline const juce::String typeName { "noteCounter" };
    juce::String getPluginType() override { return typeName; }
    bool isSynth() override { return true; }
    void initialise (const audio_engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const audio_engine::PluginRenderContext& context) override
    {
        if (context.bufferForMidiMessages == nullptr)
            return;
        for (auto& m : *context.bufferForMidiMessages)
            if (m.message.isNoteOn())
                noteOns[m.message.getNoteNumber()].fetch_add (1);
    }

    // One counter per MIDI note number, 0 to 127. They are atomic, so rendering can add to them
    // without a lock and the test can read them with load().
    std::array<std::atomic<int>, 128> noteOns {};
};

class MidiRoutingTest : public DawEngineInputsTest
{
protected:
    MidiRoutingTest()
    {
        // createNewPlugin finds the type by its name, so this registration has to come before the
        // first addCountingTrack.
        daw->engine->getPluginManager().registerBuiltInType (NoteCountingInstrument::typeName,
            [] (const audio_engine::PluginCreationInfo& info) { return Plugin::Ptr (new NoteCountingInstrument (info)); });
    }

    // A MIDI track whose instrument counts notes.
    AudioTrack* addCountingTrack (const juce::String& name)
    {
        auto* track = daw->addTrack (name, nullptr, DawEngine::midi);
        auto& list = track->getPluginList();
        // The end of the list is the fallback position. If a synth is already there, the counter
        // takes over its index, which keeps the plugins around it in the same order.
        auto index = list.size();
        for (auto* plugin : list.getPlugins())
            if (plugin->isSynth())
            {
                index = list.indexOf (plugin);
                list.removePlugin (*plugin);
                break;
            }
        list.insertPlugin (daw->edit->getPluginCache().createNewPlugin (NoteCountingInstrument::typeName), index);
        return track;
    }

    static NoteCountingInstrument& instrumentOf (AudioTrack& track)
    {
        for (auto* plugin : track.getPluginList().getPlugins())
            if (auto* counter = dynamic_cast<NoteCountingInstrument*> (plugin))
                return *counter;
        // The method returns a reference, so a missing counter has no null result; the exception
        // fails the running test instead.
        throw std::runtime_error ("no instrument");
    }
};

TEST_F (MidiRoutingTest, RoutedNotesReachTheDestinationInstrumentExactlyOnce)
{
    auto& device = reopenDummy (manualConfig());
    auto* destination = addCountingTrack ("Keys");
    auto* source = addCountingTrack ("Pattern");
    daw->setBpm (120.0);

    const int pitches[] = { 60, 62, 64, 65, 67 };
    // At 120 BPM these 4 seconds hold 8 beats. The notes start on beats 0 to 4, that is at 0, 0.5,
    // 1, 1.5 and 2 seconds.
    auto clip = source->insertMIDIClip ("Notes", { 0.0, 4.0 });
    for (int i = 0; i < 5; ++i)
        clip->getSequence().addNote (pitches[i], i * 1.0, 0.5, 100, 0, nullptr);

    ASSERT_TRUE (daw->routeMidiFromTrack (*destination, source));

    auto& transport = daw->edit->getTransport();
    transport.ensureContextAllocated();
    // Playback renders from a prepared plan, so it is rebuilt after the route is set and before
    // the first block.
    transport.getCurrentPlaybackContext()->rebuildPlanNow();
    transport.play (false);
    // Three seconds cover the last note, which ends at 2.25 s. Rounding up avoids stopping short:
    // 48000 Hz with 256-sample blocks gives 562.5, so 563 blocks.
    const auto blocks = (int) std::ceil (3.0 * device.getCurrentSampleRate() / device.getCurrentBufferSizeSamples());
    device.processBlocks (blocks);
    transport.stop (false, false);

    auto& heard = instrumentOf (*destination);
    auto& own = instrumentOf (*source);
    int total = 0;
    // The sum over all pitches catches strays, and the checks per pitch catch what a sum hides:
    // one note heard twice and another lost would still total 5.
    for (int pitch = 0; pitch < 128; ++pitch)
        total += heard.noteOns[(size_t) pitch].load();
    EXPECT_EQ (total, 5);
    for (auto pitch : pitches)
    {
        EXPECT_EQ (heard.noteOns[(size_t) pitch].load(), 1) << pitch;
        // Routing copies the notes to the destination; the source track keeps playing them on its
        // own instrument.
        EXPECT_EQ (own.noteOns[(size_t) pitch].load(), 1) << pitch;
    }
}

TEST_F (MidiRoutingTest, ClearedRouteDeliversNothing)
{
    auto& device = reopenDummy (manualConfig());
    auto* destination = addCountingTrack ("Keys");
    auto* source = addCountingTrack ("Pattern");
    auto clip = source->insertMIDIClip ("Notes", { 0.0, 2.0 });
    clip->getSequence().addNote (60, 0.5, 0.5, 100, 0, nullptr);

    ASSERT_TRUE (daw->routeMidiFromTrack (*destination, source));
    ASSERT_TRUE (daw->assignTrackInput (destination, "All MIDI Ins"));   // a device input replaces the route

    auto& transport = daw->edit->getTransport();
    transport.ensureContextAllocated();
    transport.getCurrentPlaybackContext()->rebuildPlanNow();
    transport.play (false);
    device.processBlocks ((int) std::ceil (1.5 * device.getCurrentSampleRate() / device.getCurrentBufferSizeSamples()));
    transport.stop (false, false);

    // The count of 1 on the source proves that the note was really played, so the 0 below means no
    // delivery and not a silent transport.
    EXPECT_EQ (instrumentOf (*source).noteOns[60].load(), 1);
    EXPECT_EQ (instrumentOf (*destination).noteOns[60].load(), 0);
}
} // namespace
} // namespace tolvan::test
