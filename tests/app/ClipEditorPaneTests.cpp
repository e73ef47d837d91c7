/*
 * Builds a whole main component under a temporary home, puts tracks and clips into its engine
 * directly, and sends the timeline a hand-made double-click. The tests then check which editor
 * pane is visible, which clip it holds, where it lies and what it paints. The click position is
 * computed from the timeline's own rows and time scale, so the timeline must first learn of the
 * new tracks.
 */
#include "app/MainComponent.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A double-click on a clip in the main window's timeline opens it in its editor in the window.
namespace
{
// Runs during static initialisation, so the variable is set before a fixture builds its main
// component.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

class ClipEditorPaneTest : public tolvan::test::IsolatedHomeTest
{
protected:
    ClipEditorPaneTest()
    {
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setBounds (0, 0, 1560, 960);
    }

    // The component is destroyed before the pump rather than by the member's own destructor, so
    // messages it leaves behind can run before the next test.
    ~ClipEditorPaneTest() override
    {
        main.reset();
        pump (10);
    }

    // Double-clicks the middle of a clip on the timeline, as the mouse would.
    void doubleClickClip (audio_engine::Clip& clip)
    {
        auto& timeline = main->getTimeline();
        // The tests add tracks straight to the engine, so the rows are refreshed by hand before
        // they are read.
        timeline.tracksChanged();
        const auto position = clip.getPosition();
        // A clip from 1.0 to 5.0 is hit at 3.0.
        const int x = timeline.timeToX ((position.getStart() + position.getEnd()) / 2.0);
        int y = -1;
        for (const auto& row : timeline.getRows())
            if (row.track == clip.getTrack() && row.laneIndex == -1)
                y = row.y + row.height / 2;
        ASSERT_GE (y, 0);
        const auto now = juce::Time::getCurrentTime();
        // Both components are the timeline, so the coordinates are local to it. The 2 is the click
        // count and false means the mouse was not dragged.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &timeline, &timeline, now, { (float) x, (float) y }, now, 2, false);
        timeline.mouseDoubleClick (e);
    }

    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (ClipEditorPaneTest, DoubleClickedClipsOpenInTheMatchingEditor)
{
    auto& daw = main->getEngine();
    auto* keys = daw.addTrack ("Keys", nullptr, DawEngine::midi);
    auto* midi = daw.createMidiClip (*keys, { 1.0, 5.0 }, "Riff");
    auto* drums = daw.addTrack ("Drums", nullptr, DawEngine::audio);
    const auto file = temp.file ("loop.wav");
    {
        // The writer owns the stream. Leaving this block destroys it, which completes the WAV
        // header and closes the file before the clip is made from it. 48000 frames at 48 kHz last
        // one second, the length of the clip at 2.0 to 3.0.
        juce::AudioBuffer<float> buffer (2, 48000);
        buffer.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    auto* wave = audio_engine::insertWaveClip (*drums, "Loop", file, { { 2.0, 3.0 }, 0.0 }).get();
    ASSERT_NE (wave, nullptr);

    EXPECT_FALSE (main->getPianoRoll().isVisible());
    doubleClickClip (*midi);
    EXPECT_TRUE (main->getPianoRoll().isVisible());
    EXPECT_EQ (main->getPianoRoll().getMidiClip(), midi);
    EXPECT_FALSE (main->getPianoRoll().getBounds().isEmpty());
    EXPECT_LE (main->getTimeline().getBottom(), main->getPianoRoll().getY()) << "the editor sits below the timeline";

    doubleClickClip (*wave);
    EXPECT_TRUE (main->getAudioEditor().isVisible());
    EXPECT_FALSE (main->getPianoRoll().isVisible());
    EXPECT_EQ (main->getAudioEditor().getAudioClip(), wave);
    EXPECT_EQ (main->getAudioEditor().titleLabel.getText(), "Audio: Loop");

    main->getAudioEditor().closeButton.triggerClick();
    // triggerClick only posts the click, so the pane closes later, from the message loop.
    ASSERT_TRUE (runUntil ([&] { return ! main->getAudioEditor().isVisible(); }));

    // Edits in the piano roll show in the timeline's clip at once.
    doubleClickClip (*midi);
    int timelineRepaints = 0;
    // The capture copies the handler already installed before the assignment replaces it, and the
    // new one passes the call on. The counter therefore counts notifications, not actual paints.
    main->getPianoRoll().onNotesChanged = [&, previous = main->getPianoRoll().onNotesChanged]
    {
        ++timelineRepaints;
        previous();
    };
    main->getPianoRoll().handleContextMenuResult (4, 1.0, 60);
    EXPECT_EQ (midi->getSequence().getNotes().size(), 1);
    EXPECT_EQ (timelineRepaints, 1);
}

TEST_F (ClipEditorPaneTest, TheOpenEditorIsPaintedInTheWindow)
{
    auto& daw = main->getEngine();
    auto* keys = daw.addTrack ("Keys", nullptr, DawEngine::midi);
    auto* midi = daw.createMidiClip (*keys, { 1.0, 5.0 }, "Riff");
    midi->getSequence().addNote (60, 0.0, 1.0, 127, 0, nullptr);
    doubleClickClip (*midi);

    auto& pianoRoll = main->getPianoRoll();
    // isShowing needs a window on the desktop, which this component is never given, so visibility
    // alone is accepted.
    ASSERT_TRUE (pianoRoll.isShowing() || pianoRoll.isVisible());
    const auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    tolvan::test::keepSnapshot (image, "TOLVAN_EDITOR_PANE_SNAPSHOT"); // set it to a file path to keep the picture

    // The piano roll's header band and its first white key row, where the pane sits in the window.
    const auto origin = pianoRoll.getBoundsInParent().getPosition();
    EXPECT_TRUE (tolvan::test::near (image.getPixelAt (origin.x + 300, origin.y + 26), juce::Colour (0xff13151a), 6));
    // Row tops lie at 1058 - 12 * n, so pitch 84 starts at 50 and lower pitches further down. The
    // bits set in 1354 are 1, 3, 6, 8 and 10, the black keys of an octave. Pitch 84 gives 84 % 12
    // = 0, a white key, and fits once 62 <= height - 60; the pixel is then taken at 55.
    int whiteKeyRow = -1;
    for (int n = 84; n >= 36 && whiteKeyRow < 0; --n)
        if (1058 - 12 * n + 12 <= pianoRoll.getHeight() - 60 && ((1354 >> (n % 12)) & 1) == 0)
            whiteKeyRow = 1058 - 12 * n;
    ASSERT_GE (whiteKeyRow, 0) << "the pane shows at least one pitch row";
    EXPECT_TRUE (tolvan::test::near (image.getPixelAt (origin.x + 30, origin.y + whiteKeyRow + 5), juce::Colour (0xffd8dee9), 6));
}
