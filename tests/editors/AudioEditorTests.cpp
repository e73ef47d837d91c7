/*
 * Drives an audio clip editor from outside: through its sliders, mouse handlers, menus and timer,
 * then checks the clip's state, rendered audio or pixels of a snapshot. The first fixture puts a 4
 * s clip on a track and hands it to the editor; its tests call the editor's handlers directly or
 * pump messages, so deferred work happens at a known point. The second fixture plays a sine
 * through a dummy device in real time, makes one edit in mid-play and looks for clicks in what the
 * device captured. The pixel numbers rest on a 1200 by 400 editor, where an unzoomed 4 s clip gets
 * 300 px per second.
 */
#include "tests/editors/ClipEditorTestSupport.h"

#include "tests/engine/DawEngineInputsTestSupport.h"

using namespace tolvan::test;

namespace
{
class AudioEditorTest : public ClipEditorTest
{
protected:
    AudioEditorTest()
    {
        track = audioTrack();
        clip = waveClip (*track, 1.0, 4.0);
        audioEditor->setAudioClip (clip);
    }

    // Picks the mode as a user would, with a synchronous notification, so the clip has changed
    // when this returns. Combo box ids start at 1 because JUCE uses 0 for "nothing selected"; a
    // name that is not in the list gives index -1, hence id 0, and clears the selection.
    void setStretchMode (const juce::String& name)
    {
        const auto names = DawEngine::getStretchModeNames();
        audioEditor->stretchModeBox.setSelectedId (names.indexOf (name) + 1, juce::sendNotificationSync);
    }

    // Starts real playback, which makes the editor hold back pitch and fade edits. A failed ASSERT
    // here leaves only this helper, not the test that called it.
    void play()
    {
        auto& transport = daw->edit->getTransport();
        transport.ensureContextAllocated();
        transport.play (false);
        ASSERT_TRUE (transport.isPlaying());
    }

    // Renders the track alone (0..seconds) and reads the 48 kHz result back.
    juce::AudioBuffer<float> renderTrack (double seconds)
    {
        // The counter gives each render its own file, so a later render cannot overwrite an
        // earlier one within a test.
        const auto file = temp.file ("render-" + juce::String (++renders) + ".wav");
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void. If the file
        // cannot be read, the buffer comes back with no samples.
        EXPECT_TRUE (daw->renderRangeTo48kWav ({ 0.0, seconds }, { track }, file));
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> buffer (2, reader != nullptr ? (int) reader->lengthInSamples : 0);
        if (reader != nullptr)
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // Level of the left channel between two times in seconds. The JUCE call takes a start and a
    // count, so 1.0 to 3.0 becomes start 48000 and 96000 samples; the range has to lie inside the
    // buffer.
    static float rms (const juce::AudioBuffer<float>& b, double from, double to)
    {
        return b.getRMSLevel (0, (int) (from * 48000.0), (int) ((to - from) * 48000.0));
    }

    // Positions after warping, in the engine's marker order, so an index into this list is also
    // the marker index that the editor and its menu handler use.
    std::vector<double> markerWarpTimes()
    {
        std::vector<double> times;
        for (const auto& m : DawEngine::getWarpMarkerTimes (*clip))
            times.push_back (m.second);
        return times;
    }

    AudioTrack* track = nullptr;
    // Not owned here. A test that swaps the clip must set this pointer and call setAudioClip
    // again, or the editor keeps working with the removed one.
    WaveAudioClip* clip = nullptr;
    int renders = 0;
};
} // namespace

TEST_F (AudioEditorTest, ControlsShowTheClipAndFollowItsChanges)
{
    clip->setGainDB (-3.0f);
    clip->setFadeIn (0.5);
    clip->setIsReversed (true);
    // The clip was changed behind the editor's back, so it is handed over again to make the
    // controls read the new values.
    audioEditor->setAudioClip (clip);
    EXPECT_EQ (audioEditor->titleLabel.getText(), "Audio: Clip");
    EXPECT_DOUBLE_EQ (audioEditor->gainSlider.getValue(), -3.0);
    EXPECT_DOUBLE_EQ (audioEditor->fadeInSlider.getValue(), 0.5);
    EXPECT_TRUE (audioEditor->reverseToggle.getToggleState());
    EXPECT_EQ (audioEditor->stretchModeBox.getSelectedId(), 1);
    EXPECT_EQ (audioEditor->stretchModeBox.getText(), "No Stretch");
    // The range does not shrink to the 4 s clip: it ends at 5 s here, while a clip stretched to 8
    // s gets 8 s in the pitch test.
    EXPECT_DOUBLE_EQ (audioEditor->fadeOutSlider.getMaximum(), 5.0);
    ASSERT_NE (audioEditor->thumbnail, nullptr);

    // Choosing a stretch mode also turns warping on. The mode lives in the clip, which is why it
    // reappears below after the editor was emptied and given the clip again.
    setStretchMode ("SoundTouch (Better)");
    EXPECT_TRUE (DawEngine::isClipWarpEnabled (*clip));
    EXPECT_EQ (clip->getTimeStretchMode(), audio_engine::StretchModes::soundtouchBetter);

    audioEditor->setAudioClip (nullptr);
    EXPECT_EQ (audioEditor->titleLabel.getText(), "Audio Editor (no clip selected)");
    audioEditor->setAudioClip (clip);
    EXPECT_EQ (audioEditor->stretchModeBox.getText(), "SoundTouch (Better)");

    // A clip deleted elsewhere resets the editor on the next look-up.
    ASSERT_TRUE (daw->deleteClip (*clip));
    // This look-up is what notices the deletion, so it has to come before the thumbnail and title
    // checks.
    EXPECT_EQ (audioEditor->getAudioClip(), nullptr);
    EXPECT_EQ (audioEditor->thumbnail, nullptr);
    EXPECT_EQ (audioEditor->titleLabel.getText(), "Audio Editor (no clip selected)");
}

TEST_F (AudioEditorTest, ZoomAndWheelKeepTheViewInsideTheClip)
{
    // Times are relative to the clip's start, not to the edit: the clip begins at 1 s, yet 2.0
    // maps to 600, the middle of the view.
    EXPECT_EQ (audioEditor->timeToX (2.0), 600);
    EXPECT_DOUBLE_EQ (audioEditor->xToTime (300), 1.0);

    // A plain vertical wheel zooms; a horizontal one, or a vertical one with Shift, scrolls.
    const auto wheel = [this] (float dx, float dy, int mods)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = dx;
        details.deltaY = dy;
        audioEditor->mouseWheelMove (event (*audioEditor, 300, 200, juce::ModifierKeys (mods)), details);
    };
    wheel (0.0f, -1.0f, shift);
    EXPECT_DOUBLE_EQ (audioEditor->scrollSeconds, 0.0) << "at zoom 1 nothing scrolls";

    for (int i = 0; i < 3; ++i)
        wheel (0.0f, 1.0f, 0);
    // Each notch multiplies the zoom by 1.25, and 1.25 cubed is 1.953125. The view now spans 4 /
    // 1.953125 = 2.048 s, so the horizontal notch below scrolls 0.512 s from a start still at 0.
    EXPECT_NEAR (audioEditor->zoom, 1.953125, 1e-9);
    wheel (-1.0f, 0.0f, 0);   // horizontal: a quarter of the span
    EXPECT_NEAR (audioEditor->scrollSeconds, 4.0 / 1.953125 * 0.25, 1e-9);
    // Far more notches than needed, to run into the limit: the last start that keeps the view
    // inside the clip is 4 - 2.048 = 1.952 s.
    for (int i = 0; i < 20; ++i)
        wheel (0.0f, -1.0f, shift);
    EXPECT_NEAR (audioEditor->scrollSeconds, 4.0 - 4.0 / 1.953125, 1e-9);

    audioEditor->zoomOutButton.triggerClick();
    // triggerClick only posts a message, so the click has no effect until the message loop has
    // run.
    pump (20);
    EXPECT_NEAR (audioEditor->zoom, 1.953125 * 0.75, 1e-9);
    // At zoom 1.465 the view spans about 2.731 s, so the old scroll of 1.952 s would run past the
    // clip's end; it has to come down to 1.269 s or less.
    EXPECT_LE (audioEditor->scrollSeconds, 4.0 - 4.0 / audioEditor->zoom + 1e-9) << "zooming out keeps the view inside";
    for (int i = 0; i < 20; ++i)
        audioEditor->zoomInButton.triggerClick();
    pump (50);
    EXPECT_DOUBLE_EQ (audioEditor->zoom, 24.0);
}

TEST_F (AudioEditorTest, PitchScalesLengthOffsetAndFades)
{
    // Start 1 s, length 4 s, source offset 1 s. An offset and fades other than zero are needed to
    // see that they scale along with the length.
    clip->setPosition ({ { 1.0, 5.0 }, 1.0 });
    clip->setFadeIn (1.0);
    clip->setFadeOut (2.0);
    audioEditor->setAudioClip (clip);

    // Twelve semitones double the speed, so length, offset and both fades halve while the start
    // stays put.
    audioEditor->pitchSlider.setValue (12.0, juce::sendNotificationSync);
    auto position = clip->getPosition();
    EXPECT_NEAR (position.getLength(), 2.0, 1e-9);
    EXPECT_NEAR (position.getOffset(), 0.5, 1e-9);
    EXPECT_NEAR (clip->getFadeIn(), 0.5, 1e-9);
    EXPECT_NEAR (clip->getFadeOut(), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ (position.getStart(), 1.0);
    EXPECT_NEAR (clip->getSpeedRatio(), 2.0, 1e-9);
    EXPECT_FALSE (clip->getProxyAllowed());
    EXPECT_DOUBLE_EQ (clip->getPitchChange(), 0.0) << "no stretch mode: no pitch property";

    // The slider value is absolute, not added to the last one. Going from +12 to -12 takes the
    // speed from 2 to 0.5, so everything grows fourfold: the length from 2 to 8 s, the offset from
    // 0.5 to 2 s.
    audioEditor->pitchSlider.setValue (-12.0, juce::sendNotificationSync);
    position = clip->getPosition();
    EXPECT_NEAR (position.getLength(), 8.0, 1e-9);
    EXPECT_NEAR (position.getOffset(), 2.0, 1e-9);
    EXPECT_NEAR (clip->getFadeIn(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ (audioEditor->fadeInSlider.getMaximum(), 8.0);
}

TEST_F (AudioEditorTest, PitchWhilePlayingWaitsForTheTimerOrTheDragEnd)
{
    play();
    audioEditor->pitchSlider.setValue (12.0, juce::sendNotificationSync);
    EXPECT_TRUE (audioEditor->pitchChangePending);
    EXPECT_TRUE (audioEditor->isTimerRunningForTests());
    EXPECT_NEAR (clip->getPosition().getLength(), 4.0, 1e-9);

    // The tick is called by hand so that the test need not wait for the real timer. The first tick
    // applies the pending pitch and leaves the timer running; the next finds nothing to do and
    // stops it.
    audioEditor->timerCallback();
    EXPECT_FALSE (audioEditor->pitchChangePending);
    EXPECT_NEAR (clip->getPosition().getLength(), 2.0, 1e-9);
    audioEditor->timerCallback();
    EXPECT_FALSE (audioEditor->isTimerRunningForTests()) << "a tick with nothing pending stops the timer";

    audioEditor->pitchSlider.setValue (0.0, juce::sendNotificationSync);
    // Ending the drag applies the value at once and stops the timer, without waiting for a tick.
    audioEditor->pitchDragEnded();
    EXPECT_FALSE (audioEditor->isTimerRunningForTests());
    EXPECT_NEAR (clip->getPosition().getLength(), 4.0, 1e-9);
}

TEST_F (AudioEditorTest, FadeSlidersClampAndWaitForTheDragEndWhilePlaying)
{
    audioEditor->fadeInSlider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_NEAR (clip->getFadeIn(), 3.0, 1e-9);
    // The fade being moved gives way to the other one: 4 s less 0.01 s less the 3 s fade-in leaves
    // 0.99 s.
    audioEditor->fadeOutSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_NEAR (clip->getFadeOut(), 0.99, 1e-9) << "both together stay 0.01 s inside the clip";

    // Back to zero while stopped, so that any fade seen during playback below can only come from
    // the pending edit.
    audioEditor->fadeInSlider.setValue (0.0, juce::sendNotificationSync);
    audioEditor->fadeOutSlider.setValue (0.0, juce::sendNotificationSync);

    play();
    audioEditor->fadeInSlider.setValue (1.0, juce::sendNotificationSync);
    audioEditor->fadeOutSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_TRUE (audioEditor->fadeEditPending);
    EXPECT_DOUBLE_EQ (clip->getFadeIn(), 0.0) << "the clip is untouched until the drag ends";
    EXPECT_DOUBLE_EQ (audioEditor->pendingFadeIn, 1.0);
    audioEditor->fadeDragEnded();
    EXPECT_FALSE (audioEditor->fadeEditPending);
    EXPECT_NEAR (clip->getFadeIn(), 1.0, 1e-9);
    EXPECT_NEAR (clip->getFadeOut(), 0.5, 1e-9);
}

TEST_F (AudioEditorTest, AFadeDraggedWhilePlayingAndReleasedAfterStopKeepsItsFinalValue)
{
    play();
    audioEditor->fadeInSlider.setValue (1.0, juce::sendNotificationSync);
    ASSERT_TRUE (audioEditor->fadeEditPending);
    daw->edit->getTransport().stop (false, false);

    // With the transport stopped the slider writes straight to the clip. The 1.0 s stored during
    // playback is now out of date, and the drag end must drop it instead of applying it.
    audioEditor->fadeInSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_NEAR (clip->getFadeIn(), 2.0, 1e-9);
    audioEditor->fadeDragEnded();
    EXPECT_NEAR (clip->getFadeIn(), 2.0, 1e-9) << "the drag end must not bring back the value seen while playing";
    EXPECT_FALSE (audioEditor->fadeEditPending);
}

TEST_F (AudioEditorTest, AltClickAddsAMarkerThatDragsOnTheGrid)
{
    // A plain click on empty waveform does nothing.
    click (*audioEditor, 600, 200);
    EXPECT_TRUE (markerWarpTimes().empty());

    // Alt+click adds one at 2 s (the clip starts its source at 0, ratio 1) and drags it at once.
    press (*audioEditor, 600, 200, left (alt));
    ASSERT_TRUE (DawEngine::isClipWarpEnabled (*clip)) << "adding a marker picks a stretch mode";
    ASSERT_GE (audioEditor->draggedMarker, 0);
    auto times = markerWarpTimes();
    // Kept because the editor resets its own index to -1 on release, while the checks below still
    // need this marker.
    const auto index = (size_t) audioEditor->draggedMarker;
    EXPECT_NEAR (times[index], 2.0, 1e-6);

    // 120 bpm, 1/16: a drag snaps to 0.125 s steps from the clip start; Shift drags freely.
    drag (*audioEditor, 700, 200, left (alt));   // 2.333 s -> 2.375 s
    // x 700 is 2.333 s, or 18.67 grid steps of 0.125 s; the nearest whole step is 19, which gives
    // 2.375 s.
    EXPECT_NEAR (markerWarpTimes()[index], 2.375, 1e-6);
    drag (*audioEditor, 700, 200, left (shift));
    EXPECT_NEAR (markerWarpTimes()[index], 700.0 / 300.0, 1e-6);
    release (*audioEditor, 700, 200, left (shift));
    EXPECT_EQ (audioEditor->draggedMarker, -1);

    // A press within 10 px picks the marker again; 11 px away does not.
    press (*audioEditor, 710, 200);
    // The free drag left the marker at x 700, so 710 is just within reach and 711 just outside it.
    // Picking up an existing marker needs no Alt.
    EXPECT_EQ (audioEditor->draggedMarker, (int) index);
    release (*audioEditor, 710, 200);
    press (*audioEditor, 711, 200);
    EXPECT_EQ (audioEditor->draggedMarker, -1);
    release (*audioEditor, 711, 200);
}

TEST_F (AudioEditorTest, WarpMenuOffersMarkerItemsOnlyNearAMarker)
{
    // Flattens a menu, submenus included, into id -> (text, enabled). Entries with id 0 cannot be
    // chosen and are left out. Indexing the map with an id it lacks yields an empty, disabled
    // entry, so absence is tested with count().
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::map<int, std::pair<juce::String, bool>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                items[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };
        return items;
    };

    // A value other than zero, so the settings item has to show the facade's current swing in its
    // text.
    daw->swingPercent = 25.0;
    // Marker -1 means that none is near the click; the marker's own items, 3 and 20, must then be
    // missing altogether, not just disabled.
    auto items = itemsOf (audioEditor->buildWarpMenu (-1, 1.234));
    EXPECT_EQ (items.count (3), 0u);
    EXPECT_EQ (items.count (20), 0u);
    EXPECT_FALSE (items[21].second) << "no markers to quantize";
    EXPECT_EQ (items[22].first, "Quantize / Swing Settings (Swing 25%, Strength 100%)...");
    EXPECT_EQ (items[1].first, "Add Warp Marker Here (1.23s)");
    EXPECT_EQ (items[11].first, "Medium Sensitivity (Balanced)");
    EXPECT_EQ (items[2].first, "Reset All Warp Markers");

    // The arguments are the item id, the clicked time and the marker index. The first marker added
    // brings a start marker with it, so the new one has index 1.
    audioEditor->handleWarpMenuResult (1, 1.3, -1);
    ASSERT_EQ (markerWarpTimes().size(), 2u) << "the start marker and the new one";
    items = itemsOf (audioEditor->buildWarpMenu (1, 1.3));
    EXPECT_EQ (items[20].first, "Quantize This Warp Marker to Grid");
    EXPECT_EQ (items[3].first, "Delete Warp Marker");
    EXPECT_TRUE (items[21].second);

    audioEditor->handleWarpMenuResult (20, 1.3, 1);
    // 1.3 s is 10.4 steps of 0.125 s; step 10 lies at 1.25 s.
    EXPECT_NEAR (markerWarpTimes()[1], 1.25, 1e-6);
    audioEditor->handleWarpMenuResult (3, 0.0, -1);
    EXPECT_EQ (markerWarpTimes().size(), 2u) << "delete without a picked marker does nothing";
    audioEditor->handleWarpMenuResult (3, 0.0, 1);
    EXPECT_EQ (markerWarpTimes().size(), 1u);

    // The settings item changes only the facade's swing and strength.
    double shownSwing = -1.0;
    // Stands in for the dialog and answers at once, so the result can be checked without a window.
    audioEditor->showSwingSettings = [&] (double swing, double, juce::Component*, std::function<void (double, double)> done)
    {
        shownSwing = swing;
        // The swing is deliberately out of range: 150 must be stored as 100, while the strength of
        // 40 passes unchanged.
        done (150.0, 40.0);
    };
    // A ValueTree is a handle to shared data, so a plain copy would change along with the clip and
    // the comparison below could not fail.
    const auto before = clip->state.createCopy();
    audioEditor->handleWarpMenuResult (22, 0.0, -1);
    EXPECT_DOUBLE_EQ (shownSwing, 25.0);
    EXPECT_DOUBLE_EQ (daw->swingPercent, 100.0);
    EXPECT_DOUBLE_EQ (daw->quantizeStrengthPercent, 40.0);
    EXPECT_TRUE (clip->state.isEquivalentTo (before));
}

TEST_F (AudioEditorTest, OfflineRenderHearsGainReversalAndPitch)
{
    // A sine rising from silence to half scale over the clip's 4 s.
    const auto file = writeWave ("ramp.wav", 4.0, [] (int i, double rate) { return sine (i, rate) * (float) (i / (4.0 * rate)); });
    clip->removeFromParent();
    // Placed at 0 s, so that render time, clip time and file time agree and the windows below can
    // be read as file positions.
    clip = audio_engine::insertWaveClip (*track, "Ramp", file, { { 0.0, 4.0 }, 0.0 }).get();
    audioEditor->setAudioClip (clip);

    const auto plain = renderTrack (4.0);
    audioEditor->gainSlider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (clip->getGainDB(), -6.0f);
    const auto quieter = renderTrack (4.0);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (quieter, 1.0, 3.0) / rms (plain, 1.0, 3.0)), -6.0f, 0.1f);

    // Back to unity gain, as the reversed render is compared with the plain one.
    audioEditor->gainSlider.setValue (0.0, juce::sendNotificationSync);
    // The toggle is set silently and the handler is then called by hand; the handler works from
    // the toggle's state, so the order matters.
    audioEditor->reverseToggle.setToggleState (true, juce::dontSendNotification);
    audioEditor->reverseClicked();
    ASSERT_TRUE (clip->getIsReversed());
    const auto reversed = renderTrack (4.0);
    // Reversed, 0.2..1.0 s plays the file's 3.8..3.0 s. On the linear ramp those two windows
    // differ in level by about 5.3 to 1, so a factor of 4 leaves some room.
    EXPECT_GT (rms (reversed, 0.2, 1.0), 4.0f * rms (reversed, 3.0, 3.8)) << "loud first, quiet last";
    EXPECT_NEAR (rms (reversed, 0.2, 1.0), rms (plain, 3.0, 3.8), 0.02f);

    audioEditor->reverseToggle.setToggleState (false, juce::dontSendNotification);
    audioEditor->reverseClicked();
    audioEditor->pitchSlider.setValue (12.0, juce::sendNotificationSync);
    // Renders the full 4 s although the clip now ends at 2 s, so that the silence after it can be
    // measured. The two windows leave a small gap around the end itself.
    const auto octaveUp = renderTrack (4.0);
    EXPECT_GT (rms (octaveUp, 1.5, 1.95), 0.1f);
    EXPECT_LT (rms (octaveUp, 2.05, 4.0), 1.0e-4f) << "the clip now lasts 2 s";
}

TEST_F (AudioEditorTest, SnapshotShowsFadesMarkersAndStretchTints)
{
    setStretchMode ("SoundTouch (Better)");
    clip->setFadeIn (0.5);
    clip->setFadeOut (1.0);
    // Markers at 1 s and 2 s; the second moved to 2.5 s stretches 1..2.5 and compresses 2.5..4.
    ASSERT_GE (daw->addWarpMarker (*clip, 1.0, 1.0), 0);
    const auto second = daw->addWarpMarker (*clip, 2.0, 2.0);
    ASSERT_GE (second, 0);
    // The source second 1..2 now fills 1.5 s and is stretched; the remaining 2 s of source are
    // squeezed into the 1.5 s up to the clip's end.
    ASSERT_TRUE (DawEngine::moveWarpMarker (*clip, second, 2.5, true));
    audioEditor->setAudioClip (clip);
    // JUCE fills a thumbnail in the background; a snapshot taken earlier could lack part of the
    // waveform.
    ASSERT_TRUE (runUntil ([&] { return audioEditor->thumbnail->isFullyLoaded(); }));

    const auto image = audioEditor->createComponentSnapshot (audioEditor->getLocalBounds(), true, 1.0f);
    keepSnapshot (image, "TOLVAN_AUDIO_EDITOR_SNAPSHOT"); // set it to a file path to keep the picture

    const auto background = juce::Colour (0xff0c0d10);
    // Stretch tint (cyan) between the markers at 1 and 2.5 s, compression tint (amber) after, read
    // between the two channels' waveforms and off the grid lines (a 1/16 line every 37.5 px).
    EXPECT_TRUE (near (image.getPixelAt (430, 215), background.overlaidWith (juce::Colour (0x1222d3ee)), 3));
    // x 1000 is 3.33 s, in the compressed part; x 430 above is 1.43 s, in the stretched part, and
    // x 200 below is 0.67 s, before the first marker.
    EXPECT_TRUE (near (image.getPixelAt (1000, 215), background.overlaidWith (juce::Colour (0x14f59e0b)), 3));
    EXPECT_TRUE (near (image.getPixelAt (200, 215), background, 3)) << "the unstretched first second has no tint";

    // Fade-in triangle (0..150 px at the top, down to the bottom at x 0) and its line.
    EXPECT_TRUE (near (image.getPixelAt (20, 225), background.overlaidWith (juce::Colour (0x33ff7a18)), 3));
    // The 0.5 s fade is 150 px wide, and its line runs from (150, 70) down to (0, 400). At y 225
    // it passes near x 80, so x 20 lies inside the triangle and x 100 outside.
    EXPECT_TRUE (near (image.getPixelAt (100, 225), background, 3)) << "right of the fade line";
    // Looks one pixel to either side with a wide tolerance, since a slanted line is blended with
    // its background. At y 235, half-way down, the lines cross x 75 and x 1050.
    const auto onLine = [&] (int x, int y)
    {
        for (int dx = -1; dx <= 1; ++dx)
            if (near (image.getPixelAt (x + dx, y), juce::Colour (0xffff7a18), 30))
                return true;
        return false;
    };
    EXPECT_TRUE (onLine (75, 235));
    EXPECT_TRUE (onLine (1050, 235)) << "the fade-out line from (900, 70) to (1200, 400)";

    // Marker handles: an orange disc with a dark dot at y 72..82.
    const int markerX = audioEditor->timeToX (1.0);
    // Three pixels off centre hits the disc and misses the dot, which covers the centre at y 77.
    EXPECT_TRUE (near (image.getPixelAt (markerX + 3, 77), juce::Colour (0xffff7a18), 10));
    EXPECT_TRUE (near (image.getPixelAt (markerX, 77), juce::Colour (0xff0c0d10), 10));

    // The hint of a warping clip.
    audioEditor->setAudioClip (nullptr);
    const auto empty = audioEditor->createComponentSnapshot (audioEditor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (near (empty.getPixelAt (600, 300), background));
}

TEST_F (AudioEditorTest, AReversedClipIsDrawnMirrored)
{
    // Sound only in the first second of the file.
    const auto file = writeWave ("burst.wav", 4.0, [] (int i, double rate) { return i < rate ? sine (i, rate) : 0.0f; });
    clip->removeFromParent();
    clip = audio_engine::insertWaveClip (*track, "Burst", file, { { 0.0, 4.0 }, 0.0 }).get();

    // Tells for every 50th pixel column whether the waveform's cyan appears in it. It hands the
    // clip over again first, so the picture follows a change of direction made just before the
    // call.
    const auto waveColumns = [&]
    {
        audioEditor->setAudioClip (clip);
        EXPECT_TRUE (runUntil ([&] { return audioEditor->thumbnail->isFullyLoaded(); }));
        const auto image = audioEditor->createComponentSnapshot (audioEditor->getLocalBounds(), true, 1.0f);
        keepSnapshot (image, clip->getIsReversed() ? "TOLVAN_AUDIO_EDITOR_REVERSED_SNAPSHOT" : "TOLVAN_AUDIO_EDITOR_SNAPSHOT");
        std::vector<bool> columns;
        for (int x = 0; x < 1200; x += 50)
        {
            bool wave = false;
            for (int y = 180; y < 300 && ! wave; ++y)
                wave = near (image.getPixelAt (x, y), juce::Colour (0xff22d3ee), 60);
            columns.push_back (wave);
        }
        return columns;
    };

    const auto forward = waveColumns();
    // Column 2 is x 100, or 0.33 s, inside the burst; column 20 is x 1000, or 3.33 s, in the
    // silence. Mirrored, the burst fills 3..4 s and the two swap.
    EXPECT_TRUE (forward[2]);
    EXPECT_FALSE (forward[20]);
    clip->setIsReversed (true);
    const auto backward = waveColumns();
    EXPECT_FALSE (backward[2]);
    EXPECT_TRUE (backward[20]);
}

//==============================================================================
// Edits made while the Dummy device plays a sine, judged by what the device wrote: no sample step
// across the edit may exceed the sine's own largest step.
class AudioEditorPlaybackTest : public DawEngineInputsTest
{
protected:
    static constexpr double rate = 48000.0;

    void SetUp() override
    {
        audio_engine::DummyAudioIODevice::Config config;
        config.pace = audio_engine::DummyAudioIODevice::Pace::realTime;
        config.sampleRate = rate;
        config.blockSize = 512;
        // Room for 0.6 s: the edit comes at about 0.3 s, which leaves about as much output after
        // it as before.
        config.outputCaptureSamples = (int) (0.6 * rate);
        device = &reopenDummy (config);

        track = daw->addTrack ("Sine", nullptr, DawEngine::audio);
        const auto file = temp.file ("media/sine.wav");
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer (2, (int) (2.0 * rate));
        // At 110 Hz and half scale the largest step between samples is about 0.5 * 2 * pi * 110 /
        // 48000 = 0.0072, small enough for a click to stand out.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // Destroying the writer completes the file; this has to happen before the clip opens it.
        writer.reset();
        clip = audio_engine::insertWaveClip (*track, "Sine", file, { { 0.0, 2.0 }, 0.0 }).get();
        editor = std::make_unique<AudioEditorComponent> (*daw);
        editor->setBounds (0, 0, 1200, 400);
        editor->setAudioClip (clip);
    }

    // Stops playback first, then drops the editor while the engine it refers to still exists.
    void TearDown() override
    {
        daw->edit->getTransport().stop (false, false);
        editor.reset();
    }

    // Plays until about 0.3 s, notes the position, makes the edit and waits until the capture
    // buffer is full. The caller's edit runs on the test's thread while the device keeps going.
    void playAndEdit (const std::function<void()>& makeEdit)
    {
        auto& transport = daw->edit->getTransport();
        transport.ensureContextAllocated();
        transport.getCurrentPlaybackContext()->rebuildPlanNow();
        transport.play (false);
        // Rounded up to whole blocks: 14400 / 512 = 28.1 gives 29 blocks, or 14848 samples.
        const auto blocksToEdit = (juce::int64) std::ceil (0.3 * rate / device->getCurrentBufferSizeSamples());
        ASSERT_TRUE (runUntil ([&] { return device->getNumBlocksProcessed() >= blocksToEdit; }));
        // Read before the edit, and the smaller of the two counts, so the edit cannot be heard
        // earlier than this position.
        editSample = (int) juce::jmin ((juce::int64) device->getNumCapturedSamples(),
                                       device->getNumBlocksProcessed() * device->getCurrentBufferSizeSamples());
        makeEdit();
        ASSERT_TRUE (runUntil ([&] { return device->getNumCapturedSamples() >= device->getCapturedOutput().getNumSamples(); }));
        transport.stop (false, false);
    }

    // Measures the sine's own step from 0.1 s, past the start of playback, to two blocks before
    // the edit, then holds the rest of the capture to that value plus 5 percent. The allowance is
    // for edits that make the sine itself steeper.
    void expectNoStepAboveTheSines (float allowance) const
    {
        const auto block = device->getCurrentBufferSizeSamples();
        const auto sineStep = largestStep ((int) (0.1 * rate), editSample - 2 * block);
        // Without this, silence would pass, as it has no steps at all.
        ASSERT_GT (sineStep, 0.005f) << "the device really played the sine";
        EXPECT_LE (largestStep (editSample - block, device->getNumCapturedSamples()), sineStep * 1.05f * allowance)
            << "sine's own step " << sineStep;
    }

    float largestStep (int from, int to) const
    {
        const auto& out = device->getCapturedOutput();
        float largest = 0.0f;
        // Starts at 1 or later because each step looks back one sample, and stops at what was
        // really captured. An empty range gives 0.
        for (int i = juce::jmax (1, from); i < juce::jmin (to, device->getNumCapturedSamples()); ++i)
            largest = juce::jmax (largest, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        return largest;
    }

    audio_engine::DummyAudioIODevice* device = nullptr;
    AudioTrack* track = nullptr;
    audio_engine::WaveAudioClip* clip = nullptr;
    std::unique_ptr<AudioEditorComponent> editor;
    int editSample = 0;
};

// A 1.5 s fade-in lands while the play head is at 0.3 s: the level drops at once, inside the de-click.
TEST_F (AudioEditorPlaybackTest, AFadeReleasedWhilePlayingIsClickFree)
{
    playAndEdit ([&]
    {
        // While playing, the slider only stores the value, so the clip's fade is still 0 here; the
        // drag end is what changes the sound.
        editor->fadeInSlider.setValue (1.5, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (clip->getFadeIn(), 0.0);
        editor->fadeDragEnded();
        EXPECT_NEAR (clip->getFadeIn(), 1.5, 1e-9);
    });
    expectNoStepAboveTheSines (1.0f);
}

// A fifth up jumps within the source; the sine then steps up to 1.5 times more per sample by itself.
TEST_F (AudioEditorPlaybackTest, APitchChangeWhilePlayingIsClickFree)
{
    playAndEdit ([&]
    {
        editor->pitchSlider.setValue (7.0, juce::sendNotificationSync);
        editor->pitchDragEnded();
        EXPECT_NEAR (clip->getSpeedRatio(), std::pow (2.0, 7.0 / 12.0), 1e-9);
    });
    // Seven semitones raise the speed by 2^(7/12) = 1.498, and the sine's steps grow by the same
    // factor, so a limit of 1.5 covers them.
    expectNoStepAboveTheSines (1.5f);
}

TEST_F (AudioEditorTest, HeaderDragDetachesOnlyBeyondFourteenPixelsOutsideTheWindow)
{
    int requests = 0;
    audioEditor->onDetachRequested = [&] (juce::Point<int>) { ++requests; };
    press (*audioEditor, 600, 20);
    drag (*audioEditor, 600, 410);   // out of the 400 px high window, but still a press in the header
    EXPECT_EQ (requests, 1);
    release (*audioEditor, 600, 410);

    // The second drag goes far from the press but stays inside the window, so neither distance
    // alone nor the 13 px move may raise the count.
    press (*audioEditor, 600, 20);
    drag (*audioEditor, 600, 33);    // 13 px
    drag (*audioEditor, 1100, 300);
    EXPECT_EQ (requests, 1) << "inside the window nothing detaches";
    release (*audioEditor, 1100, 300);
    // Presses and drags that begin in the header must not reach the waveform, even when the
    // pointer passes over it.
    EXPECT_TRUE (markerWarpTimes().empty());
}

TEST_F (AudioEditorTest, HandlesJustOutsideTheViewStayAtTheEdgeAndAnUnwarpedClipHasNoTints)
{
    const auto background = juce::Colour (0xff0c0d10);
    // Not warping: no tint anywhere between the channels, whatever the markers would be.
    audioEditor->setAudioClip (clip);
    ASSERT_TRUE (runUntil ([&] { return audioEditor->thumbnail->isFullyLoaded(); }));
    auto image = audioEditor->createComponentSnapshot (audioEditor->getLocalBounds(), true, 1.0f);
    // x 430 and x 1000 are the spots where the snapshot test finds tints once the clip is warping.
    for (int x : { 100, 430, 1000 })
        EXPECT_TRUE (near (image.getPixelAt (x, 215), background, 3)) << x;

    // A marker 4 px beyond the right edge still shows its handle, clamped to x = W - 6.
    setStretchMode ("SoundTouch (Better)");
    ASSERT_GE (daw->addWarpMarker (*clip, 3.0, 3.0), 0);
    // Zoom and scroll are set directly, because wheel notches could not put the marker exactly 4
    // px outside the view.
    audioEditor->zoom = 2.0;
    audioEditor->scrollSeconds = 3.0 - 2.0 - 4.0 / 600.0;   // 600 px per second: 3 s lies at x 1204
    ASSERT_EQ (audioEditor->timeToX (3.0), 1204);
    image = audioEditor->createComponentSnapshot (audioEditor->getLocalBounds(), true, 1.0f);
    // The clamped handle is centred at 1200 - 6 = 1194, so its disc shows at 1191 and its dot at
    // 1194.
    EXPECT_TRUE (near (image.getPixelAt (1194 - 3, 77), juce::Colour (0xffff7a18), 10)) << "the handle's disc at the edge";
    EXPECT_TRUE (near (image.getPixelAt (1194, 77), background, 10)) << "and its dot";
}
