/*
 * Runs the analyzer panel: a timer steps the analysis, a child canvas draws the result, and two
 * rows of controls edit the settings that decide what is on screen. A control calls a setter,
 * which stores and saves its value, refreshes the buttons, headers or bounds that depend on it and
 * asks for a frame. updateGpuState weighs visibility, halting and stopRendering together, then
 * attaches or detaches OpenGL and starts or stops the timer. The step and the painting share one
 * analysis object, whose lock is held while the views are drawn.
 */
#include "analysis/AnalyzerComponent.h"

#include "analysis/AnalyzerLayout.h"
#include "analysis/AnalyzerViews.h"
#include "base/SharedSettings.h"
#include "mixer/MasterTap.h"

namespace
{
using tolvan::AnalyzerType;

// The values are ARGB with alpha first. 0xff is opaque, while the washes used further down, such
// as 0x3dff7a18, are the same orange at 61/255, about 24 percent.
const juce::Colour panelBackground { 0xff0c0d10 };
const juce::Colour barBackground { 0xff13151a };
const juce::Colour secondBarBackground { 0xff1a1d24 };
const juce::Colour outline { 0xff262a35 };
const juce::Colour muted { 0xff8b93a7 };
const juce::Colour accent { 0xff22d3ee };
const juce::Colour orange { 0xffff7a18 };

// paint, resized and haltedNoticeCard all measure from these two heights, so the painted bars, the
// controls on them and the notice below stay aligned when one is changed.
constexpr int topRowHeight = 34;
constexpr int secondRowHeight = 28;

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

void styleLabel (juce::Label& label, juce::Font font, juce::Justification justification = juce::Justification::centredLeft)
{
    label.setFont (font);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, muted);
}

// Sets only the off-state text colour: these buttons do not toggle when clicked, so being selected
// exists purely as the colours given here.
void colourButton (juce::Button& button, juce::Colour background, bool selected)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, selected ? juce::Colours::white : muted);
}

// Cuts `width` (or what is left) from the left of row, then a gap.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width, int gap = 0)
{
    // removeFromLeft gives at most what is left, so when a narrow panel runs out of room the later
    // pieces get zero width instead of overlapping the earlier ones.
    auto piece = row.removeFromLeft (width);
    row.removeFromLeft (gap);
    return piece;
}

// The mirror of takeLeft: the gap is cut to the left of the piece, so successive calls place
// controls from the right edge inwards.
juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int width, int gap = 0)
{
    auto piece = row.removeFromRight (width);
    row.removeFromRight (gap);
    return piece;
}
} // namespace

//==============================================================================
AnalyzerComponent::AnalyzerComponent()
{
    // These options have to be set before attachTo, which updateGpuState calls later. With
    // continuous repainting off, a frame is drawn on request, which is what lets a silent panel
    // cost nothing.
    openGLContext.setComponentPaintingEnabled (true);
    openGLContext.setContinuousRepainting (false);
    // The frame is one texture drawn 1:1: multisampling would only multiply a software renderer's work.
    openGLContext.setMultisamplingEnabled (false);

    // The first six follow the order of AnalyzerType, because the page index is cast to that type
    // when drawing. The last is the modular page, which has no type of its own.
    static const char* const pageNames[] = { "Spectrum", "Spectrogram", "Correlation", "Vectorscope", "Oscilloscope", "Tuner", "Modular" };
    for (int page = 0; page < (int) viewButtons.size(); ++page)
    {
        auto& button = viewButtons[(size_t) page];
        button.setButtonText (pageNames[page]);
        button.setClickingTogglesState (false);
        button.setWantsKeyboardFocus (false);
        button.onClick = [this, page] { setViewPage (page); };
        addAndMakeVisible (button);
    }

    // The position in this list is the stored spectrum mode: 0 line, 1 bars, 2 both.
    // updateButtonStates lists the buttons in the same order and has to change with it.
    const std::pair<juce::TextButton*, const char*> modeButtons[] = { { &lineModeButton, "Spectrum: Line Curve" },
                                                                      { &barsModeButton, "Spectrum: Frequency Bars" },
                                                                      { &bothModeButton, "Spectrum: Bars behind Line (Both at once)" } };
    for (int mode = 0; mode < 3; ++mode)
    {
        auto* button = modeButtons[mode].first;
        button->setTooltip (modeButtons[mode].second);
        button->setWantsKeyboardFocus (false);
        button->onClick = [this, mode] { setSpectrumMode (mode); };
        // Added hidden: updateButtonStates shows the three together while a spectrum is on screen,
        // on its own page or in a modular slot.
        addChildComponent (button);
    }

    haltToggle.setTooltip ("Detach OpenGL GPU context and pause Analyzer rendering during AI generation to preserve VRAM; "
                           "automatically resumes when done");
    haltToggle.onClick = [this] { setHaltDuringAiGen (haltToggle.getToggleState()); };
    addAndMakeVisible (haltToggle);

    styleLabel (gpuStatusLabel, boldFont (10.0f), juce::Justification::centred);
    addAndMakeVisible (gpuStatusLabel);

    detachButton.setTooltip ("Detach Analyzer into its own floating window (or re-dock)");
    detachButton.setWantsKeyboardFocus (false);
    // The button only asks. Neither branch changes `detached`; the owner moves the panel and then
    // calls setDetached, which also changes the button's text.
    detachButton.onClick = [this]
    {
        if (detached)
        {
            if (onRedockRequested)
                onRedockRequested();
            return;
        }
        const auto screen = getScreenBounds();
        auto centre = juce::Point<int> (screen.getX() + screen.getWidth() / 2, screen.getY() + screen.getHeight() / 2);
        // A panel without a position or size has its centre at 0, 0, which would open the window
        // in the corner of the screen, so a fixed point is used instead.
        if (centre.x == 0 && centre.y == 0)
            centre = { 640, 420 };
        if (onDetachRequested)
            onDetachRequested (centre);
    };
    addAndMakeVisible (detachButton);

    closeButton.setTooltip ("Close Analyzer");
    closeButton.setWantsKeyboardFocus (false);
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
            onCloseRequested();
    };
    addAndMakeVisible (closeButton);

    styleLabel (layoutLabel, boldFont (11.0f));
    addChildComponent (layoutLabel);
    const auto layoutNames = tolvan::analyzerLayoutNames();
    // Combo box ids start at 1 because 0 means nothing is selected: layout 0 has id 1, and each
    // use converts by one.
    for (int i = 0; i < layoutNames.size(); ++i)
        layoutBox.addItem (layoutNames[i], i + 1);
    layoutBox.onChange = [this]
    {
        const auto id = layoutBox.getSelectedId();
        if (id >= 1 && id <= tolvan::analyzerLayoutCount)
            setModularLayout (id - 1);
    };
    addChildComponent (layoutBox);

    modularHintLabel.setText ("Drag slot numbers or use < > to rearrange meters  |  Pick any analyzer per slot (up to 4)",
                              juce::dontSendNotification);
    styleLabel (modularHintLabel, juce::Font (10.5f));
    addChildComponent (modularHintLabel);

    styleLabel (tunerA4Label, boldFont (10.5f));
    addChildComponent (tunerA4Label);
    // Here the id is the frequency itself, so the selected id goes to setTunerA4Hz without a
    // table.
    for (int hz : { 432, 436, 440, 442, 444 })
        tunerA4Box.addItem (juce::String (hz) + " Hz", hz);
    tunerA4Box.setSelectedId (440, juce::dontSendNotification);
    tunerA4Box.onChange = [this]
    {
        const auto id = tunerA4Box.getSelectedId();
        if (id > 0)
            setTunerA4Hz (id);
    };
    addChildComponent (tunerA4Box);

    keepGpuRunningButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x3dff7a18));
    // Goes through the same setter as the toggle in the top row, so the toggle and the saved
    // setting follow when the user resumes from the notice.
    keepGpuRunningButton.onClick = [this] { setHaltDuringAiGen (false); };
    addChildComponent (keepGpuRunningButton);

    canvas = std::make_unique<GpuCanvas> (*this);
    // An opaque canvas spares painting the panel behind it. This holds because paintViews fills
    // the whole frame before it draws anything else.
    canvas->setOpaque (true);
    addAndMakeVisible (*canvas);
    for (int slot = 0; slot < (int) slotHeaders.size(); ++slot)
    {
        // The headers are children of the canvas, so their bounds are in canvas coordinates, the
        // same ones paintViews uses for the slots. Their callbacks lead to the panel's setters; a
        // header changes no setting itself.
        auto header = std::make_unique<ModularSlotHeader> (slot);
        header->onTypeChanged = [this] (int s, AnalyzerType type) { setSlotType (s, type); };
        header->onSwapRequested = [this] (int from, int to) { swapSlots (from, to); };
        header->onOpenFullSize = [this] (AnalyzerType type) { setViewPage ((int) type); };
        canvas->addChildComponent (*header);
        slotHeaders[(size_t) slot] = std::move (header);
    }

    // The settings are loaded first because the two updates after it read them. The panel has no
    // window yet, so updateGpuState takes its stopping branch and sets only the canvas, the notice
    // button and the status text.
    loadSettings();
    updateButtonStates();
    updateSlotHeaders();
    updateGpuState();
}

// Stops the timer first, so that no tick asks for a frame during the teardown, and detaches while
// the canvas that the context is attached to still exists; the members are destroyed only after
// this body.
AnalyzerComponent::~AnalyzerComponent()
{
    stopTimer();
    if (glAttached)
    {
        openGLContext.detach();
        glAttached = false;
    }
}

//==============================================================================
void AnalyzerComponent::loadSettings()
{
    // Without a settings file the values already in `settings` stay in force.
    if (auto file = tolvan::SharedSettings::acquire())
        settings.load (*file);
    // None of these three notifies: a notification would run the setters and save again what was
    // just read. The stored modular layout 2, for example, selects id 3, and a tuner reference of
    // 440.0 selects id 440.
    haltToggle.setToggleState (settings.haltDuringAiGen, juce::dontSendNotification);
    layoutBox.setSelectedId (settings.modularLayout + 1, juce::dontSendNotification);
    tunerA4Box.setSelectedId (tolvan::roundHalfAway (settings.tunerA4Hz), juce::dontSendNotification);
}

// Writes to disk at once, so a change does not depend on an orderly exit. When no file can be
// acquired, the change still applies to the running panel.
void AnalyzerComponent::saveSettings()
{
    if (auto file = tolvan::SharedSettings::acquire())
    {
        settings.store (*file);
        tolvan::SharedSettings::saveNow (*file);
    }
}

//==============================================================================
void AnalyzerComponent::setDetached (bool shouldBeDetached)
{
    // Besides switching the button's text, this clears the flag set by stopRendering and works out
    // the GPU state again. After a stop, rendering therefore resumes here if the panel is showing
    // and not halted.
    detached = shouldBeDetached;
    renderingStopped = false;
    detachButton.setButtonText (detached ? "Re-Dock" : "Detach");
    updateGpuState();
    resized();
    repaint();
    canvas->repaint();
    if (glAttached)
        openGLContext.triggerRepaint();
}

void AnalyzerComponent::setAiGenerationActive (bool active)
{
    if (active == aiGenerationActive)
        return;
    // The notice button is placed in resized and the card is drawn in paint, so both have to run
    // when the halted state may have changed.
    aiGenerationActive = active;
    updateGpuState();
    resized();
    repaint();
}

// The flag is what makes the stop last: without it, the next visibility or hierarchy change would
// call updateGpuState and attach the context again.
void AnalyzerComponent::stopRendering()
{
    renderingStopped = true;
    stopTimer();
    if (glAttached)
    {
        openGLContext.detach();
        glAttached = false;
    }
}

// Works out the whole state from the current conditions instead of reacting to one event, so it
// can be called at any time and as often as needed. glAttached and isTimerRunning keep a repeated
// call from attaching twice or restarting the timer.
void AnalyzerComponent::updateGpuState()
{
    const auto halted = isHalted();
    const auto mayRender = ! renderingStopped && isShowing() && ! halted && canvas != nullptr;

    if (mayRender)
    {
        canvas->setVisible (true);
        keepGpuRunningButton.setVisible (false);
        if (! glAttached)
        {
            openGLContext.attachTo (*canvas);
            glAttached = true;
        }
        if (! isTimerRunning())
        {
            // The first tick must run the analysis even if the tap has not moved, since the
            // displays may have been left part way through their decay.
            atRest = false;
            startTimer (16);
        }
    }
    else
    {
        stopTimer();
        if (glAttached)
        {
            openGLContext.detach();
            glAttached = false;
        }
        // The canvas covers the area where the panel paints the halted notice, so it has to be
        // hidden for the notice to be seen. When rendering stops for another reason it stays
        // visible.
        if (canvas != nullptr)
            canvas->setVisible (! halted);
        keepGpuRunningButton.setVisible (halted && isShowing());
    }

    if (halted)
    {
        gpuStatusLabel.setText ("GPU HALTED (VRAM)", juce::dontSendNotification);
        gpuStatusLabel.setColour (juce::Label::textColourId, orange);
    }
    else if (glAttached)
    {
        gpuStatusLabel.setText ("GPU GL", juce::dontSendNotification);
        gpuStatusLabel.setColour (juce::Label::textColourId, accent);
    }
    else
    {
        gpuStatusLabel.setText ("GPU IDLE", juce::dontSendNotification);
        gpuStatusLabel.setColour (juce::Label::textColourId, muted);
    }
}

void AnalyzerComponent::visibilityChanged() { updateGpuState(); }
void AnalyzerComponent::parentHierarchyChanged() { updateGpuState(); }

// A frame only when what the views show changed: once the displays have come to rest (silence, a
// stopped transport) nothing is drawn, and nothing is analysed until the tap moves again.
void AnalyzerComponent::timerCallback()
{
    // Asked again on every tick, so a hidden or halted panel analyses nothing even while the timer
    // is still running.
    if (! isShowing() || isHalted())
        return;
    // An unchanged counter means that the tap has no new frames, and at rest a step on the old
    // ones would change nothing, so the tick ends before any analysis.
    if (atRest && masterTap().getFramesWritten() == analysis.lastTapCounter)
        return;
    const auto changed = processAudio();
    // A change is remembered until it is drawn, because a change on a tick that draws nothing
    // would otherwise be lost if the next tick brings none.
    frameOwed = frameOwed || changed;
    // A frame at most every other tick (about 30 a second); the analysis runs on every tick.
    if (frameOwed && ++ticksSinceFrame >= 2)
    {
        requestFrame();
        frameOwed = false;
        ticksSinceFrame = 0;
    }
    // Assigned last because requestFrame sets atRest to false. If tick 1 changes something and
    // tick 2 does not, the owed frame goes out on tick 2 and atRest becomes true there; from tick
    // 3 on, ticks end early until the tap moves.
    atRest = ! changed && ! frameOwed;
}

// Also wakes the analysis: a view that comes on screen may still have to come to rest.
void AnalyzerComponent::requestFrame()
{
    atRest = false;
    // repaint marks the canvas's content as outdated, and triggerRepaint makes the context draw a
    // frame, which it does not do by itself with continuous repainting off.
    canvas->repaint();
    if (glAttached)
        openGLContext.triggerRepaint();
}

// Asks only for the analyses whose views are on screen. The result tells timerCallback whether
// anything visible changed and so whether a frame is worth drawing.
bool AnalyzerComponent::processAudio()
{
    tolvan::AnalyzerNeeds needs;
    needs.spectrum = isViewShown (AnalyzerType::Spectrum);
    needs.spectrogram = isViewShown (AnalyzerType::Spectrogram);
    needs.correlation = isViewShown (AnalyzerType::Correlation);
    needs.vectorscope = isViewShown (AnalyzerType::Vectorscope);
    needs.oscilloscope = isViewShown (AnalyzerType::Oscilloscope);
    needs.tuner = isViewShown (AnalyzerType::Tuner);
    return analysis.processTap (masterTap(), needs, settings.tunerA4Hz);
}

// Reads the analysis without taking its lock: paintViews already holds it, and a std::mutex must
// not be locked twice by the same thread.
void AnalyzerComponent::drawView (juce::Graphics& g, AnalyzerType type, juce::Rectangle<int> area, bool compact, juce::Point<int> hoverPos,
                                  bool hovering)
{
    tolvan::drawAnalyzerView (g, analysis, type, area, compact, hoverPos, hovering, { settings.spectrumMode, settings.tunerA4Hz });
}

//==============================================================================
int AnalyzerComponent::getSlotCount() const noexcept { return tolvan::slotCountForLayout (settings.modularLayout); }

// On a single page the page number is the type. On the modular page only the slots of the current
// layout count: with two slots in use, the type stored for the third is kept but does not make its
// analysis run.
bool AnalyzerComponent::isViewShown (AnalyzerType type) const noexcept
{
    if (settings.viewPage != modularPage)
        return settings.viewPage == (int) type;
    for (int slot = 0; slot < getSlotCount(); ++slot)
        if (settings.slotTypes[(size_t) slot] == (int) type)
            return true;
    return false;
}

void AnalyzerComponent::setViewPage (int page)
{
    // A number outside the pages is clamped instead of refused, so what is saved is a valid page.
    settings.viewPage = juce::jlimit (0, modularPage, page);
    saveSettings();
    updateButtonStates();
    updateSlotHeaders();
    // The second row can appear or vanish with the page, which moves the canvas, so the bounds are
    // redone. repaint covers the bars, requestFrame the canvas.
    resized();
    repaint();
    requestFrame();
}

void AnalyzerComponent::setSpectrumMode (int mode)
{
    settings.spectrumMode = juce::jlimit (0, 2, mode);
    saveSettings();
    updateButtonStates();
    requestFrame();
}

void AnalyzerComponent::setModularLayout (int layout)
{
    settings.modularLayout = juce::jlimit (0, tolvan::analyzerLayoutCount - 1, layout);
    // Keeps the box in step when the layout is set from elsewhere. It does not notify, as its
    // onChange would call this setter again.
    layoutBox.setSelectedId (settings.modularLayout + 1, juce::dontSendNotification);
    saveSettings();
    updateButtonStates();
    updateSlotHeaders();
    resized();
    requestFrame();
}

void AnalyzerComponent::setSlotType (int slot, AnalyzerType type)
{
    // Accepts all four stored slots, also one that the current layout does not show, but no number
    // that would index past slotTypes or name an unknown view.
    if (slot < 0 || slot > 3 || (int) type < 0 || (int) type >= tolvan::analyzerTypeCount)
        return;
    settings.slotTypes[(size_t) slot] = (int) type;
    saveSettings();
    // A slot that gains or loses the spectrum or the tuner changes which controls the second row
    // holds, hence the button update here and the new layout below.
    updateButtonStates();
    updateSlotHeaders();
    resized();
    requestFrame();
}

void AnalyzerComponent::swapSlots (int a, int b)
{
    // Limited to the slots of the current layout. This also catches the request from the last
    // header's next button, whose target is one past the end.
    const auto count = getSlotCount();
    if (a < 0 || b < 0 || a >= count || b >= count || a == b)
        return;
    // A swap leaves the set of shown types as it was, so unlike setSlotType this needs neither new
    // button states nor a new layout.
    std::swap (settings.slotTypes[(size_t) a], settings.slotTypes[(size_t) b]);
    saveSettings();
    updateSlotHeaders();
    requestFrame();
}

void AnalyzerComponent::setHaltDuringAiGen (bool halt)
{
    settings.haltDuringAiGen = halt;
    // Needed when the call comes from the notice's button: the toggle then still shows the old
    // value.
    haltToggle.setToggleState (halt, juce::dontSendNotification);
    saveSettings();
    updateGpuState();
    resized();
    repaint();
}

void AnalyzerComponent::setTunerA4Hz (double hz)
{
    settings.tunerA4Hz = hz;
    saveSettings();
    if (isTunerShown())
        requestFrame();   // the waiting text names the reference
}

// Sets colours and visibility only. The bounds come from resized, so a setter that can change
// which controls are shown calls that as well.
void AnalyzerComponent::updateButtonStates()
{
    for (int page = 0; page < (int) viewButtons.size(); ++page)
    {
        const auto selected = page == settings.viewPage;
        const auto selectedColour = juce::Colour (page == modularPage ? 0x42ff7a18 : 0x4222d3ee);
        colourButton (viewButtons[(size_t) page], selected ? selectedColour : secondBarBackground, selected);
    }

    const auto spectrumShown = isSpectrumShown();
    juce::TextButton* modeButtons[] = { &lineModeButton, &barsModeButton, &bothModeButton };
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto current = mode == settings.spectrumMode;
        modeButtons[mode]->setVisible (spectrumShown);
        colourButton (*modeButtons[mode], current ? juce::Colour (0x3d22d3ee) : secondBarBackground, current);
    }

    const auto modular = settings.viewPage == modularPage;
    layoutLabel.setVisible (modular);
    layoutBox.setVisible (modular);
    modularHintLabel.setVisible (modular);
    tunerA4Label.setVisible (isTunerShown());
    tunerA4Box.setVisible (isTunerShown());
}

void AnalyzerComponent::updateSlotHeaders()
{
    const auto count = getSlotCount();
    for (int k = 0; k < (int) slotHeaders.size(); ++k)
    {
        auto& header = *slotHeaders[(size_t) k];
        if (settings.viewPage == modularPage && k < count)
        {
            header.setVisible (true);
            // Selected without notifying; otherwise each refresh would report a type change, and
            // save, for every header.
            header.typeBox.setSelectedId (settings.slotTypes[(size_t) k] + 1, juce::dontSendNotification);
            // The ends of the row have no neighbour: with three slots, the first can only move on
            // and the third only back.
            header.prevButton.setEnabled (k > 0);
            header.nextButton.setEnabled (k + 1 < count);
            header.repaint();
        }
        else
        {
            header.setVisible (false);
        }
    }
}

//==============================================================================
std::array<juce::Rectangle<int>, 4> AnalyzerComponent::slotBoundsInCanvas() const
{
    // Shared by resized, which places the headers, and paintViews, which draws the slots, so the
    // two cannot drift apart. The margin is 4 on each side: a canvas of 800 by 600 divides 792 by
    // 592.
    const auto w = canvas->getWidth(), h = canvas->getHeight();
    return tolvan::computeSlotBounds ({ 4, 4, std::max (w - 8, 0), std::max (h - 8, 0) }, settings.modularLayout);
}

// Centres the card in the space below the rows. A panel of 600 by 400 without a second row has 366
// left under the 34 of the top row; the card is 480 by 152, at x 60 and y 34 + (366 - 152) / 2 =
// 141.
juce::Rectangle<int> AnalyzerComponent::haltedNoticeCard() const
{
    const auto w = getWidth(), h = getHeight();
    const auto top = std::min (h, hasSecondRow() ? topRowHeight + secondRowHeight : topRowHeight);
    const auto rest = h - top;
    const auto cardHeight = std::min (rest - 16, 152);
    const auto cardWidth = std::min (w - 24, 480);
    return { (w - cardWidth) / 2, top + (rest - cardHeight) / 2, cardWidth, cardHeight };
}

void AnalyzerComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto t = std::min (h, topRowHeight);

    juce::Rectangle<int> top (6, 4, std::max (w - 12, 0), std::max (t - 8, 0));
    static const int viewWidths[] = { 72, 86, 76, 82, 84, 52 };
    for (int page = 0; page < 6; ++page)
        viewButtons[(size_t) page].setBounds (takeLeft (top, viewWidths[page], page < 5 ? 3 : 8));
    viewButtons[6].setBounds (takeLeft (top, 66, 3));
    // The right-hand group is cut from what the view buttons left, with the toggle last, so the
    // toggle is the first to shrink. Everything fits from a width of 902; at 800 the toggle gets
    // 38 of its 140 pixels.
    closeButton.setBounds (takeRight (top, 24, 4));
    detachButton.setBounds (takeRight (top, 62, 6));
    gpuStatusLabel.setBounds (takeRight (top, 106, 4));
    haltToggle.setBounds (takeRight (top, 140));

    auto canvasTop = t;
    if (hasSecondRow())
    {
        // In a very low panel the second row gets only the height that remains, and the canvas is
        // moved down by that same amount.
        const auto r = std::max (std::min (h - t, secondRowHeight), 0);
        juce::Rectangle<int> row (8, t + 3, std::max (w - 16, 0), std::max (r - 6, 0));
        if (settings.viewPage == modularPage)
        {
            layoutLabel.setBounds (takeLeft (row, 46));
            layoutBox.setBounds (takeLeft (row, 170, 10));
        }
        // On the modular page the layout box, the mode buttons and the tuner reference can all be
        // in this row, so each group cuts its own share and the next starts where it ended.
        if (isSpectrumShown())
        {
            lineModeButton.setBounds (takeLeft (row, 48, 3));
            barsModeButton.setBounds (takeLeft (row, 48, 3));
            bothModeButton.setBounds (takeLeft (row, 86, 10));
        }
        if (isTunerShown())
        {
            tunerA4Label.setBounds (takeLeft (row, 24));
            tunerA4Box.setBounds (takeLeft (row, 72, 10));
        }
        // Comes last because the hint takes whatever the controls have left over.
        if (settings.viewPage == modularPage)
            modularHintLabel.setBounds (row);
        canvasTop += r;
    }
    canvas->setBounds (0, canvasTop, w, std::max (h - canvasTop, 0));

    if (settings.viewPage == modularPage)
    {
        // Must follow canvas->setBounds, since the slots are computed from the canvas's size. The
        // height of 24 is the strip that paintViews keeps free above each view.
        const auto slots = slotBoundsInCanvas();
        for (int k = 0; k < getSlotCount(); ++k)
            if (! slots[(size_t) k].isEmpty())
                slotHeaders[(size_t) k]->setBounds (slots[(size_t) k].withHeight (24));
    }

    if (isHalted())
    {
        const auto card = haltedNoticeCard();
        const auto inner = std::max (card.getHeight() - 24, 0);
        const auto row = std::min (inner, 28);
        // Puts the button at the bottom of the card, centred. For the card of 480 by 152 at 60,
        // 141 the inner height is 128 and the row 28, so the button lands at x 187 and y 141 + 12
        // + 128 - 28 + 1 = 254.
        keepGpuRunningButton.setBounds (card.getX() + 18 + (std::max (card.getWidth() - 36, 0) - 226) / 2,
                                        card.getY() + 12 + inner - row + (row - 26) / 2, 226, 26);
    }
}

void AnalyzerComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll (panelBackground);
    g.setColour (barBackground);
    g.fillRect (0, 0, w, topRowHeight);
    g.setColour (outline);
    g.fillRect (0, topRowHeight - 1, w, 1);
    if (hasSecondRow())
    {
        g.setColour (secondBarBackground);
        g.fillRect (0, topRowHeight, w, secondRowHeight);
        g.setColour (outline);
        g.fillRect (0, topRowHeight + secondRowHeight - 1, w, 1);
    }

    // From here on only the halted notice is drawn, in the area that the hidden canvas leaves
    // open.
    if (! isHalted())
        return;

    const auto card = haltedNoticeCard().toFloat();
    g.setColour (barBackground);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (juce::Colour (0x8cff7a18));
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.2f);

    const auto x = card.getX() + 18.0f;
    const auto a = std::max (card.getWidth() - 36.0f, 0.0f);
    // The title, the gap and the text each take at most what is left, so a low card shrinks them
    // in turn. In a card 152 high the text ends 82 below the top edge and the button starts at
    // 113.
    const auto textHeight = std::max (card.getHeight() - 28.0f, 0.0f);
    const auto titleHeight = std::min (textHeight, 22.0f);
    g.setColour (orange);
    g.setFont (boldFont (14.0f));
    g.drawText ("GPU Analyzer Halted (Preserving VRAM)", juce::Rectangle<float> (x, card.getY() + 14.0f, a, titleHeight),
                juce::Justification::centred, true);
    const auto gap = std::min (textHeight - titleHeight, 4.0f);
    g.setColour (muted);
    g.setFont (juce::Font (11.5f));
    g.drawFittedText ("OpenGL rendering has been paused and detached while AI generation is running.\n"
                      "Live GPU analyzers will resume automatically as soon as generation completes.",
                      juce::Rectangle<float> (x, card.getY() + 14.0f + titleHeight + gap, a, std::min (textHeight - titleHeight - gap, 42.0f))
                          .toNearestInt(),
                      juce::Justification::centred, 3);
}

//==============================================================================
AnalyzerComponent::GpuCanvas::GpuCanvas (AnalyzerComponent& panel) : owner (&panel) {}
AnalyzerComponent::GpuCanvas::~GpuCanvas() = default;

// The spectrum's read-out follows the pointer also when no signal moves the views.
void AnalyzerComponent::GpuCanvas::mouseMove (const juce::MouseEvent& e)
{
    // The position is relative to the canvas, like the areas that paintViews hands to the views,
    // so it needs no conversion.
    hoverPos = e.getPosition();
    hovering = true;
    if (owner->isSpectrumShown())
        owner->requestFrame();
}

void AnalyzerComponent::GpuCanvas::mouseExit (const juce::MouseEvent&)
{
    // hoverPos keeps its last value; it is this flag that tells the views to ignore it.
    hovering = false;
    if (owner->isSpectrumShown())
        owner->requestFrame();
}

void AnalyzerComponent::GpuCanvas::resized() { repaint(); }

// The views are drawn in software into one image, which reaches OpenGL as a single texture: a
// software OpenGL renderer (Mesa's llvmpipe, where there is no GPU) pays far more for the thousands of
// small spans the views' paths and text consist of than the software renderer does for drawing them.
void AnalyzerComponent::GpuCanvas::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The image has the size of the physical pixels, so that it is not stretched on a scaled
    // display: a canvas of 400 by 300 at scale 1.5 gets an image of 600 by 450.
    const auto width = juce::roundToInt ((float) getWidth() * scale), height = juce::roundToInt ((float) getHeight() * scale);
    if (width <= 0 || height <= 0)
        return;
    // The image is kept between frames and made again only when its size changes. It is not
    // cleared, because paintViews fills it completely, and the software type keeps its pixels in
    // ordinary memory.
    if (frame.getWidth() != width || frame.getHeight() != height)
        frame = juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    {
        // The inner block ends this Graphics before the image is drawn, so that all drawing into
        // the frame is complete by then.
        juce::Graphics frameGraphics (frame);
        // Lets the views keep drawing in the canvas's logical coordinates whatever the display's
        // scale.
        frameGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintViews (frameGraphics);
    }
    g.drawImage (frame, getLocalBounds().toFloat());
    ++framesPainted;
}

void AnalyzerComponent::GpuCanvas::paintViews (juce::Graphics& g)
{
    g.fillAll (panelBackground);
    // Held until the last view is drawn, so a frame never mixes values from two steps. The
    // analysis waits meanwhile, which is a reason to keep slow work out of the views.
    const std::lock_guard<std::mutex> guard (owner->analysis.lock);
    const auto& settings = owner->settings;
    const auto w = getWidth(), h = getHeight();

    if (settings.viewPage != modularPage)
    {
        owner->drawView (g, (AnalyzerType) settings.viewPage, { 4, 4, std::max (w - 8, 0), std::max (h - 8, 0) }, false, hoverPos, hovering);
        return;
    }

    const auto slots = owner->slotBoundsInCanvas();
    for (int k = 0; k < owner->getSlotCount(); ++k)
    {
        const auto slot = slots[(size_t) k];
        // An empty slot gets neither a frame nor a view; resized leaves its header's bounds alone
        // as well.
        if (slot.isEmpty())
            continue;
        g.setColour (barBackground);
        g.fillRoundedRectangle (slot.toFloat(), 5.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (slot.toFloat().reduced (0.5f), 5.0f, 1.0f);

        const auto header = std::min (slot.getHeight(), 24);
        // Leaves the header strip and a border of 3 free: a slot of 390 by 290 at 4, 4 gives a
        // content area of 384 by 260 at 7, 31.
        const juce::Rectangle<int> content (slot.getX() + 3, slot.getY() + header + 3, std::max (slot.getWidth() - 6, 0),
                                            std::max (slot.getHeight() - header - 6, 0));
        // With 16 pixels or fewer in either direction the slot keeps its frame but no view is
        // drawn.
        if (content.getWidth() > 16 && content.getHeight() > 16)
            owner->drawView (g, (AnalyzerType) settings.slotTypes[(size_t) k], content, true, hoverPos,
                             hovering && content.contains (hoverPos));
    }
}

//==============================================================================
AnalyzerComponent::ModularSlotHeader::ModularSlotHeader (int index) : slotIndex (index)
{
    // The ids are the type plus one, as 0 means no selection; updateSlotHeaders uses the same
    // shift when it selects an item.
    for (int type = 0; type < tolvan::analyzerTypeCount; ++type)
        typeBox.addItem (tolvan::analyzerTypeName ((AnalyzerType) type), type + 1);
    typeBox.onChange = [this]
    {
        const auto id = typeBox.getSelectedId();
        if (id >= 1 && id <= tolvan::analyzerTypeCount && onTypeChanged)
            onTypeChanged (slotIndex, (AnalyzerType) (id - 1));
    };
    prevButton.setTooltip ("Move meter to previous slot");
    prevButton.onClick = [this]
    {
        if (slotIndex > 0 && onSwapRequested)
            onSwapRequested (slotIndex, slotIndex - 1);
    };
    nextButton.setTooltip ("Move meter to next slot");
    nextButton.onClick = [this]
    {
        // The header does not know how many slots are in use, so it may ask for one that does not
        // exist; swapSlots ignores that.
        if (onSwapRequested)
            onSwapRequested (slotIndex, slotIndex + 1);
    };
    fullSizeButton.setTooltip ("Open this analyzer in Full Size");
    fullSizeButton.onClick = [this]
    {
        const auto id = typeBox.getSelectedId();
        if (id >= 1 && id <= tolvan::analyzerTypeCount && onOpenFullSize)
            onOpenFullSize ((AnalyzerType) (id - 1));
    };
    // The casts give the list a single element type, which the children's different classes would
    // not.
    for (juce::Component* child : { (juce::Component*) &typeBox, (juce::Component*) &prevButton, (juce::Component*) &nextButton,
                                     (juce::Component*) &fullSizeButton })
        addAndMakeVisible (child);
}

AnalyzerComponent::ModularSlotHeader::~ModularSlotHeader() = default;

void AnalyzerComponent::ModularSlotHeader::resized()
{
    auto area = getLocalBounds().reduced (2);
    // Keeps the left end free for the number badge, which paint draws from x 4 to 22. No child
    // covers it, so it is also where a drag can be started.
    area.removeFromLeft (24);
    fullSizeButton.setBounds (takeRight (area, 22, 2));
    nextButton.setBounds (takeRight (area, 20, 2));
    prevButton.setBounds (takeRight (area, 20, 4));
    typeBox.setBounds (area);
}

// While another header is dragged over this one, the colours are inverted: the badge turns to the
// accent and its number dark, marking where the drop would go. Slots count from 0 but are shown
// from 1.
void AnalyzerComponent::ModularSlotHeader::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (dragHover ? 0xff242833 : 0xff1a1d24));
    g.setColour (dragHover ? accent : outline);
    g.fillRect (0, h - 1, w, 1);
    const juce::Rectangle<float> badge (4.0f, 3.0f, 18.0f, (float) std::max (h - 6, 0));
    g.setColour (dragHover ? accent : juce::Colour (0xff242833));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (dragHover ? panelBackground : accent);
    g.setFont (boldFont (10.0f));
    g.drawText (juce::String (slotIndex + 1), badge, juce::Justification::centred, false);
}

void AnalyzerComponent::ModularSlotHeader::mouseDrag (const juce::MouseEvent& e)
{
    // Small movements during a click do not start a drag; it takes more than 5 pixels.
    if (juce::roundToInt (e.getDistanceFromDragStart()) <= 5)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // mouseDrag keeps arriving while the button is held, so a drag already under way must not be
    // started again. Without a drag container among the parents, dragging does nothing.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    // A transparent pixel: the header itself is the only feedback, through the targets' highlight.
    const juce::ScaledImage noImage (juce::Image (juce::Image::ARGB, 1, 1, true), 1.0);
    // The text is all that the target receives: the prefix marks the drag as a slot and the index
    // after it says which. The last argument keeps the drag within this window.
    container->startDragging (juce::String (dragPrefix) + juce::String (slotIndex), this, noImage, false);
}

// Other drags in the same container are refused by their text. A header also accepts its own drag,
// which itemDropped then ignores.
bool AnalyzerComponent::ModularSlotHeader::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (dragPrefix);
}

void AnalyzerComponent::ModularSlotHeader::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void AnalyzerComponent::ModularSlotHeader::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void AnalyzerComponent::ModularSlotHeader::itemDropped (const SourceDetails& details)
{
    // itemDragExit need not follow a drop, so the highlight has to be cleared here too.
    dragHover = false;
    repaint();
    // Reads the number after the first colon, so the prefix must end with the only colon it has.
    // Dropping slot 2 on header 0 calls onSwapRequested (2, 0), and swapSlots checks the range.
    const auto source = details.description.toString().fromFirstOccurrenceOf (":", false, false).getIntValue();
    if (source != slotIndex && onSwapRequested)
        onSwapRequested (source, slotIndex);
}
