#include "GraphTestSupport.h"
#include "audio_engine/playback/TimeStretcher.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
constexpr int reportBlock = 256;
constexpr int fastChecksMs = 20;

// An edit on the Dummy device in manual pace whose playback context reports what the audio thread
// counted into the engine's log (the fixture's logLines, "category: text").
class CounterReportTest : public ManualDeviceTest
{
protected:
    CounterReportTest() : ManualDeviceTest (reportBlock, 10.0) { transport().ensureContextAllocated(); }

    EditPlaybackContext& context() { return *transport().getCurrentPlaybackContext(); }
    const RenderPlan& runningPlan() { return *context().getCurrentPlanForTesting(); }

    juce::StringArray counterWarnings() const
    {
        juce::StringArray lines;
        for (auto& line : logLines)
            if (line.startsWith ("Playback: ") || line.startsWith ("MIDI: ") || line.startsWith ("Live MIDI: "))
                lines.add (line);
        return lines;
    }

    // Runs the message loop until the counters have been looked at `n` more times.
    void waitForChecks (int n, int timeoutMs = 5000)
    {
        const auto target = context().getNumCounterChecks() + n;
        ASSERT_TRUE (runUntil ([&] { return context().getNumCounterChecks() >= target; }, timeoutMs));
    }

    // A playing, time-stretched wave clip over the first ten seconds: its streaming thread works
    // hard for each second of audio.
    void playAStretchedClip()
    {
        auto file = writeSignal ("sine.wav", 10.0, sine (440.0));
        auto* clip = addWave (*addAudioTrack(), file, 0.0, 10.0);
        clip->setTimeStretchMode (TimeStretcher::rubberbandDefault);
        clip->setSpeedRatio (0.9);
        context().rebuildPlanNow();
        transport().play (false);
        device().processBlocks (2);
    }

    static int blocksFor (double seconds) { return (int) std::ceil (seconds * graphRate / reportBlock); }

    // A seek, then blocks run at once: the streamer restarting there is not ready for them.
    void seekAndPlayAtOnce (double to)
    {
        transport().setPosition (to);
        device().processBlocks (blocksFor (EditPlaybackContext::seekSettleSeconds));
    }

    // A seek, its settling blocks, then two seconds of blocks back to back, far faster than a sound
    // card asks: the streamer falls behind as with a disk or CPU that is too slow. Returns what the
    // running plan counted after the settling.
    juce::int64 outrunTheStreamer (double from)
    {
        seekAndPlayAtOnce (from);
        const auto settled = runningPlan().streamerUnderruns.load();
        device().processBlocks (blocksFor (2.0));
        return runningPlan().streamerUnderruns.load() - settled;
    }

    static juce::String underrunLine (juce::int64 n)
    {
        return "Playback: " + juce::String (n) + (n == 1 ? " block of clip audio was" : " blocks of clip audio were")
               + " not ready in time (disk or CPU too slow)";
    }
};

//==============================================================================
// Each kind of trouble, caused once: exactly one warning of its kind with the count, no other kind,
// and nothing more on the following checks.
struct CounterCase
{
    const char* name;
    std::function<juce::String (CounterReportTest&)> causeAndExpect;   // returns the expected line
};

void PrintTo (const CounterCase& c, std::ostream* os) { *os << c.name; }

class EachCounterKind : public CounterReportTest, public ::testing::WithParamInterface<CounterCase>
{
public:
    static juce::String clipAudioNotReady (CounterReportTest& t)
    {
        auto& self = static_cast<EachCounterKind&> (t);
        self.playAStretchedClip();
        const auto n = self.outrunTheStreamer (3.0);
        EXPECT_GT (n, 0) << "the streamer must fall behind";
        return underrunLine (n);
    }

    static juce::String tooManyClipMessagesInOneBlock (CounterReportTest& t)
    {
        auto& self = static_cast<EachCounterKind&> (t);
        auto clip = self.addAudioTrack()->insertMIDIClip ("controllers", { 0.0, 2.0 });
        for (int i = 0; i < MidiMessageArray::defaultCapacity + 12; ++i)
            clip->getSequence().addControllerEvent (0.0, 7, (i % 128) * 128, nullptr);
        self.context().rebuildPlanNow();
        self.transport().play (false);
        self.device().processBlocks (10);
        EXPECT_EQ (self.runningPlan().droppedMidiMessages.load(), 12);
        return "MIDI: 12 messages dropped (too many in one block)";
    }

    static juce::String tooManyLiveMessagesInOneBlock (CounterReportTest& t)
    {
        // One input's ring holds less than a block's live MIDI; two inputs together overflow it.
        auto& self = static_cast<EachCounterKind&> (t);
        auto& first = self.devices->createVirtualMidiInput ("Keys A");
        auto& second = self.devices->createVirtualMidiInput ("Keys B");
        for (int i = 0; i < 600; ++i)
        {
            first.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100));
            second.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, i % 128));
        }
        self.device().processBlocks (1);
        EXPECT_EQ (first.getNumDroppedMessages() + second.getNumDroppedMessages(), 0);
        EXPECT_EQ (self.context().getNumDroppedLiveMidiMessages(), 1200 - 1024);
        return "Live MIDI: 176 incoming messages dropped (too many in one block)";
    }
};

TEST_P (EachCounterKind, IsReportedOnceWithItsIncrease)
{
    context().setCounterReportInterval (fastChecksMs);
    const auto expected = GetParam().causeAndExpect (*this);
    ASSERT_TRUE (runUntil ([&] { return ! counterWarnings().isEmpty(); }));
    waitForChecks (3);
    EXPECT_EQ (counterWarnings(), juce::StringArray (expected));
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, EachCounterKind,
    ::testing::Values (CounterCase { "ClipAudioNotReady", EachCounterKind::clipAudioNotReady },
                       CounterCase { "TooManyClipMessagesInOneBlock", EachCounterKind::tooManyClipMessagesInOneBlock },
                       CounterCase { "TooManyLiveMessagesInOneBlock", EachCounterKind::tooManyLiveMessagesInOneBlock }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (CounterReportTest, NothingIsReportedWhileNothingIsLost)
{
    context().setCounterReportInterval (fastChecksMs);
    auto* track = addAudioTrack();
    track->getPluginList().insertPlugin (edit->getPluginCache().createNewPlugin ("4osc"), 0);
    auto clip = track->insertMIDIClip ("notes", { 0.0, 2.0 });
    for (int i = 0; i < 16; ++i)
        clip->getSequence().addNote (48 + i, i * 0.25, 0.2, 100, 0, nullptr);
    auto& keys = devices->createVirtualMidiInput ("Keys");
    context().rebuildPlanNow();
    transport().play (false);

    for (int block = 0; block < 400; ++block)
    {
        keys.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
        device().processBlocks (1);
        if (block % 100 == 0)
            waitForChecks (1);
    }
    waitForChecks (3);
    EXPECT_TRUE (counterWarnings().isEmpty()) << counterWarnings().joinIntoString ("\n");
}

TEST_F (CounterReportTest, TheCountersAreLookedAtAboutOnceASecond)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    waitForChecks (1, 5000);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
}

TEST_F (CounterReportTest, ClipAudioMissingJustAfterASeekOrAStartIsNotReported)
{
    context().setCounterReportInterval (fastChecksMs);
    playAStretchedClip();   // a start
    seekAndPlayAtOnce (6.0);
    transport().stop (false, false);
    device().processBlocks (4);
    transport().setPosition (2.0);
    transport().play (false);
    device().processBlocks (blocksFor (EditPlaybackContext::seekSettleSeconds));
    ASSERT_GE (runningPlan().streamerUnderruns.load(), 2) << "each restart found its streamer unready";

    waitForChecks (3);
    EXPECT_TRUE (counterWarnings().isEmpty()) << counterWarnings().joinIntoString ("\n");
}

// What the audio thread counted is neither lost nor reported twice when the plan it came from is
// replaced, retired and deleted.
TEST_F (CounterReportTest, APlanSwapNeitherLosesNorRepeatsCounts)
{
    context().setCounterReportInterval (fastChecksMs);
    playAStretchedClip();
    auto* firstPlan = &runningPlan();

    const auto reported = outrunTheStreamer (1.0);
    ASSERT_GT (reported, 0);
    waitForChecks (1);
    ASSERT_EQ (counterWarnings(), juce::StringArray (underrunLine (reported)));

    const auto unreportedOfFirst = outrunTheStreamer (4.0);
    ASSERT_GT (unreportedOfFirst, 0);

    context().rebuildPlanNow();
    device().processBlocks (1);   // takes the new plan, retires the first
    ASSERT_NE (&runningPlan(), firstPlan);
    const auto atTheSwap = runningPlan().streamerUnderruns.load();   // no seek: counted
    const auto ofSecond = outrunTheStreamer (7.0);
    ASSERT_GT (ofSecond, 0);

    ASSERT_TRUE (runUntil ([&] { return context().getNumRetiredPlansPending() == 0; }));
    waitForChecks (3);
    EXPECT_EQ (counterWarnings(),
               juce::StringArray (underrunLine (reported), underrunLine (unreportedOfFirst + atTheSwap + ofSecond)));
}

TEST_F (CounterReportTest, WhatTheLastBlocksCountedIsReportedWhenPlaybackEnds)
{
    playAStretchedClip();
    const auto n = outrunTheStreamer (3.0);
    ASSERT_GT (n, 0);
    ASSERT_TRUE (counterWarnings().isEmpty()) << "no check has run yet";

    transport().freePlaybackContext();
    EXPECT_EQ (counterWarnings(), juce::StringArray (underrunLine (n)));
}
} // namespace
} // namespace audio_engine::test
