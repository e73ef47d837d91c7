/*
 * Draws one audio clip as a zoomable waveform with rulers, fades and warp markers, and keeps the
 * header controls in step with it. setAudioClip stores the clip's id, clears the view state and
 * builds the thumbnail; later steps find the clip again through getAudioClip, which empties the
 * editor when the lookup fails. User changes leave through the callbacks wired in the constructor,
 * and updateControlsFromClip brings clip values back without firing them. Drawing and scrolling
 * share zoom and scrollSeconds through view(). paint works out the visible span once and hands it
 * to the painters, back to front.
 */
#include "editors/AudioEditorComponent.h"

#include "editors/EditorDrawing.h"
#include "editors/TimelineGeometry.h"

#include <cmath>

using namespace audioeditor;
using namespace editors;

namespace
{
// Stands once a clip was cleared or has vanished; until the first setAudioClip the constructor's
// own title shows instead.
const char* const noClipTitle = "Audio Editor (no clip selected)";

void setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (plain (10.5f));
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, argb (0xff94a3b8));
}

// The range passed in must contain 0, which is both the starting value and the one a double-click
// returns to.
void setUpSlider (juce::Slider& slider, double low, double high, double step, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 46, 20);
    slider.setRange (low, high, step);
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, 0.0);
    slider.setTextValueSuffix (suffix);
}
} // namespace

AudioEditorComponent::AudioEditorComponent (DawEngine& e) : engine (e)
{
    titleLabel.setFont (bold (12.5f));
    titleLabel.setText ("Audio Editor (double-click an audio clip)", juce::dontSendNotification);

    setUpLabel (gainLabel, "Gain");
    setUpSlider (gainSlider, -24.0, 12.0, 0.1, " dB");
    setUpLabel (pitchLabel, "Pitch");
    setUpSlider (pitchSlider, -36.0, 36.0, 0.1, " st");
    pitchSlider.setTooltip ("Real-time varispeed pitch (-36 to +36 st): scales clip length, fades & warp markers proportionally in "
                            "Arrangement View");
    setUpLabel (fadeInLabel, "FadeIn");
    setUpSlider (fadeInSlider, 0.0, 5.0, 0.02, " s");
    setUpLabel (fadeOutLabel, "FadeOut");
    setUpSlider (fadeOutSlider, 0.0, 5.0, 0.02, " s");

    const auto names = DawEngine::getStretchModeNames();
    // Item ids are the name's index plus one, because a ComboBox keeps id 0 for "nothing
    // selected". Empty names are skipped but still use up their index: names A, empty, B give ids
    // 1 and 3, so id - 1 stays an index into the full name list.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            stretchModeBox.addItem (names[i], i + 1);

    transientsButton.setTooltip ("Auto-detect audio transients and place warp markers");
    resetWarpsButton.setTooltip ("Reset warp markers back to unwarped state");

    // Wired after the sliders got their ranges and start values, so the set-up above cannot reach
    // the handlers. Pitch and fades have a drag-end handler as well as a value handler; gain has
    // only the latter.
    gainSlider.onValueChange = [this] { gainChanged(); };
    pitchSlider.onValueChange = [this] { pitchChanged(); };
    pitchSlider.onDragEnd = [this] { pitchDragEnded(); };
    fadeInSlider.onValueChange = [this] { fadeInChanged(); };
    fadeInSlider.onDragEnd = [this] { fadeDragEnded(); };
    fadeOutSlider.onValueChange = [this] { fadeOutChanged(); };
    fadeOutSlider.onDragEnd = [this] { fadeDragEnded(); };
    reverseToggle.onClick = [this] { reverseClicked(); };
    stretchModeBox.onChange = [this] { stretchModeChanged(); };
    transientsButton.onClick = [this] { showTransientsMenu(); };
    resetWarpsButton.onClick = [this] { resetWarps(); };
    // The two factors nearly cancel: one step out and one in leaves 0.75 * 1.33 = 0.9975 of the
    // zoom, unless clampZoom cut one of them.
    zoomOutButton.onClick = [this] { zoomBy (0.75); };
    zoomInButton.onClick = [this] { zoomBy (1.33); };
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
            onCloseRequested();
    };

    // The controls are members, so the component only shows them and does not own them through
    // this call. A new control must be added here as well as in resized().
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &titleLabel, &gainLabel, &gainSlider, &pitchLabel, &pitchSlider, &fadeInLabel, &fadeInSlider, &fadeOutLabel,
             &fadeOutSlider, &reverseToggle, &stretchModeBox, &transientsButton, &resetWarpsButton, &zoomOutButton,
             &zoomInButton, &closeButton })
        addAndMakeVisible (control);
}

AudioEditorComponent::~AudioEditorComponent()
{
    // The Timer base is destroyed after the members, so it is stopped while everything a callback
    // could use still exists.
    stopTimer();
}

//==============================================================================
void AudioEditorComponent::setAudioClip (WaveAudioClip* clip)
{
    // A pending pitch or fade belongs to the clip being left, so it is dropped here, not applied.
    // The fade flag must be down before updateControlsFromClip runs, or the sliders would keep the
    // previous clip's fades.
    stopTimer();
    pitchChangePending = false;
    fadeEditPending = false;
    // A default-constructed id is invalid, which getAudioClip reads as "no clip".
    editedClipId = clip != nullptr ? clip->itemID : EditItemID();
    zoom = 1.0;
    scrollSeconds = 0.0;
    draggedMarker = -1;
    // Cleared even when a clip follows: if its source file is missing, the waveform area stays
    // blank and does not show the previous clip's audio.
    thumbnail.reset();

    if (clip != nullptr)
    {
        titleLabel.setText ("Audio: " + clip->getName(), juce::dontSendNotification);
        const auto source = clip->getCurrentSourceFile();
        if (source.existsAsFile())
        {
            // One thumbnail point covers 256 source samples. The thumbnail refers to the engine's
            // format manager and cache, so the engine must outlive it; it takes ownership of the
            // FileInputSource.
            thumbnail = std::make_unique<juce::AudioThumbnail> (256, engine.formatManager, engine.thumbnailCache);
            thumbnail->setSource (new juce::FileInputSource (source));
        }
        // Looks the clip up by id, so editedClipId must already be set.
        updateControlsFromClip();
    }
    else
    {
        titleLabel.setText (noClipTitle, juce::dontSendNotification);
    }
    repaint();
}

// Can run in the middle of paint, by way of getAudioClip, and asks for no repaint of the whole
// editor.
void AudioEditorComponent::resetToNoClip()
{
    editedClipId = {};
    draggedMarker = -1;
    thumbnail.reset();
    titleLabel.setText (noClipTitle, juce::dontSendNotification);
}

// Use the result within the current call and test it for null each time; the id is what lasts
// between calls. An item that is found but is not an audio clip fails the cast and counts as
// vanished.
AudioEditorComponent::WaveAudioClip* AudioEditorComponent::getAudioClip()
{
    if (editedClipId.isInvalid())
        return nullptr;
    if (auto* clip = dynamic_cast<WaveAudioClip*> (engine.findClipById (editedClipId)))
        return clip;
    // This makes the id invalid, so later calls return at the first test without searching again.
    resetToNoClip();
    return nullptr;
}

// The sliders reach at least 5 s and grow with longer clips: a 3 s clip keeps 0 to 5, a 12 s clip
// gets 0 to 12.
void AudioEditorComponent::setFadeRanges (double clipSeconds)
{
    const auto top = juce::jmax (clipSeconds, 5.0);
    fadeInSlider.setRange (0.0, top, 0.02);
    fadeOutSlider.setRange (0.0, top, 0.02);
}

// Each value is set without notification; otherwise loading a clip would run the edit handlers and
// write the values back to it.
void AudioEditorComponent::updateControlsFromClip()
{
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;

    const auto position = clip->getPosition();
    gainSlider.setValue (clip->getGainDB(), juce::dontSendNotification);
    pitchSlider.setValue (DawEngine::getClipPitchSemitones (*clip), juce::dontSendNotification);
    // Must come before the fade values are set, since a slider clamps to its range: an 8 s fade
    // would be cut to 5 s on a slider still ending there.
    setFadeRanges (position.getEnd() - position.getStart());
    // During an unfinished fade edit the sliders hold the user's values, and the clip's older
    // fades must not overwrite them.
    if (! fadeEditPending)
    {
        fadeInSlider.setValue (clip->getFadeIn(), juce::dontSendNotification);
        fadeOutSlider.setValue (clip->getFadeOut(), juce::dontSendNotification);
    }
    reverseToggle.setToggleState (clip->getIsReversed(), juce::dontSendNotification);

    const auto mode = clip->getTimeStretchMode();
    // A listed name matches when the mode lookup resolves it to the clip's mode; a name the lookup
    // does not know is simply no match.
    const auto item = stretchBoxItemFor (mode == audio_engine::StretchModes::disabled, DawEngine::getStretchModeNames(),
                                         [mode] (const juce::String& name)
                                         {
                                             const auto found = audio_engine::StretchModes::findModeByName (name);
                                             return found.has_value() && *found == mode;
                                         });
    // A mode the box does not list shows no entry rather than the previous clip's.
    stretchModeBox.setSelectedId (item, juce::dontSendNotification);
}

//==============================================================================
audioeditor::View AudioEditorComponent::view()
{
    // Built afresh on each call, so it reflects the current zoom, scroll, width and clip length.
    // Without a clip, length keeps the default of View, which is why timeToX and xToTime test for
    // a clip first.
    View v;
    v.zoom = zoom;
    v.scrollSeconds = scrollSeconds;
    v.width = getWidth();
    if (auto* clip = getAudioClip())
    {
        const auto position = clip->getPosition();
        v.length = clipLength (position.getStart(), position.getEnd());
    }
    return v;
}

int AudioEditorComponent::timeToX (double clipTime)
{
    return getAudioClip() != nullptr ? view().timeToX (clipTime) : 0;
}

double AudioEditorComponent::xToTime (int x)
{
    return getAudioClip() != nullptr ? view().xToTime (x) : 0.0;
}

void AudioEditorComponent::zoomBy (double factor)
{
    // The new zoom has to be stored before view() is asked to clamp, as the scroll limit depends
    // on it. On a 10 s clip, zoom 2 shows 5 s and can start as late as 5 s; at 1.5 it shows 6.67 s
    // and the latest start is 3.33 s. Within that limit the left edge stays put.
    zoom = clampZoom (zoom * factor);
    scrollSeconds = view().clampScroll (scrollSeconds);
    repaint();
}

void AudioEditorComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (getAudioClip() == nullptr)
        return;

    // A sideways wheel movement scrolls by itself; with Shift the vertical one is used in its
    // place.
    const bool horizontal = std::abs (wheel.deltaX) > 0.001f;
    if (e.mods.isShiftDown() || horizontal)
    {
        const auto d = horizontal ? wheel.deltaX : wheel.deltaY;
        const auto v = view();
        // A delta of 1 moves a quarter of the visible span, and a positive one moves towards the
        // clip's start. For 10 s at zoom 2, a delta of 0.4 goes back 0.4 * 5 * 0.25 = 0.5 s.
        scrollSeconds = v.clampScroll (scrollSeconds - d * (v.length / zoom) * 0.25);
    }
    else if (std::abs (wheel.deltaY) > 0.001f)
    {
        // Only the direction of the wheel counts, not its size. 1.25 and 0.8 are reciprocals, so a
        // step up and a step down cancel unless the zoom was clamped.
        zoom = clampZoom (zoom * (wheel.deltaY > 0.0f ? 1.25 : 0.8));
        scrollSeconds = view().clampScroll (scrollSeconds);
    }
    repaint();
}

void AudioEditorComponent::resized()
{
    // The row is 24 pixels high at most and shrinks to nothing, not below, in a very low window.
    auto header = juce::Rectangle<int> (4, 3, getWidth() - 8, juce::jmax (0, juce::jmin (24, getHeight() - 6)));
    const auto take = [&header] (juce::Component& c, int width) { c.setBounds (header.removeFromLeft (width)); };
    const auto gap = [&header] (int width) { header.removeFromLeft (width); };

    take (titleLabel, 155), gap (4);
    take (gainLabel, 32), take (gainSlider, 110), gap (4);
    take (pitchLabel, 34), take (pitchSlider, 106), gap (4);
    take (fadeInLabel, 40), take (fadeInSlider, 98), gap (4);
    take (fadeOutLabel, 46), take (fadeOutSlider, 98), gap (4);
    take (reverseToggle, 46), gap (4);
    take (stretchModeBox, 126), gap (4);
    take (transientsButton, 74), gap (4);
    take (resetWarpsButton, 78);

    // The right-hand group takes what the left one leaves. Left needs 1075 pixels, right 110 and
    // the margins 8, so everything fits from a width of 1193; below that the zoom-out button,
    // placed last, is the first to shrink.
    closeButton.setBounds (header.removeFromRight (52));
    header.removeFromRight (4);
    zoomInButton.setBounds (header.removeFromRight (26));
    header.removeFromRight (2);
    zoomOutButton.setBounds (header.removeFromRight (26));
}

//==============================================================================
void AudioEditorComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // Kept at 20 or more so that the hint and the centre line have a usable area in a very low
    // window.
    const int areaHeight = juce::jmax (h - waveformTop, 20);

    g.fillAll (argb (0xff0c0d10));
    g.setColour (argb (0xff13151a));
    g.fillRect (0, 0, w, headerBottom);
    g.setColour (argb (0xff262a35));
    g.drawHorizontalLine (headerBottom, 0.0f, (float) w);
    g.setColour (argb (0xff0f1116));
    g.fillRect (0, headerBottom, w, 18);
    g.setColour (argb (0xff13151a));
    g.fillRect (0, barRulerTop, w, 22);
    g.setColour (argb (0xff262a35));
    g.drawHorizontalLine (barRulerTop, 0.0f, (float) w);
    g.drawHorizontalLine (69, 0.0f, (float) w);

    auto* clip = getAudioClip();
    if (clip == nullptr)
    {
        g.setColour (argb (0xff8b93a7));
        g.setFont (plain (12.0f));
        g.drawText ("Double-click any audio clip on the timeline to inspect & warp it here.", juce::Rectangle<int> (0, waveformTop, w, areaHeight),
                    juce::Justification::centred, true);
        return;
    }

    // e is the visible span in seconds, f its left edge and G its right edge. The scroll is
    // limited again here, without changing the member, because the clip may have become shorter
    // since the last clamp. A 12 s clip at zoom 3 shows 4 s; a scroll of 9 is drawn from 8 to 12,
    // at 200 pixels per second when 800 wide.
    const auto v = view();
    const auto e = v.length / zoom;
    const auto f = juce::jlimit (0.0, juce::jmax (v.length - e, 0.0), scrollSeconds);
    const auto G = juce::jmin (f + e, v.length);
    const auto pixelsPerSecond = (w < 2 ? 1.0 : (double) w) / juce::jmax (e, 0.001);

    // The order is the stacking: rulers and grid first, then the waveform over the grid lines,
    // with fades and markers on top.
    paintSecondsRuler (g, f, G, pixelsPerSecond);
    paintBarGrid (g, f, G, pixelsPerSecond);

    if (w > 0)
    {
        g.setColour (argb (0xb2262a35));
        g.fillRect (0, waveformTop + areaHeight / 2, w, 1);
    }

    paintWaveform (g, *clip, f, G);
    // When fewer than 21 pixels remain below waveformTop, fades and markers run down to a fixed 90
    // and so keep some height. paintWaveform and the help text switch to fixed heights on the same
    // test.
    const int bottom = h - waveformTop < 21 ? 90 : h;
    paintFades (g, *clip, bottom);
    paintMarkers (g, *clip, bottom);

    g.setColour (argb (0xbf8b93a7));
    g.setFont (plain (10.5f));
    const auto help = DawEngine::isClipWarpEnabled (*clip)
                          ? "Alt+Click to add warp marker | Drag marker to warp (Shift = free) | Right-click to quantize/delete warp "
                            "markers | Click 'Transients' to auto-detect"
                          : "No Stretch active (warps disabled) | Select a stretch mode, click 'Transients', or Alt+Click to add warp "
                            "markers";
    g.drawText (help, juce::Rectangle<int> (8, 74, juce::jmax (w - 16, 0), h - waveformTop < 21 ? 12 : juce::jmax (h - 78, 0)),
                juce::Justification::bottomLeft, true);
}

void AudioEditorComponent::paintSecondsRuler (juce::Graphics& g, double f, double G, double pixelsPerSecond)
{
    const int w = getWidth();
    const auto step = secondsRulerStep (pixelsPerSecond);
    g.setFont (plain (9.5f));
    // Ticks are counted by index and multiplied out, so rounding errors do not add up along the
    // ruler. The range reaches past both edges: with a step of 0.5 and a view from 1.3 to 3.1 it
    // runs from 1.0 to 3.5, and ticks outside the width are skipped below.
    for (auto j = (juce::int64) std::floor (f / step); j <= (juce::int64) std::ceil (G / step); ++j)
    {
        const auto t = (double) j * step;
        const int x = timeToX (t);
        if (x < 0 || x > w)
            continue;
        g.setColour (argb (0xff2a2f3d));
        g.fillRect (x, 39, 1, 9);
        g.setColour (argb (0xff8b93a7));
        drawLeft (g, secondsRulerLabel (t, step), { x + 3, 31, 62, 16 });
    }
}

// Bars are counted from the clip's own start, not from its place in the arrangement, and a bar is
// fixed at four beats. At 120 bpm a beat lasts 0.5 s and a bar 2 s, so 200 pixels per second give
// 400 pixels per bar.
void AudioEditorComponent::paintBarGrid (juce::Graphics& g, double f, double G, double pixelsPerSecond)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto b = 60.0 / engine.getBpm();
    const auto bar = 4.0 * b;
    const auto pixelsPerBar = bar * pixelsPerSecond;
    const int stride = barLabelStride (pixelsPerBar);

    const auto drawBarNumber = [&] (int x, int number, int labelWidth)
    {
        g.setColour (argb (0xfff1f5f9));
        g.setFont (bold (11.0f));
        drawLeft (g, juce::String (number), { x + 4, 51, labelWidth, 16 });
    };

    // Bars this narrow get bar lines only; beats and subdivisions would run together.
    if (pixelsPerBar < 24.0)
    {
        // Under 10 pixels per bar, lines are drawn at half the label stride: with a stride of 8,
        // one every 4 bars and a number every 8. A stride below 4 keeps a line on each bar.
        const int s = pixelsPerBar >= 10.0 || stride / 2 < 2 ? 1 : stride / 2;
        auto k = juce::jmax ((juce::int64) std::floor (f / bar), (juce::int64) 0);
        // Starts on a multiple of the step (13 becomes 12 for a step of 4), so the same bars keep
        // their lines while scrolling.
        k -= k % s;
        for (; k <= (juce::int64) std::ceil (G / bar); k += s)
        {
            const int x = timeToX ((double) k * bar);
            if (x < 0 || x > w)
                continue;
            g.setColour (argb (k == 0 ? 0xff3b4254 : (k % stride == 0 ? 0xff20242e : 0xff151820)));
            if (h > waveformTop)
                g.fillRect (x, waveformTop, 1, h - waveformTop);
            if (k % stride == 0)
                drawBarNumber (x, (int) k + 1, 46);
        }
        return;
    }

    // A grid of zero or less falls back to a quarter beat; the step is then adapted to the width
    // of a beat on screen.
    auto q = engine.quantizeGridBeats > 1.0e-6 ? engine.quantizeGridBeats : 0.25;
    q = timeline::denseGridStepBeats (q, b * pixelsPerSecond);
    // Grid steps per beat, used to number the lines within a beat: 4 for a step of 0.25, and 1 for
    // steps of a beat or more.
    const int subdivisions = juce::jmax (1, juce::roundToInt (1.0 / juce::jmin (q, 1.0)));

    for (auto l = juce::jmax ((juce::int64) std::floor (f / (q * b)), (juce::int64) 0); l <= (juce::int64) std::ceil (G / (q * b)); ++l)
    {
        const auto beatPosition = (double) l * q;
        const int x = timeToX (beatPosition * b);
        if (x < 0 || x > w)
            continue;
        const auto barIndex = (juce::int64) std::floor (beatPosition / 4.0 + 1.0e-7);
        const auto p = beatPosition - 4.0 * (double) barIndex;
        const auto beat = (int) std::floor (p + 1.0e-5);
        const auto sub = juce::roundToInt ((p - beat) * subdivisions);

        if (std::abs (p) < 1.0e-4)
        {
            g.setColour (argb (barIndex == 0 ? 0xff3b4254 : 0xff20242e));
            if (h > waveformTop)
                g.fillRect (x, waveformTop, 1, h - waveformTop);
            if (barIndex % stride == 0)
                drawBarNumber (x, (int) barIndex + 1, 44);
        }
        else if (std::abs (p - std::round (p)) < 1.0e-4)
        {
            g.setColour (argb (0xff171a22));
            if (h > waveformTop)
                g.fillRect (x, waveformTop, 1, h - waveformTop);
            // Beat lines are drawn at any spacing that gets here, but their numbers only where
            // beats are at least 42 pixels apart; subdivisions below need 48.
            if (b * pixelsPerSecond >= 42.0)
            {
                g.setColour (argb (0xff8b93a7));
                g.setFont (plain (10.0f));
                drawLeft (g, juce::String (barIndex + 1) + "." + juce::String (beat + 1), { x + 3, 52, 42, 15 });
            }
        }
        else
        {
            g.setColour (argb (0xff12141b));
            if (h > waveformTop)
                g.fillRect (x, waveformTop, 1, h - waveformTop);
            if (q * b * pixelsPerSecond >= 48.0)
            {
                g.setColour (argb (0xff5b6375));
                g.setFont (plain (9.0f));
                drawLeft (g, juce::String (barIndex + 1) + "." + juce::String (beat + 1) + "." + juce::String (sub + 1),
                          { x + 2, 54, 48, 13 });
            }
        }
    }
}

// Works in three time scales. Clip time t becomes played time (o + t) * r, so with an offset of 1
// s and a speed of 2, second 3 of the clip is played time 8. Warp segments then map played time to
// source time.
void AudioEditorComponent::paintWaveform (juce::Graphics& g, WaveAudioClip& clip, double f, double G)
{
    if (thumbnail == nullptr || thumbnail->getTotalLength() <= 0.0)
        return;

    const int w = getWidth();
    const int h = getHeight();
    const int areaHeight = juce::jmax (h - waveformTop, 20);
    // The waveform starts at y 78, so h - 86 leaves 8 pixels free at the bottom.
    const int waveHeight = h - waveformTop < 21 ? 4 : h - 86;
    const auto gainDb = clip.getGainDB();
    // The drawn height follows the gain only within limits: -24 dB is a factor of about 0.06 but
    // is drawn at 0.15, and +12 dB is about 3.98 but is drawn at 3. Quiet clips stay visible that
    // way.
    const auto verticalZoom = juce::jlimit (0.15f, 3.0f, gainDb <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (gainDb));
    const auto o = clip.getPosition().getOffset();
    // Kept above zero because positions are divided by it further down.
    const auto r = juce::jmax (clip.getSpeedRatio(), 0.01);
    const bool reversed = clip.getIsReversed();
    const auto sourceLength = thumbnail->getTotalLength();

    // A reversed clip plays its source backwards: source time t of the played audio is the file's
    // sourceLength - t, and the range is drawn mirrored inside its own area.
    const auto drawSource = [&] (juce::Rectangle<int> area, double from, double to)
    {
        if (! reversed)
        {
            thumbnail->drawChannels (g, area, from, to, verticalZoom);
            return;
        }
        // Limits the mirroring to this one draw call; without it, later segments would be flipped
        // too. For a 10 s file, a range of 2 to 5 s reads 5 to 8 s of the file and shows second 8
        // at the left.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f, (float) area.getCentreX(), 0.0f));
        thumbnail->drawChannels (g, area, juce::jmax (0.0, sourceLength - to), juce::jmax (0.0, sourceLength - from), verticalZoom);
    };

    g.setColour (argb (0xe022d3ee));
    const auto segments = engine.getWarpSegments (clip);
    if (segments.empty())
    {
        // Without warp segments, played time is source time and the visible span is drawn in one
        // piece.
        drawSource ({ 0, 78, w, waveHeight }, (o + f) * r, (o + G) * r);
        return;
    }

    juce::Graphics::ScopedSaveState state (g);
    // Keeps the segments out of the rulers above; the saved state lifts the limit when the method
    // returns.
    g.reduceClipRegion (0, waveformTop, w, areaHeight);
    for (const auto& segment : segments)
    {
        // The part of the segment that is in view, in played time. A part of a microsecond or less
        // is skipped.
        const auto start = juce::jmax ((o + f) * r, segment.warpStart);
        const auto end = juce::jmin ((o + G) * r, segment.warpEnd);
        if (! (start + 1.0e-6 < end))
            continue;
        // Inverse of the mapping above: played time 8 at speed 2 and offset 1 is 8 / 2 - 1 = 3 s
        // in the clip.
        const int x0 = juce::jlimit (0, w, timeToX (start / r - o));
        const int x1 = juce::jlimit (0, w, timeToX (end / r - o));
        if (x1 <= x0)
            continue;

        const auto warpLength = segment.warpEnd - segment.warpStart;
        const auto sourceSpan = segment.sourceEnd - segment.sourceStart;
        // Above 1 the audio is slowed down, below 1 it is sped up: 2 s of source spread over 3 s
        // gives 1.5. Each direction has its own background tint, and changes within 2 percent get
        // none.
        const auto stretch = sourceSpan > 0.0 ? warpLength / sourceSpan : 1.0;
        if (stretch > 1.02)
            g.setColour (argb (0x1222d3ee)), g.fillRect (x0, waveformTop, x1 - x0, areaHeight);
        else if (stretch < 0.98)
            g.setColour (argb (0x14f59e0b)), g.fillRect (x0, waveformTop, x1 - x0, areaHeight);

        // Linear within the segment: with warp 4 to 7 and source 4 to 6, warp 5.5 gives 4 + 1.5 /
        // 3 * 2 = 5. The lower limits keep the division finite for an empty segment.
        const auto toSource = [&] (double warp)
        {
            return segment.sourceStart
                 + (warp - segment.warpStart) / juce::jmax (warpLength, 1.0e-6) * juce::jmax (sourceSpan, 1.0e-6);
        };
        // Set again for each segment, because the tint may have replaced the waveform colour.
        g.setColour (argb (0xe022d3ee));
        drawSource ({ x0, 78, x1 - x0, waveHeight }, toSource (start), toSource (end));
    }
}

void AudioEditorComponent::paintFades (juce::Graphics& g, WaveAudioClip& clip, int bottom)
{
    const auto length = view().length;
    // While a fade edit is pending, its values are drawn in place of the clip's, so the picture
    // follows the edit before the clip holds it.
    const auto fadeIn = fadeEditPending ? pendingFadeIn : clip.getFadeIn();
    const auto fadeOut = fadeEditPending ? pendingFadeOut : clip.getFadeOut();

    // Shades the corner above the ramp, the part the fade takes away, and draws the ramp as a
    // straight line.
    const auto drawFade = [&] (int x0, int x1, bool in)
    {
        juce::Path triangle;
        if (in)
            triangle.addTriangle ((float) x0, (float) waveformTop, (float) x1, (float) waveformTop, (float) x0, (float) bottom);
        else
            triangle.addTriangle ((float) x0, (float) waveformTop, (float) x1, (float) waveformTop, (float) x1, (float) bottom);
        g.setColour (argb (0x33ff7a18));
        g.fillPath (triangle);
        g.setColour (argb (0xffff7a18));
        if (in)
            g.drawLine ((float) x0, (float) bottom, (float) x1, (float) waveformTop, 1.6f);
        else
            g.drawLine ((float) x0, (float) waveformTop, (float) x1, (float) bottom, 1.6f);
    };

    // Fades of 5 ms or less are not drawn. Fade lengths are clip time, so offset and speed play no
    // part: a 2 s fade-out on an 8 s clip runs from 6 to 8.
    if (fadeIn > 0.005)
        drawFade (timeToX (0.0), timeToX (fadeIn), true);
    if (fadeOut > 0.005)
        drawFade (timeToX (length - fadeOut), timeToX (length), false);
}

void AudioEditorComponent::paintMarkers (juce::Graphics& g, WaveAudioClip& clip, int bottom)
{
    const int w = getWidth();
    const auto o = clip.getPosition().getOffset();
    const auto r = juce::jmax (clip.getSpeedRatio(), 0.01);
    const auto markers = DawEngine::getWarpMarkerTimes (clip);

    // draggedMarker is an index into this same list, and -1 highlights none.
    for (int i = 0; i < (int) markers.size(); ++i)
    {
        // The marker's second value is played time, turned back into clip time as in
        // paintWaveform.
        const int x = timeToX (markers[(size_t) i].second / r - o);
        if (x < -6 || x > w + 6)
            continue;
        const auto colour = i == draggedMarker ? juce::Colours::white : argb (0xffff7a18);
        g.setColour (colour);
        if (bottom > waveformTop)
            g.fillRect (x, waveformTop, 1, bottom - waveformTop);
        // The handle stays fully inside while the line keeps its true place: a marker at x 0 has
        // its handle centred at 6. The inner jmax keeps the upper limit from dropping below the
        // lower one in a window under 12 pixels wide.
        const int hx = juce::jlimit (6, juce::jmax (w - 6, 6), x);
        g.fillEllipse ((float) hx - 5.0f, 72.0f, 10.0f, 10.0f);
        g.setColour (argb (0xff0c0d10));
        g.fillEllipse ((float) hx - 2.0f, 75.0f, 4.0f, 4.0f);
    }
}
