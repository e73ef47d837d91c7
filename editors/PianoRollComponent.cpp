/*
 * Draws one MIDI clip as a note grid with keys, ruler and velocity lane, and holds the header
 * controls and note selection that edit it. The clip is kept by id and found again through
 * getMidiClip at each use; when it has gone, that call also drops the selection and drag state.
 * Selected notes are raw pointers, so they are pruned against the clip before being acted on.
 * timing() links transport seconds to clip beats for the painting and for the timer, which
 * repaints narrow strips around the playhead.
 */
#include "editors/PianoRollComponent.h"

#include "editors/EditorDrawing.h"

#include <cmath>

using namespace pianoroll;
using namespace editors;

namespace
{
const char* const noClipTitle = "Piano Roll (No MIDI clip selected)";

// Each channel moved towards white as far as brighter (0.35) moves it: c -> 255 - (255 - c) / 1.35.
juce::Colour brightenedOutline (juce::Colour c)
{
    // Dark channels gain most: 0 becomes 66 while 255 stays 255. Alpha is passed through.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) / 1.35); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

PianoRollComponent::PianoRollComponent (DawEngine& e) : engine (e)
{
    // The pane itself takes the keyboard; the loop below keeps its controls from taking it away.
    setWantsKeyboardFocus (true);

    titleLabel.setFont (bold (12.5f));
    titleLabel.setText ("Piano Roll (Double-click a MIDI clip to edit)", juce::dontSendNotification);

    snapButton.setClickingTogglesState (true);
    snapButton.setToggleState (true, juce::dontSendNotification);
    snapButton.setColour (juce::TextButton::buttonOnColourId, argb (0xff22d3ee).withAlpha ((juce::uint8) 0x59));
    snapButton.setTooltip ("Toggle Piano Roll Grid Snap");
    snapButton.onClick = [this]
    {
        snapToGrid = snapButton.getToggleState();
        repaint();
    };

    for (const auto& division : gridDivisions())
        gridBox.addItem (division.text, division.id);
    // The entries are added first, so that id 5 finds its text. The choice is made silently and
    // does not write to the engine.
    gridBox.setSelectedId (5, juce::dontSendNotification);
    gridBox.setTooltip ("Piano Roll Grid Division (includes Triplet grids)");
    gridBox.onChange = [this]
    {
        // The grid also goes to the engine, where the audio editor's marker snapping and
        // quantizing read it. A value of zero or close to it is held back, so the engine keeps its
        // last usable grid.
        gridBeats = gridBeatsForId (gridBox.getSelectedId());
        if (gridBeats > 1.0e-6)
            engine.quantizeGridBeats = gridBeats;
        repaint();
    };

    swingLabel.setText ("Swing", juce::dontSendNotification);
    swingLabel.setFont (plain (10.0f));
    swingLabel.setJustificationType (juce::Justification::centredRight);
    swingLabel.setColour (juce::Label::textColourId, argb (0xff8b93a7));

    swingSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    swingSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 18);
    // The range must be set before the value, which would otherwise be cut to the slider's
    // starting range.
    swingSlider.setRange (0.0, 100.0, 1.0);
    swingSlider.setValue (juce::jlimit (0.0, 100.0, engine.swingPercent), juce::dontSendNotification);
    swingSlider.setDoubleClickReturnValue (true, 0.0);
    swingSlider.setTextValueSuffix ("%");
    swingSlider.setTooltip ("Swing % (0% = Straight, 66% = Triplet 2:1, 100% = Dotted 3:1) - shifts the Piano Roll grid and MIDI "
                            "notes in real time");
    swingSlider.onValueChange = [this] { swingValueChanged(); };
    swingSlider.onDragStart = [this] { swingDragStarted(); };
    swingSlider.onDragEnd = [this] { swingDragEnded(); };

    quantizeButton.setTooltip ("Quantize selected notes (or all notes if none selected) to the current Piano Roll Grid & Swing");
    quantizeButton.onClick = [this]
    {
        // Notes that have left the clip are dropped first. If they stayed, the selection would
        // look non-empty and the call would be limited to notes that no longer exist.
        pruneSelectionToClip();
        quantizeNotes (! selectedNotes.isEmpty());
    };
    // The two factors cancel out (0.8 * 1.25 = 1), so one step out and one in return to the same
    // zoom unless the clamp cut one of them.
    zoomOutButton.onClick = [this] { zoomBy (0.8); };
    zoomInButton.onClick = [this] { zoomBy (1.25); };
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
            onCloseRequested();
    };

    // With focus refused on every control, a click on a button or slider leaves the keyboard with
    // the note grid.
    for (juce::Component* control : std::initializer_list<juce::Component*> { &titleLabel, &snapButton, &gridBox, &swingLabel,
                                                                              &swingSlider, &quantizeButton, &zoomOutButton,
                                                                              &zoomInButton, &closeButton })
    {
        control->setWantsKeyboardFocus (false);
        control->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (control);
    }

    // About 30 ticks a second drive the playhead.
    startTimer (33);
}

PianoRollComponent::~PianoRollComponent()
{
    // A tick uses the members, so the timer is stopped before they are destroyed.
    stopTimer();
}

//==============================================================================
void PianoRollComponent::clearClipState()
{
    selectedNotes.clear();
    dragSnapshots.clear();
    liveSwingNotes.clear();
    dragAnchorNote = nullptr;
    copyDragNote = nullptr;
    copyDragNoteWasSelected = copyDragActive = false;
    lassoPending = lassoMoved = false;
    resizingNote = draggingVelocity = draggingHead = false;
}

void PianoRollComponent::setNoTitle()
{
    titleLabel.setText (noClipTitle, juce::dontSendNotification);
}

// Switches the editor to another clip, or to none for null. The id is set first and the old clip's
// note pointers are dropped before anything else reads them.
void PianoRollComponent::setMidiClip (MidiClip* clip)
{
    editedClipId = clip != nullptr ? clip->itemID : EditItemID();
    clearClipState();

    // Each clip has its own remembered swing, 0 when none is stored. Opening a clip therefore also
    // replaces the engine's swing setting, which the audio editor's menu shows and edits.
    const auto found = swingByClip.find (editedClipId);
    appliedSwingPercent = found != swingByClip.end() ? found->second : 0.0;
    engine.swingPercent = juce::jlimit (0.0, 100.0, appliedSwingPercent);
    // Set silently: this shows the clip's swing and must not run swingValueChanged as if the user
    // had moved the slider.
    swingSlider.setValue (engine.swingPercent, juce::dontSendNotification);

    if (clip != nullptr)
        titleLabel.setText ("Piano Roll: " + clip->getName() + "  (Double-click grid to add note)", juce::dontSendNotification);
    else
        setNoTitle();
    repaint();
}

// Resolves the id to a clip or null. It can change state: when the id no longer leads to a MIDI
// clip it forgets the id and clears selection and drags, so callers should call it before reading
// those. Later calls then return at the first test.
PianoRollComponent::MidiClip* PianoRollComponent::getMidiClip()
{
    if (editedClipId.isInvalid())
        return nullptr;
    if (auto* clip = dynamic_cast<MidiClip*> (engine.findClipById (editedClipId)))
        return clip;

    editedClipId = {};
    clearClipState();
    setNoTitle();
    return nullptr;
}

// Compares addresses without reading the note, so it may be asked about a pointer whose note has
// been deleted. The cast is needed for the list's element type; nothing is changed through it.
bool PianoRollComponent::isNoteOfClip (MidiClip& clip, const MidiNote* note) const
{
    return note != nullptr && clip.getSequence().getNotes().contains (const_cast<MidiNote*> (note));
}

bool PianoRollComponent::isSelected (const MidiNote* note) const
{
    return selectedNotes.contains (const_cast<MidiNote*> (note));
}

// Keeps the selected pointers that are still in the clip's list. Run it before reading a selected
// note, since notes can be removed elsewhere while they are selected.
void PianoRollComponent::pruneSelectionToClip()
{
    auto* clip = getMidiClip();
    if (clip == nullptr)
    {
        selectedNotes.clear();
        dragSnapshots.clear();
        dragAnchorNote = nullptr;
        return;
    }

    const auto notes = clip->getSequence().getNotes();
    selectedNotes.removeIf ([&] (MidiNote* note) { return ! notes.contains (note); });
}

// Walks the clip's notes, not the selection, so leftover pointers do not count and the selection
// need not be pruned first.
bool PianoRollComponent::hasSelectedNotes()
{
    auto* clip = getMidiClip();
    if (clip == nullptr || selectedNotes.isEmpty())
        return false;
    for (auto* note : clip->getSequence().getNotes())
        if (isSelected (note))
            return true;
    return false;
}

void PianoRollComponent::refresh()
{
    // The engine's swing can be changed outside this pane, for example by the audio editor's
    // settings callback, so the slider is brought into line without a notification.
    swingSlider.setValue (engine.swingPercent, juce::dontSendNotification);
    if (getMidiClip() != nullptr)
        pruneSelectionToClip();
}

void PianoRollComponent::deleteSelectedNotes()
{
    auto* clip = getMidiClip();
    if (clip == nullptr)
        return;
    pruneSelectionToClip();
    if (selectedNotes.isEmpty())
        return;

    // The loop works on a copy, because the selection is emptied before the first note is removed.
    const auto doomed = selectedNotes;
    // Everything that might refer to a doomed note is let go first, so no pointer to a removed
    // note is left when listeners run or the pane repaints.
    selectedNotes.clear();
    dragAnchorNote = nullptr;
    copyDragNote = nullptr;
    copyDragNoteWasSelected = copyDragActive = false;
    dragSnapshots.clear();
    liveSwingNotes.clear();

    for (auto* note : doomed)
        if (isNoteOfClip (*clip, note))
            clip->getSequence().removeNote (*note, nullptr);

    // Called once after the whole removal, so listeners see the finished note list.
    notifyNotesChanged();
    repaint();
}

void PianoRollComponent::notifyNotesChanged()
{
    if (onNotesChanged)
        onNotesChanged();
}

//==============================================================================
pianoroll::ClipTiming PianoRollComponent::timing()
{
    ClipTiming result;
    result.beatLength = 60.0 / engine.getBpm();
    if (auto* clip = getMidiClip())
    {
        const auto position = clip->getPosition();
        result.start = position.getStart();
        result.offset = position.getOffset();
    }
    return result;
}

double PianoRollComponent::secondsToClipBeats (double seconds)
{
    return timing().secondsToClipBeats (seconds);
}

double PianoRollComponent::clipBeatsToSeconds (double beats)
{
    return timing().clipBeatsToSeconds (beats);
}

// The clip's end on the same beat scale as its notes, so it can be compared with their starts and
// drawn with the same zoom.
double PianoRollComponent::clipEndBeat (MidiClip& clip)
{
    return timing().secondsToClipBeats (clip.getPosition().getEnd());
}

double PianoRollComponent::latestStartInClip (MidiClip& clip)
{
    return latestNoteStart (clipEndBeat (clip), snapToGrid, gridBeats, engine.swingPercent);
}

bool PianoRollComponent::transportRolling() const
{
    if (engine.edit == nullptr)
        return false;
    // Reached only with an edit loaded. Recording counts as rolling too, so the playhead keeps
    // moving in both cases.
    auto& transport = engine.edit->getTransport();
    return transport.isPlaying() || transport.isRecording();
}

double PianoRollComponent::transportPosition() const
{
    return engine.edit != nullptr ? engine.edit->getTransport().getPosition() : 0.0;
}

void PianoRollComponent::zoomBy (double factor)
{
    pixelsPerBeat = clampZoom (pixelsPerBeat * factor);
    repaint();
}

void PianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without Ctrl the wheel does nothing here, and tiny deltas are ignored so that they do not
    // trigger a full zoom step.
    if (! e.mods.isCtrlDown() || std::abs (wheel.deltaY) <= 0.001f)
        return;
    zoomBy (wheel.deltaY > 0.0f ? 1.18 : 0.85);
}

void PianoRollComponent::resized()
{
    // Cut from the right end: each control with the gap that follows it.
    auto header = juce::Rectangle<int> (4, 2, getWidth() - 8, juce::jmax (0, juce::jmin (24, getHeight() - 4)));
    // The order decides what gives way in a narrow pane: each control takes its width from what is
    // left, so the title shrinks first, then the snap button, then the grid box.
    const std::pair<juce::Component*, std::pair<int, int>> controls[] = {
        { &closeButton, { 58, 4 } },    { &zoomInButton, { 26, 2 } }, { &zoomOutButton, { 26, 6 } },
        { &quantizeButton, { 68, 6 } }, { &swingSlider, { 104, 2 } }, { &swingLabel, { 36, 6 } },
        { &gridBox, { 92, 4 } },        { &snapButton, { 48, 6 } },
    };
    for (const auto& [control, widths] : controls)
    {
        control->setBounds (header.removeFromRight (widths.first));
        header.removeFromRight (widths.second);
    }
    // The controls and gaps use 494 px, so a pane 800 px wide leaves 800 - 8 - 494 = 298 px for
    // the title.
    titleLabel.setBounds (header);
}

//==============================================================================
void PianoRollComponent::timerCallback()
{
    // A hidden pane costs almost nothing. In a visible one the lookup also notices a deleted clip
    // at the next tick and clears its state.
    if (! isVisible() || getMidiClip() == nullptr)
        return;

    const auto position = transportPosition();
    // With the transport stopped, a tick goes on only if the position was moved, for example by a
    // jump to another place.
    if (! transportRolling() && std::abs (position - lastPlayheadSeconds) < 1.0e-4)
        return;

    lastPlayheadSeconds = position;
    const auto beat = secondsToClipBeats (position);
    // A position before beat 0 is stored as -1, which stands for "no playhead" in the tests below.
    const int x = beat >= 0.0 ? beatToX (beat, pixelsPerBeat) : -1;
    // At low zoom many ticks fall on the same pixel, and those need no repaint.
    if (x == lastPlayheadX)
        return;

    const int columnHeight = juce::jmax (0, getHeight() - 88);
    // The old strip wipes the previous playhead and the new one draws the next. Each is 11 px
    // wide, x - 5 to x + 5, enough for the 8 px triangle that paintHeads draws; a wider head needs
    // wider strips.
    if (lastPlayheadX > 53)
        repaint (lastPlayheadX - 5, rulerTop, 11, columnHeight);
    if (x > 53)
        repaint (x - 5, rulerTop, 11, columnHeight);
    lastPlayheadX = x;
}

//==============================================================================
void PianoRollComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (argb (0xff0c0d10));
    g.setColour (argb (0xff13151a));
    g.fillRect (0, 0, w, headerHeight);
    g.setColour (argb (0xff262a35));
    g.fillRect (0, 27, w, 1);

    g.setColour (argb (0xff13151a));
    g.fillRect (0, rulerTop, keyboardWidth, 22);
    g.setColour (argb (0xff8b93a7));
    g.setFont (bold (9.5f));
    drawLeft (g, "BARS", { 6, 30, 44, 18 });

    g.setColour (argb (0xff10131a));
    g.fillRect (keyboardWidth, rulerTop, w - keyboardWidth, 22);
    g.setColour (argb (0xff3b4254));
    g.fillRect (0, 49, w, 1);

    paintKeyRows (g);

    if (h > rulerTop)
    {
        g.setColour (argb (0xff262a35));
        g.fillRect (keyboardWidth, rulerTop, 1, h - rulerTop);
    }

    paintGridAndRuler (g);

    g.setColour (argb (0xff0b0c10));
    g.fillRect (0, h - velocityLaneHeight, w, velocityLaneHeight);
    g.setColour (argb (0xff3b4254));
    g.fillRect (0, h - velocityLaneHeight, w, 1);
    g.setColour (argb (0xff8b93a7));
    g.setFont (bold (9.5f));
    drawLeft (g, "VEL", { 6, h - 56, 44, 16 });

    auto* clip = getMidiClip();
    if (clip != nullptr)
    {
        paintClipEnd (g, *clip);
        paintNotes (g, *clip);
    }
    paintCopyPreview (g);

    // A press that has not moved yet is still a click, so no frame appears until there is a
    // rectangle with an area.
    if (lassoPending && lassoMoved && lassoRect.getWidth() > 0 && lassoRect.getHeight() > 0)
    {
        g.setColour (argb (0x2e22d3ee));
        g.fillRect (lassoRect);
        g.setColour (argb (0xd922d3ee));
        g.drawRect (lassoRect.toFloat(), 1.0f);
    }

    if (clip != nullptr)
        paintHeads (g);
}

// The clip ends here: the note area after it is dimmed and a line marks the end, so nobody draws
// notes where the clip no longer plays.
void PianoRollComponent::paintClipEnd (juce::Graphics& g, MidiClip& clip)
{
    const int w = getWidth();
    const int bottom = getHeight() - velocityLaneHeight;
    const auto endX = keyboardWidth + clipEndBeat (clip) * pixelsPerBeat;
    // Tested before rounding, so an end far off to the right is not converted to an int.
    if (endX > w || bottom <= gridTop)
        return;
    const int x = juce::roundToInt (juce::jmax (endX, 0.0));

    // A clip end hidden to the left of the keys dims the whole note area. The dimming starts at
    // the keys' edge, and the end line is left out.
    const int from = juce::jmax (keyboardWidth, x);
    g.setColour (argb (0x73000000));
    g.fillRect (from, gridTop, w - from, bottom - gridTop);
    if (x >= keyboardWidth)
    {
        g.setColour (argb (0xfff43f5e));
        g.fillRect (x - 1, gridTop, 2, bottom - gridTop);
    }
}

void PianoRollComponent::paintKeyRows (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    for (int n = lowestNote; n <= highestNote; ++n)
    {
        const int y = noteRowTop (n);
        // A row is drawn only if it fits whole between the ruler and the velocity lane. paintNotes
        // applies the same test, so no note body appears without its row.
        if (y < gridTop || y + rowHeight > h - velocityLaneHeight)
            continue;
        const bool black = isBlackKey (n);

        g.setColour (argb (black ? 0xff0f1116 : 0xff14171f));
        g.fillRect (keyboardWidth, y, w - keyboardWidth, rowHeight);
        // The line under each C is lighter and marks the octave border.
        g.setColour (argb (n % 12 == 0 ? 0xff262b38 : 0xff191d27));
        g.drawHorizontalLine (y + 11, (float) keyboardWidth, (float) w);

        if (black)
        {
            g.setColour (argb (0xff191c24));
            g.fillRoundedRectangle (0.0f, (float) y, 51.0f, 11.0f, 2.0f);
            g.setColour (argb (0xff2c3140));
            g.drawHorizontalLine (y, 0.0f, 50.0f);
        }
        else
        {
            g.setColour (argb (0xffd8dee9));
            g.fillRect (0, y, 53, 11);
            g.setColour (argb (0xff9aa3b5));
            g.drawHorizontalLine (y + 11, 0.0f, 53.0f);
        }

        if (n % 12 == 0)
        {
            g.setColour (argb (0xff111319));
            g.setFont (bold (9.5f));
            // Note 60 gives 60 / 12 - 1 = 4, so middle C is labelled C4.
            drawLeft (g, "C" + juce::String (n / 12 - 1), { 4, y, 46, 12 });
        }
    }
}

void PianoRollComponent::paintGridAndRuler (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto ppb = pixelsPerBeat;

    // The step actually drawn depends on the zoom as well as on the chosen grid, so all the
    // arithmetic below uses s, not gridBeats.
    const auto s = displayGridStep (gridBeats, ppb);
    const auto swingValue = juce::jlimit (0.0, 100.0, swingSlider.getValue());
    // Swing delays every second line by up to half a step. With half-beat steps and 66% the shift
    // is 0.66 * 0.5 / 2 = 0.165, so the line at 0.5 moves to 0.665, close to 2:1. Steps of a bar
    // or more stay straight.
    const auto shift = s < 4.0 && swingValue > 0.0001 ? swingValue / 100.0 * s / 2.0 : 0.0;
    const int stride = barLabelStride (ppb);
    // Steps per beat, for the third label number: 4 for a quarter-beat step, 3 for a triplet
    // third, 1 for a beat or longer.
    const int subdivisions = juce::jmax (1, juce::roundToInt (1.0 / juce::jmin (s, 1.0)));
    // Counts lines to one beat past the right edge: 800 px at 80 px per beat and half-beat steps
    // give (10 + 1) / 0.5 = 22. Those that fall outside are skipped below.
    const auto lastLine = (int) std::ceil ((juce::jmax (0.0, (w - keyboardWidth) / ppb) + 1.0) / s);
    const bool gridVisible = h - velocityLaneHeight > gridTop;

    for (int k = 0; k <= lastLine; ++k)
    {
        // Multiplied out for each line, not summed up, so rounding errors do not grow along the
        // ruler.
        const auto t = k * s;
        // The small allowance catches steps such as thirds, which can land just under a bar line
        // and would be counted in the bar before.
        const auto bar = (int) std::floor (t / 4.0 + 1.0e-7);
        const auto p = t - 4.0 * bar;
        const auto beat = (int) std::floor (p + 1.0e-5);
        // With quarter-beat steps t = 5.5 gives bar 1, p = 1.5, beat 1 and sub 2, shown as 2.2.3
        // because labels count from one.
        const auto sub = juce::roundToInt ((p - beat) * subdivisions);
        const bool onBar = std::abs (p) < 1.0e-4;
        // Odd steps move, but a bar line stays put even when its index is odd. The shift affects x
        // alone; kind and label come from the straight time t.
        const auto lineShift = (k % 2) != 0 && ! onBar ? shift : 0.0;
        const int x = keyboardWidth + juce::roundToInt ((t + lineShift) * ppb);
        if (x < keyboardWidth || x > w)
            continue;

        if (onBar)
        {
            g.setColour (argb (0xff384155));
            if (gridVisible)
                g.fillRect (x, gridTop, 1, h - 110);
            g.setColour (argb (bar == 0 ? 0xff3b4254 : 0xff384155));
            g.fillRect (x, rulerTop, 1, 21);
            // Labels thin out as the zoom shrinks, while the bar lines themselves are all kept.
            if (bar % stride == 0)
            {
                g.setColour (argb (0xfff1f5f9));
                g.setFont (bold (11.0f));
                drawLeft (g, juce::String (bar + 1), { x + 4, 31, 42, 17 });
            }
        }
        else if (std::abs (p - std::round (p)) < 1.0e-4)
        {
            g.setColour (argb (0xff272e3e));
            if (gridVisible)
                g.fillRect (x, gridTop, 1, h - 110);
            g.setColour (argb (0xff2d3548));
            g.fillRect (x, 42, 1, 7);
            // Beat labels need 42 px per beat and step labels 48 px per step; below that
            // neighbouring texts would run into each other.
            if (ppb >= 42.0)
            {
                g.setColour (argb (0xff8b93a7));
                g.setFont (plain (10.0f));
                drawLeft (g, juce::String (bar + 1) + "." + juce::String (beat + 1), { x + 3, 32, 40, 16 });
            }
        }
        else
        {
            g.setColour (argb (0xff1e2330));
            if (gridVisible)
                g.fillRect (x, gridTop, 1, h - 110);
            g.setColour (argb (0xff232a3a));
            g.fillRect (x, 46, 1, 3);
            if (ppb * s >= 48.0)
            {
                g.setColour (argb (0xff5b6375));
                g.setFont (plain (9.0f));
                drawLeft (g, juce::String (bar + 1) + "." + juce::String (beat + 1) + "." + juce::String (sub + 1),
                          { x + 2, 34, 46, 14 });
            }
        }
    }
}

void PianoRollComponent::paintNotes (juce::Graphics& g, MidiClip& clip)
{
    const int w = getWidth();
    const int h = getHeight();

    for (auto* note : clip.getSequence().getNotes())
    {
        const auto span = noteSpan (note->getStartBeat(), note->getLengthBeats(), pixelsPerBeat);
        const int width = span.width();
        const int x = keyboardWidth + span.x1;
        // Skips just this note instead of ending the loop, so the list need not be sorted by
        // start.
        if (x > w)
            continue;
        const bool selected = isSelected (note);
        // Velocity as a fraction with a floor, so the quietest note still has a visible stem: 0.15
        // gives 7 px, full velocity 48 px.
        const auto v = juce::jlimit (0.15f, 1.0f, note->getVelocity() / 127.0f);
        const int y = noteRowTop (note->getNoteNumber());

        // Tests the note body alone. The stem below is drawn in any case, so a note whose row is
        // out of view still shows its velocity.
        if (y >= gridTop && y + rowHeight <= h - velocityLaneHeight)
        {
            auto body = argb (0xffff7a18);
            if (! selected)
            {
                const auto green = argb (0xff10b981);
                // Louder notes are brighter: the factor runs from about 0.67 at the floor to 1.05
                // at full velocity, and the result is capped at 1.
                body = green.withBrightness (juce::jmin (1.0f, green.getBrightness() * (0.6f + 0.45f * v)));
            }
            const juce::Rectangle<float> box ((float) x, (float) y + 1.0f, (float) width, 10.0f);
            g.setColour (body);
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (selected ? 0.3f : 0.18f));
            g.fillRect (x + 2, y + 2, width - 4, 1);
            g.setColour (selected ? juce::Colours::white : brightenedOutline (body));
            g.drawRoundedRectangle (box, 3.0f, selected ? 1.4f : 0.9f);
        }

        const auto sx = (float) x + 2.5f;
        // In a pane 600 px high a full-velocity stem runs from 596 up to 548.
        const auto top = (float) (h - (int) (48.0f * v) - 4);
        g.setColour (argb (selected ? 0xbfff7a18 : 0xbf22d3ee));
        g.drawLine (sx, (float) (h - 4), sx, top, 2.0f);
        g.setColour (argb (selected ? 0xffff7a18 : 0xff22d3ee));
        g.fillEllipse (sx - 2.8f, top - 2.8f, 5.6f, 5.6f);
    }
}

// Shows where a copy drag would put the notes. It reads the snapshots plus the drag's offsets and
// leaves the clip's own notes untouched.
void PianoRollComponent::paintCopyPreview (juce::Graphics& g)
{
    if (! copyDragActive)
        return;
    const int h = getHeight();
    const int w = getWidth();

    for (const auto& snapshot : dragSnapshots)
    {
        // A copy pulled before the clip's beat 0 is shown at 0: start 1.5 with an offset of -2
        // gives 0, not -0.5.
        const auto start = juce::jmax (0.0, copyBeatOffset + snapshot.startBeat);
        const auto noteNumber = juce::jlimit (lowestNote, highestNote, clampedPitchDelta (copyNoteOffset) + snapshot.noteNumber);
        const auto span = noteSpan (start, snapshot.lengthBeats, pixelsPerBeat);
        const int x = keyboardWidth + span.x1;
        if (x > w)
            continue;
        const int y = noteRowTop (noteNumber);
        const auto v = juce::jlimit (0.15f, 1.0f, snapshot.velocity / 127.0f);

        if (y >= gridTop && y + rowHeight <= h - velocityLaneHeight)
        {
            const juce::Rectangle<float> box ((float) x, (float) y + 1.0f, (float) span.width(), 10.0f);
            g.setColour (argb (0x8c22d3ee));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (argb (0xe6ffffff));
            g.drawRoundedRectangle (box, 3.0f, 1.3f);
        }

        const auto sx = (float) x + 2.5f;
        const auto top = (float) (h - (int) (48.0f * v) - 4);
        g.setColour (argb (0x8c22d3ee));
        g.drawLine (sx, (float) (h - 4), sx, top, 1.6f);
        g.fillEllipse (sx - 2.4f, top - 2.4f, 4.8f, 4.8f);
    }
}

// Draws the selection head first and the playhead after it, so the playhead stays visible where
// the two meet. Either is left out when it lies before beat 0, under the keys or past the right
// edge.
void PianoRollComponent::paintHeads (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (engine.selectionHeadSet)
    {
        const auto beat = secondsToClipBeats (engine.selectionHead);
        const int x = beatToX (beat, pixelsPerBeat);
        if (beat >= 0.0 && x >= keyboardWidth && x <= w)
        {
            const float dashes[] = { 4.0f, 3.0f };
            g.setColour (argb (0xd9f59e0b));
            g.drawDashedLine ({ (float) x, (float) gridTop, (float) x, (float) (h - velocityLaneHeight) }, dashes, 2, 1.4f);
            juce::Path diamond;
            diamond.addPolygon ({ (float) x, 45.0f }, 4, 4.5f, 0.0f);
            g.setColour (argb (0xfff59e0b));
            g.fillPath (diamond);
        }
    }

    const auto beat = secondsToClipBeats (transportPosition());
    const int x = beatToX (beat, pixelsPerBeat);
    if (beat >= 0.0 && x >= keyboardWidth && x <= w)
    {
        g.setColour (argb (0xff22d3ee));
        // In a very low pane the line would have no height, so the triangle is drawn alone. The
        // line spans the same height as the strips repainted in timerCallback; change the two
        // together.
        if (h - velocityLaneHeight > rulerTop)
            g.fillRect (x, rulerTop, 1, h - 88);
        juce::Path head;
        head.addTriangle ((float) x - 4.0f, 29.0f, (float) x + 4.0f, 29.0f, (float) x, 36.0f);
        g.fillPath (head);
    }
}
