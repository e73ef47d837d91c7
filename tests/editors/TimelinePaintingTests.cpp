/*
 * Renders the timeline into an image and compares single pixels or pixel counts with the expected
 * colours. A test builds its tracks and clips, calls tracksChanged(), waits until the waveform
 * thumbnail is loaded where one matters, and takes the snapshot last, since later changes would
 * not show in it. Sample points come from timeToX() and the row list, so they follow the layout.
 * The playhead test is the exception: it calls the timer callback by hand and watches the x
 * position it stores.
 */
#include "tests/editors/TimelineTestSupport.h"
#include "tests/support/PixelChecks.h"

using namespace tolvan::test;

TEST_F (TimelineTest, SnapshotOfASmallProjectShowsClipsSelectionHeadAndPlayhead)
{
    auto* drums = audioTrack ("Drums");
    auto* keys = midiTrack ("Keys");
    auto* group = daw->addSubmixGroup ("Band", nullptr);
    daw->addTrack ("Bass", group, DawEngine::audio);
    daw->addAuxReturn ("Verb", -1);
    // The clip runs from 1.0 to 4.0 s. Its fades cover 1.0 to 1.5 s and 3.2 to 4.0 s, so the
    // samples at 2.0 and 2.5 s below lie clear of both.
    auto* clip = waveClip (*drums, 1.0, 3.0, 0.0, "Loop");
    clip->setFadeIn (0.5);
    clip->setFadeOut (0.8);
    midiClip (*keys, 2.0, 4.0);
    // Selection head and playhead get different times, 8 and 10, both past the clips, so neither
    // line can be mistaken for the other or for clip content.
    daw->selectionHead = 8.0;
    daw->selectionHeadSet = true;
    daw->edit->getTransport().setPosition (10.0);
    daw->edit->getTransport().setLoopRange ({ 1.0, 5.0 });
    daw->edit->getTransport().looping = true;
    timeline->tracksChanged();
    timeline->selectClip (clip->itemID);
    timeline->fadeHandleClipIds.insert (clip->itemID);

    // The waveform arrives from the thumbnail cache's thread; paint once it is there.
    timeline->getThumbnail (clip->getCurrentSourceFile().getFullPathName());
    // Loading needs the message loop to run, hence the polling. The assertion ends the test on a
    // timeout, because the waveform check would then fail for the wrong reason.
    ASSERT_TRUE (runUntil ([&] { return timeline->getThumbnail (clip->getCurrentSourceFile().getFullPathName())->isFullyLoaded(); }));

    // At scale 1 an image pixel equals a component coordinate, so timeToX() and row positions can
    // be used on the image directly.
    const auto image = timeline->createComponentSnapshot (timeline->getLocalBounds(), true, 1.0f);
    keepSnapshot (image, "TOLVAN_TIMELINE_SNAPSHOT"); // set it to a file path to keep the picture

    const auto& drumsRow = rowFor (drums);
    const int x0 = timeline->timeToX (2.0);
    const int top = drumsRow.y + 4;
    const int b = drumsRow.height - 8;
    // The title band is a quarter of the clip's height, held within 12 to 20 px. With a 56 px row
    // the clip is 48 px high and the band 12 px.
    const int tb = juce::jlimit (12, 20, b / 4);
    const auto cyan = juce::Colour (0xff22d3ee);

    // Clip title band of the selected clip, left of its name.
    const auto titleBand = juce::Colour (0xff1a1d24).overlaidWith (cyan.withAlpha (0.16f)).overlaidWith (cyan.withAlpha (0.45f));
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (2.5), top + tb - 2), titleBand));

    // The waveform fills the middle of the content area in cyan.
    int cyanPixels = 0;
    // The scan starts below the title band and stops short of the clip's bottom edge, so neither
    // can add to the count.
    for (int y = top + tb + 3; y < top + b - 2; ++y)
        if (near (image.getPixelAt (x0, y), cyan, 40))
            ++cyanPixels;
    EXPECT_GT (cyanPixels, 3);

    // Selected outline in orange at the clip's left edge.
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (1.0), drumsRow.y + drumsRow.height / 2), juce::Colour (0xffff7a18), 60));

    // Selection head diamond at y 39, playhead line below the rows.
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (8.0), 39), juce::Colour (0xfff59e0b)));
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (10.0), 400), cyan));
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (10.0), 3), cyan)) << "playhead head";

    // Master header, time ruler and bar ruler backgrounds.
    int tracksBottom = 0, auxTop = 0, masterTop = 0;
    // The three arguments are filled in by the call; the master position places the samples below.
    timeline->getRows (tracksBottom, auxTop, masterTop);
    EXPECT_TRUE (near (image.getPixelAt (200, masterTop + 46), juce::Colour (0xff171921)));
    EXPECT_TRUE (near (image.getPixelAt (200, 10), juce::Colour (0xff0f1116)));
    EXPECT_TRUE (near (image.getPixelAt (100, masterTop - 2), juce::Colour (0xff13151a)));

    // Loop start marker (a filled green triangle) at the loop start.
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (1.0) + 1, 22), juce::Colour (0xff10b981), 30));

    // MIDI notes in lilac inside the MIDI clip.
    int noteRows = 0;
    const auto& keysRow = rowFor (keys);
    for (int y = keysRow.y; y < keysRow.bottom(); ++y)
        if (near (image.getPixelAt (timeline->timeToX (2.2), y), juce::Colour (0xffc4b5fd), 10))
            ++noteRows;
    EXPECT_GE (noteRows, 2);
    EXPECT_LE (noteRows, 10) << "note heights stay within 2 and 10 px";
}

TEST_F (TimelineTest, PlayheadTimerRepaintsOnlyWhenSomethingMoved)
{
    timeline->setVisible (true);
    // The first call lets the timer take in the current transport state, so the next one finds
    // nothing new.
    timeline->timerCallback();
    const auto x = timeline->lastPlayheadX;
    // -7 differs from the real playhead x. If the timer merely compared x values, it would
    // overwrite it, so its survival shows that the idle call returned early.
    timeline->lastPlayheadX = -7;
    timeline->timerCallback();
    EXPECT_EQ (timeline->lastPlayheadX, -7) << "an idle transport repaints nothing";
    daw->edit->getTransport().setPosition (2.0);
    timeline->timerCallback();
    EXPECT_EQ (timeline->lastPlayheadX, timeline->timeToX (2.0));
    (void) x;
}

TEST_F (TimelineTest, AiProgressShowsOnlyStrictlyBetweenTheEnds)
{
    auto* track = audioTrack ("Gen");
    timeline->tracksChanged();
    const auto& r = rowFor (track);
    const int barY = r.y + r.height - 5;          // the header bar, 6 px high at the row's foot
    const int overlayY = r.y + r.height / 2;      // the lane overlay, centred in the row
    const auto background = [&] { return timeline->createComponentSnapshot (timeline->getLocalBounds(), true, 1.0f); };

    auto& info = daw->getTrackInfo (track->itemID);
    info.aiProgress = 0.0f;
    // This picture is the baseline. Everything but the progress stays the same, so pixels can be
    // compared for equality without a tolerance.
    const auto idle = background();
    // Values within 0.0005 of either end count as not started or finished, and must leave both
    // sample points untouched.
    for (auto progress : { 0.0005f, 0.9995f })
    {
        info.aiProgress = progress;
        const auto image = background();
        EXPECT_EQ (image.getPixelAt (10, barY), idle.getPixelAt (10, barY)) << progress;
        EXPECT_EQ (image.getPixelAt (600, overlayY), idle.getPixelAt (600, overlayY)) << progress;
    }

    info.aiProgress = 0.5f;
    const auto image = background();
    EXPECT_NE (image.getPixelAt (10, barY), idle.getPixelAt (10, barY)) << "the header bar shows";
    // At one half, the fill ends in the middle of the box, and x 600 lies to the right of that.
    EXPECT_TRUE (near (image.getPixelAt (600, overlayY), juce::Colour (0xff0b0e14), 12))
        << "the overlay box beyond half its width is still unfilled";
}

namespace
{
// Pixels of the waveform colour in a column range of the clip's content area.
int waveformPixels (const juce::Image& image, int x0, int x1, int top, int bottom)
{
    // Both ranges exclude their end, and an empty range counts as 0. The tolerance of 40 also
    // takes in pixels blended with the background.
    int count = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = top; y < bottom; ++y)
            if (near (image.getPixelAt (x, y), juce::Colour (0xff22d3ee), 40))
                ++count;
    return count;
}
} // namespace

TEST_F (TimelineTest, ReversedClipsDrawTheirWaveformMirrored)
{
    auto* track = audioTrack();
    const auto file = writeSine ("half.wav", 4.0, 48000.0, 2.0); // silent first half
    auto* forward = audio_engine::insertWaveClip (*track, "Forward", file, { { 0.0, 4.0 }, 0.0 }).get();
    auto* backward = audio_engine::insertWaveClip (*track, "Backward", file, { { 6.0, 10.0 }, 0.0 }).get();
    backward->setIsReversed (true);
    timeline->tracksChanged();
    // The thumbnail awaited is that of the source file, which both clips share.
    ASSERT_TRUE (runUntil ([&] { return timeline->getThumbnail (file.getFullPathName())->isFullyLoaded(); }));
    const auto image = timeline->createComponentSnapshot (timeline->getLocalBounds(), true, 1.0f);
    const auto& r = rowFor (track);
    const int top = r.y + 4 + 14 + 3, bottom = r.bottom() - 6;

    // Four seconds are 208 px, so a quarter is 52 px. The 4 px left out at the clip's ends keep
    // its outline out of the counts.
    const int f0 = timeline->timeToX (0.0), b0 = timeline->timeToX (6.0), width = timeline->timeToX (4.0) - f0;
    EXPECT_GT (waveformPixels (image, f0 + width * 3 / 4, f0 + width - 4, top, bottom), 20) << "loud end on the right";
    EXPECT_LT (waveformPixels (image, f0 + 4, f0 + width / 4, top, bottom), 5);
    EXPECT_GT (waveformPixels (image, b0 + 4, b0 + width / 4, top, bottom), 20) << "reversed: loud end on the left";
    EXPECT_LT (waveformPixels (image, b0 + width * 3 / 4, b0 + width - 4, top, bottom), 5);
    (void) forward;
}

TEST_F (TimelineTest, WarpedSegmentsAreTintedByTheirStretch)
{
    auto* track = audioTrack();
    // The file is silent throughout, so no waveform peaks can cover the tint.
    const auto file = writeSine ("silence.wav", 4.0, 48000.0, 4.0);
    auto* clip = audio_engine::insertWaveClip (*track, "Warped", file, { { 0.0, 4.0 }, 0.0 }).get();
    const auto marker = daw->addWarpMarker (*clip, 1.0, 1.0);
    ASSERT_GE (marker, 0);
    // Moving the marker from 1 s to 2 s makes two segments: source 0 to 1 s takes 2 s, and source
    // 1 to 4 s gets the remaining 2 s.
    ASSERT_TRUE (DawEngine::moveWarpMarker (*clip, marker, 2.0, false));
    ASSERT_FALSE (daw->getWarpSegments (*clip).empty());
    timeline->tracksChanged();
    ASSERT_TRUE (runUntil ([&] { return timeline->getThumbnail (file.getFullPathName())->isFullyLoaded(); }));
    const auto image = timeline->createComponentSnapshot (timeline->getLocalBounds(), true, 1.0f);

    const auto& r = rowFor (track);
    const int y = r.y + 4 + 14 + 3 + 2; // just inside the content area, away from the flat waveform line
    // An unselected clip has an 8 % cyan body, and the tint comes on top. Stretching lifts green
    // from about 44 to 57, far enough apart for a tolerance of 3.
    const auto body = juce::Colour (0xff1a1d24).overlaidWith (juce::Colour (0xff22d3ee).withAlpha (0.08f));
    const auto stretched = body.overlaidWith (juce::Colour (0xff22d3ee).withAlpha (0.08f));
    const auto squeezed = body.overlaidWith (juce::Colour (0xfff59e0b).withAlpha (0.09f));
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (1.0), y), stretched, 3)) << "source 0..1 s spread over 2 s";
    EXPECT_TRUE (near (image.getPixelAt (timeline->timeToX (3.0), y), squeezed, 3)) << "the rest squeezed into 2 s";
}
