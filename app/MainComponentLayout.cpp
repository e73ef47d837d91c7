// The main window's shape: the toolbar row, the timeline over the bottom pane, the console, the two
// splitters, the view tabs and the AI status badge.
#include "app/MainComponent.h"
#include "app/MainLayout.h"

namespace
{
// ARGB values, each opaque; the translucent tints over the status badge are written out in
// paintStatusBadge().
const juce::Colour windowBackground (0xff0c0d10), toolbarBand (0xff13151a), toolbarLine (0xff262a35),
    badgeFill (0xff1a1d24), readyGreen (0xff10b981), loadingOrange (0xffff7a18);
} // namespace

// The tempo slider gets its starting value before onValueChange is assigned, and without
// notification, so building the toolbar writes no tempo into the engine. Setting dawEngine's tempo
// belongs to the callback alone.
void MainComponent::buildToolbar()
{
    tempoSlider.setSliderStyle (juce::Slider::IncDecButtons);
    tempoSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 22);
    // The range goes in before the value: a juce::Slider clamps to its current range, which starts
    // as 0 to 10, so 120 set first would not survive.
    tempoSlider.setRange (0.01, 999.99, 0.01);
    tempoSlider.setNumDecimalPlacesToDisplay (2);
    tempoSlider.setValue (120.0, juce::dontSendNotification);
    tempoSlider.setDoubleClickReturnValue (true, 120.0);
    tempoSlider.setTextValueSuffix (" BPM");
    tempoSlider.onValueChange = [this]
    {
        dawEngine.setBpm (tempoSlider.getValue());
        timeline.repaint();
    };
    addAndMakeVisible (tempoSlider);

    arrangementTab.setTooltip ("Arrangement View - Multitrack timeline & clips (Tab)");
    mixerTab.setTooltip ("Mixer View - Channel strips, faders, sends & master bus (Tab)");
    nodeGraphTab.setTooltip ("AI Node Graph - Visual audio, MIDI & separation workflow editor");
    analyzerTab.setTooltip ("Audio Analyzer - Spectrum, spectrogram, vectorscope, oscilloscope & tuner (Ctrl+Shift+A)");

    aiStatusLabel.setJustificationType (juce::Justification::centred);
    aiStatusLabel.setBorderSize ({ 0, 14, 0, 2 }); // room for the status dot
    aiStatusLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    addAndMakeVisible (aiStatusLabel);

    stopGenerationButton.setWantsKeyboardFocus (false);
    stopGenerationButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    stopGenerationButton.setTooltip ("Cancel the current AI generation job immediately and clear any queued jobs");
    // Disabled at first. paintStatusBadge() reads this enabled state to choose the divider and
    // border colours, so it also drives the badge's look.
    stopGenerationButton.setEnabled (false);
    stopGenerationButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1d24));
    stopGenerationButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff8b93a7));
    stopGenerationButton.onClick = [this] { stopAllGenerations(); };
    addAndMakeVisible (stopGenerationButton);
    addAndMakeVisible (resourceMeters);

    for (auto* tab : { &arrangementTab, &mixerTab, &nodeGraphTab, &analyzerTab })
    {
        tab->setWantsKeyboardFocus (false);
        addAndMakeVisible (*tab);
    }
}

void MainComponent::wireTabs()
{
    arrangementTab.onClick = [this] { showArrangementTab(); };
    mixerTab.onClick = [this] { showMixerTab(); };
    nodeGraphTab.onClick = [this] { showNodeGraphTab(); };
    analyzerTab.onClick = [this] { toggleAnalyzerPane(); };
}

// Both splitters work from a height captured at drag start plus the distance dragged, so the steps
// of one drag don't add up on each other. The arithmetic is in main_layout; the callbacks copy the
// members into a state struct, let it change them and copy the results back before laying out
// again.
void MainComponent::wireSplitters()
{
    bottomSplitter.onDragStart = [this]
    {
        // The braces fill the struct by position: collapsed, maximized, ratio, last ratio.
        // Reordering its fields would mix up the flags or the ratios without a compile error.
        bottomDragStartHeight = main_layout::bottomDragStartHeight ({ bottomCollapsed, bottomMaximized, bottomRatio, lastBottomRatio },
                                                                    bottomAvailableHeight);
    };
    bottomSplitter.onDrag = [this] (int distance)
    {
        main_layout::BottomSplitState state { bottomCollapsed, bottomMaximized, bottomRatio, lastBottomRatio };
        main_layout::applyBottomDrag (state, bottomDragStartHeight, distance, bottomAvailableHeight);
        bottomCollapsed = state.collapsed;
        bottomMaximized = state.maximized;
        bottomRatio = state.ratio;
        lastBottomRatio = state.lastRatio;
        setSplitterHighlight();
        // The pane stays the same, but the drag may have changed the collapsed flag, so
        // visibility, tab states and bounds all have to be worked out again.
        setBottomPane (bottomPane);
    };
    bottomSplitter.onDoubleClick = [this]
    {
        main_layout::BottomSplitState state { bottomCollapsed, bottomMaximized, bottomRatio, lastBottomRatio };
        main_layout::applyBottomDoubleClick (state);
        bottomCollapsed = state.collapsed;
        bottomMaximized = state.maximized;
        bottomRatio = state.ratio;
        setSplitterHighlight();
        setBottomPane (bottomPane);
    };
    bottomSplitter.onDetachRequested = [this] (juce::Point<int> p)
    {
        // The cast holds only for pane numbers from pianoRoll to analyzer; with any other number
        // the mixer is the module that detaches.
        const auto pane = bottomPane >= pianoRoll && bottomPane <= analyzer ? (Module) bottomPane : Module::mixer;
        detachModule (pane, p);
    };
    bottomSplitter.highlighted = bottomCollapsed;
    bottomSplitter.repaint();

    consoleSplitter.onDragStart = [this] { consoleDragStartHeight = consoleHeight; };
    consoleSplitter.onDrag = [this] (int distance)
    {
        consoleHeight = main_layout::consoleHeightAfterDrag (consoleDragStartHeight, distance);
        resized();
    };
    consoleSplitter.onDoubleClick = [this]
    {
        // resized() takes the splitter away together with the console, since both follow the same
        // shown state.
        consoleVisible = ! consoleVisible;
        console.setVisible (consoleVisible && consoleWindow == nullptr);
        resized();
    };
    consoleSplitter.onDetachRequested = [this] (juce::Point<int> p)
    {
        if (consoleWindow == nullptr)
            detachConsole (p);
    };
}

void MainComponent::setSplitterHighlight()
{
    // Lit at either extreme, collapsed or maximized. The flag is a plain field, so the repaint has
    // to be asked for here.
    bottomSplitter.highlighted = bottomCollapsed || bottomMaximized;
    bottomSplitter.repaint();
}

//==============================================================================
void MainComponent::installModule (Module m, juce::Component& component, ModuleHooks hooks)
{
    // The slot keeps only the component's address, so the caller owns the component and must keep
    // it alive as long as it is installed. Installing over a filled slot replaces both component
    // and hooks.
    auto& slot = modules[(size_t) m];
    jassert (windowFor (m) == nullptr); // install before anything detaches
    if (slot.component != nullptr && slot.component->getParentComponent() == this)
        removeChildComponent (slot.component);
    // Reinstalling the same component skips this; setBottomPane() at the end decides whether it
    // shows.
    if (slot.component != nullptr && slot.component != &component)
        slot.component->setVisible (false);

    slot.component = &component;
    slot.hooks = std::move (hooks);
    // Added without being made visible, so a module installed while another pane is open doesn't
    // flash up over it.
    addChildComponent (component);
    setBottomPane (bottomPane);
}

// Every change of pane or collapse state ends here. Callers set bottomCollapsed and
// bottomMaximized first, because visibility, tab states and layout are all read from them. The
// pane is remembered even while collapsed: with the analyzer chosen and bottomCollapsed true, no
// docked module shows, yet bottomPane still says analyzer. Floating modules are skipped, so their
// visibility isn't touched.
void MainComponent::setBottomPane (int pane)
{
    bottomPane = pane;

    for (auto m : { Module::pianoRoll, Module::audioEditor, Module::nodeGraph, Module::analyzer })
        if (windowFor (m) == nullptr)
            getModuleComponent (m).setVisible (! bottomCollapsed && pane == (int) m);

    if (mixerWindow == nullptr)
        mixerDock.setVisible (! bottomCollapsed && pane == mixer);
    auxMixerViewport.setVisible (! auxMixerContent.strips.isEmpty());

    updateNavTabStates();
    // Called directly because the flags can change the layout while the window's own size stays
    // the same.
    resized();
}

// Several tabs can be lit at once, for instance the mixer docked and the analyzer in its window.
// No notification is sent, since that would count as a click and run the tab's onClick, which
// leads back into setBottomPane().
void MainComponent::updateNavTabStates()
{
    const auto shows = [this] (int pane) { return ! bottomCollapsed && bottomPane == pane; };
    arrangementTab.setToggleState (bottomCollapsed, juce::dontSendNotification);
    mixerTab.setToggleState (shows (mixer) || mixerWindow != nullptr, juce::dontSendNotification);
    nodeGraphTab.setToggleState (shows (nodeGraph) || nodeGraphWindow != nullptr, juce::dontSendNotification);
    analyzerTab.setToggleState (shows (analyzer) || analyzerWindow != nullptr, juce::dontSendNotification);
}

// Unlike showArrangementTab(), this also sets the pane back to the mixer, so reopening with the
// splitter brings up the mixer rather than the module just closed.
void MainComponent::collapseBottomPane()
{
    bottomCollapsed = true;
    bottomMaximized = false;
    setSplitterHighlight();
    setBottomPane (mixer);
}

void MainComponent::openBottomPaneOn (int pane)
{
    bottomCollapsed = false;
    bottomMaximized = false;
    setSplitterHighlight();
    setBottomPane (pane);
}

void MainComponent::showArrangementTab()
{
    bottomCollapsed = true;
    bottomMaximized = false;
    setSplitterHighlight();
    // Keeps the current pane, so reopening with the splitter returns to the module that was there
    // before.
    setBottomPane (bottomPane);
}

// A second click leaves the mixer maximized; this tab doesn't toggle as the node graph and
// analyzer tabs do.
void MainComponent::showMixerTab()
{
    if (mixerWindow != nullptr)
    {
        mixerWindow->toFront (true);
        return;
    }
    bottomCollapsed = false;
    bottomMaximized = true;
    setSplitterHighlight();
    setBottomPane (mixer);
}

void MainComponent::showNodeGraphTab()
{
    // The hook is optional, hence the tests. It runs before the graph is brought up, docked or
    // floating, but not on the click that closes the pane.
    auto& reread = modules[(size_t) Module::nodeGraph].hooks.onShownByTab;
    if (nodeGraphWindow != nullptr)
    {
        if (reread)
            reread();
        nodeGraphWindow->toFront (true);
        return;
    }
    // Both tests are needed: after showArrangementTab() the pane may still be nodeGraph while
    // nothing shows, and that click must open it, not collapse it.
    if (bottomCollapsed || bottomPane != nodeGraph)
    {
        if (reread)
            reread();
        openBottomPaneOn (nodeGraph);
    }
    else
    {
        collapseBottomPane();
    }
}

void MainComponent::toggleAnalyzerPane()
{
    if (analyzerWindow != nullptr)
    {
        analyzerWindow->toFront (true);
        return;
    }
    if (bottomCollapsed || bottomPane != analyzer)
        openBottomPaneOn (analyzer);
    else
        collapseBottomPane();
}

void MainComponent::showPianoRollForClip (audio_engine::MidiClip* clip)
{
    // The loader is empty until wireClipEditors() has set it. The clip is loaded first, so the
    // editor comes up already holding it.
    if (loadPianoRollClip)
        loadPianoRollClip (clip);
    if (pianoRollWindow != nullptr)
        pianoRollWindow->toFront (true);
    else
        openBottomPaneOn (pianoRoll);
}

void MainComponent::showAudioEditorForClip (audio_engine::WaveAudioClip* clip)
{
    if (loadAudioEditorClip)
        loadAudioEditorClip (clip);
    if (audioEditorWindow != nullptr)
        audioEditorWindow->toFront (true);
    else
        openBottomPaneOn (audioEditor);
}

bool MainComponent::isMixerShowing() const
{
    return mixerWindow != nullptr || (! bottomCollapsed && bottomPane == mixer);
}

//==============================================================================
void MainComponent::resized()
{
    const auto areas = main_layout::layoutWindow (getWidth(), getHeight());
    menuBar.setBounds (areas.menuBar);

    const auto toolbar = main_layout::layoutToolbar (areas.toolbar);
    // Matched to toolbar.items by index, so this order and the layout's must change together. A
    // new control here needs its rectangle there, or the loop reads past the end.
    juce::Component* items[] = { &rewindButton, &reverseScrubButton, &playButton,    &stopButton,   &fastForwardButton,
                                 &forwardButton, &recordButton,      &loopButton,    &loopOptionsButton, &tempoSlider,
                                 &arrangementTab, &mixerTab,         &nodeGraphTab,  &analyzerTab };
    for (size_t i = 0; i < std::size (items); ++i)
        items[i]->setBounds (toolbar.items[i]);
    resourceMeters.setBounds (toolbar.meters);
    stopGenerationButton.setBounds (toolbar.stopButton);
    aiStatusLabel.setVisible (true);
    aiStatusLabel.setBounds (toolbar.statusLabel);

    const auto shownModule = bottomPane >= pianoRoll && bottomPane <= analyzer ? (Module) bottomPane : Module::mixer;
    main_layout::PaneState state;
    state.collapsed = bottomCollapsed;
    state.maximized = bottomMaximized;
    state.ratio = bottomRatio;
    state.moduleFloats = windowFor (shownModule) != nullptr;
    state.consoleShown = consoleVisible && consoleWindow == nullptr;
    state.consoleHeight = consoleHeight;
    const auto content = main_layout::layoutContent (areas.content, state);

    consoleSplitter.setVisible (state.consoleShown);
    // A floating console is left alone; hiding it here would empty its window.
    if (consoleWindow == nullptr)
        console.setVisible (state.consoleShown);
    if (state.consoleShown)
    {
        console.setBounds (content.console);
        consoleSplitter.setBounds (content.consoleSplitter);
    }

    // Kept for the splitter callbacks, which need the height of the last layout to work out a
    // drag.
    bottomAvailableHeight = content.availableHeight;
    timeline.setVisible (content.timelineVisible);
    if (content.timelineVisible)
        timeline.setBounds (content.timeline);
    bottomSplitter.setBounds (content.bottomSplitter);

    if (! content.modulePlaced)
        return;

    if (shownModule != Module::mixer)
    {
        getModuleComponent (shownModule).setBounds (content.module);
    }
    else if (mixerWindow == nullptr)
    {
        // The dock gets its bounds first, because layoutMixerDock() is handed its local bounds.
        mixerDock.setBounds (content.module);
        layoutMixerDock (mixerDock.getLocalBounds(), bottomMaximized);
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (windowBackground);

    g.setColour (toolbarBand);
    // The band covers rows 24 to 63, and the line below is drawn on its last row. These are fixed
    // numbers and don't follow areas.toolbar.
    g.fillRect (0, 24, getWidth(), 40);
    if (getWidth() > 0)
    {
        g.setColour (toolbarLine);
        g.fillRect (0, 63, getWidth(), 1);
    }

    paintStatusBadge (g);
}

// Painted by the parent, so it lies beneath the label and the stop button, which draw themselves
// on top.
void MainComponent::paintStatusBadge (juce::Graphics& g)
{
    const auto label = aiStatusLabel.getBounds();
    const auto button = stopGenerationButton.getBounds();
    if (label.isEmpty() || button.isEmpty())
        return;

    const auto badge = label.getUnion (button).toFloat();
    // Read once, so the tint, dot and border of one paint agree even if the flag changes
    // meanwhile.
    const bool ready = aiEngineReady.load();
    const bool enabled = stopGenerationButton.isEnabled();

    g.setColour (badgeFill);
    g.fillRoundedRectangle (badge, 5.0f);
    g.setColour (ready ? juce::Colour (0x1a10b981) : juce::Colour (0x1aff7a18));
    g.fillRoundedRectangle (label.toFloat(), 5.0f);

    g.setColour (ready ? readyGreen : loadingOrange);
    // A 7 px dot centred on the label's height: a label at x 100 with centre y 44 gets it from 110
    // to 117 across and 40.5 to 47.5 down.
    g.fillEllipse ((float) label.getX() + 10.0f, (float) label.getCentreY() - 3.5f, 7.0f, 7.0f);

    const auto top = badge.getY() + 2.0f, bottom = badge.getBottom() - 2.0f;
    // The divider is inset 2 px at each end, so a badge 4 px high or less has no room for it.
    if (bottom > top)
    {
        g.setColour (enabled ? juce::Colour (0xd9f43f5e) : juce::Colour (0xd93b4254));
        g.fillRect ((float) button.getX(), top, 1.0f, bottom - top);
    }

    // An enabled stop button wins over the engine state: the border is red then, and green or
    // orange only while it is disabled.
    g.setColour (enabled ? juce::Colour (0xbff43f5e) : ready ? juce::Colour (0x6610b981) : juce::Colour (0x66ff7a18));
    // The half-pixel inset keeps the 1 px stroke inside the badge: at x 600 and 200 wide, the
    // outline runs from 600.5 to 799.5 and the stroke covers 600 to 800.
    g.drawRoundedRectangle (badge.getX() + 0.5f, badge.getY() + 0.5f, juce::jmax (0.0f, badge.getWidth() - 1.0f),
                            juce::jmax (0.0f, badge.getHeight() - 1.0f), 5.0f, 1.0f);
}

// The label's bounds grown by 8 px at the sides and 2 px above and below: 100 by 22 at (500, 30)
// gives 116 by 26 at (492, 28).
juce::Rectangle<int> MainComponent::badgeArea() const
{
    const auto label = aiStatusLabel.getBounds();
    return { label.getX() - 8, label.getY() - 2, juce::jmax (0, label.getWidth() + 16), juce::jmax (0, label.getHeight() + 4) };
}
