// The menu bar's five menus and their dispatch, the window-wide keys and the loop options menu.
#include "app/MainComponent.h"

#include "base/ActivityLog.h"

using namespace audio_engine;

namespace
{
// Both the menu builder and menuItemSelected use this as the width of the load and delete id
// ranges, so a template at index 100 or later is neither listed nor reachable by id.
constexpr int maxListedTemplates = 100;
// Each rate doubles as its own menu item id, so no other command id may equal one of these
// numbers. The entries pair by index with sampleRateTexts, so the two arrays must stay the same
// length and order.
constexpr int sampleRates[] = { 44100, 48000, 88200, 96000, 176400, 192000 };
const char* const sampleRateTexts[] = { "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz", "176.4 kHz", "192 kHz" };

// Project commands are std::function members that may be unset, and calling an empty one would
// throw, so an unset command does nothing.
void call (const std::function<void()>& command)
{
    if (command)
        command();
}
} // namespace

// Passing true makes the search recursive, so tracks nested inside folders are listed too. Without
// an edit the result is an empty array, which callers treat as "no tracks".
juce::Array<AudioTrack*> MainComponent::audioTrackList() const
{
    if (dawEngine.edit == nullptr)
        return {};
    return getTracksOfType<AudioTrack> (*dawEngine.edit, true);
}

// With three tracks and a stored index of 7, clamping returns the last track, and an index of -1
// returns the first. Without clamping both give nullptr. Menu commands clamp so that they have a
// target whenever a track exists; the mute key does not, so it acts only on a real selection.
AudioTrack* MainComponent::selectedAudioTrack (bool clampIndex) const
{
    const auto tracks = audioTrackList();
    if (tracks.isEmpty())
        return nullptr;
    const int index = timeline.selectedTrackIndex;
    if (clampIndex)
        return tracks[juce::jlimit (0, tracks.size() - 1, index)];
    return juce::isPositiveAndBelow (index, tracks.size()) ? tracks[index] : nullptr;
}

// A selection can be a single clip, a set of clips, a set of tracks or a group, and one of them is
// enough.
bool MainComponent::timelineHasSelection() const
{
    return timeline.selectedClipId.isValid() || ! timeline.selectedClipIds.empty() || ! timeline.selectedTrackIds.empty()
           || timeline.selectedGroupId.isValid();
}

// The order here fixes the topLevelMenuIndex values that getMenuForIndex tests, from 0 for File to
// 4 for Help.
juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File", "Edit", "View", "Preferences", "Help" };
}

// The menu is built from current state on each call, so the enabled flags and ticks are as fresh
// as the last request for it. An index outside 0 to 4 gives an empty menu.
juce::PopupMenu MainComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    if (topLevelMenuIndex == 0)
    {
        menu.addItem (newProject, "New Project (Ctrl+N)");
        menu.addItem (openProject, "Open Project... (Ctrl+O)");
        menu.addItem (saveProjectCmd, "Save Project (Ctrl+S)");
        menu.addItem (saveProjectAs, "Save Project As... (Ctrl+Shift+S)");
        menu.addSeparator();

        juce::PopupMenu templates;
        templates.addItem (saveDefaultTemplate, "Save Project as Default Template");
        templates.addItem (saveNamedTemplate, "Save Project as Named Template...");
        templates.addItem (resetDefaultTemplate, "Reset Default Template to Factory", dawEngine.getDefaultTemplateFile().existsAsFile());
        const auto names = dawEngine.getTemplateNames();
        if (! names.isEmpty())
        {
            templates.addSeparator();
            juce::PopupMenu deleteMenu;
            // The same position i is added to both id bases, so the fourth name loads with
            // loadTemplateBase + 3 and is deleted with deleteTemplateBase + 3. The handlers turn
            // that position back into a name.
            for (int i = 0; i < juce::jmin (names.size(), maxListedTemplates); ++i)
            {
                templates.addItem (loadTemplateBase + i, "Load: " + names[i]);
                deleteMenu.addItem (deleteTemplateBase + i, names[i]);
            }
            templates.addSeparator();
            templates.addSubMenu ("Delete Template", deleteMenu);
        }
        menu.addSubMenu ("Templates", templates);

        menu.addSeparator();
        menu.addItem (exportMaster, "Export Master...");
        menu.addSeparator();
        menu.addItem (exitApp, "Exit");
    }
    else if (topLevelMenuIndex == 1)
    {
        // The undo manager belongs to the edit, so without a project both undo and redo are greyed
        // out.
        auto* undoManager = dawEngine.edit != nullptr ? &dawEngine.edit->getUndoManager() : nullptr;
        auto* clip = dawEngine.findClipById (timeline.selectedClipId);
        auto* target = selectedAudioTrack (true);
        // A dynamic_cast of a null pointer gives null, so this is also false when no clip is
        // selected.
        const bool waveClip = dynamic_cast<WaveAudioClip*> (clip) != nullptr;

        menu.addItem (undoCmd, "Undo (Ctrl+Z)", undoManager != nullptr && undoManager->canUndo());
        menu.addItem (redoCmd, "Redo (Ctrl+Shift+Z)", undoManager != nullptr && undoManager->canRedo());
        menu.addSeparator();
        menu.addItem (cutClip, "Cut Clip (Ctrl+X)", clip != nullptr);
        menu.addItem (copyClip, "Copy Clip (Ctrl+C)", clip != nullptr);
        menu.addItem (pasteClip, "Paste Clip at Playhead (Ctrl+V)", target != nullptr && dawEngine.canPasteClipOnto (target));
        menu.addItem (duplicateClip, "Duplicate Clip (Ctrl+D)", clip != nullptr);

        auto& pianoRollHooks = modules[(size_t) Module::pianoRoll].hooks;
        auto& nodeGraphHooks = modules[(size_t) Module::nodeGraph].hooks;
        // The label follows the order in which menuItemSelected tries to delete: timeline, then
        // piano roll, then node graph. Change both together, or the item will name one thing and
        // delete another. Each hook is tested for being set before it is called.
        if (timelineHasSelection())
            menu.addItem (deleteSelected, timeline.getDeleteCommandLabel());
        else if (pianoRollHooks.hasSelection && pianoRollHooks.hasSelection())
            menu.addItem (deleteSelected, "Delete Selected Notes (Del)");
        else if (nodeGraphHooks.hasSelection && nodeGraphHooks.hasSelection())
            menu.addItem (deleteSelected, "Delete Selected Nodes (Del)");
        else
            menu.addItem (deleteSelected, "Delete Selected (Del)", false);

        menu.addSeparator();
        menu.addItem (splitClip, "Split Clip at Selection Head... (Ctrl+E)", waveClip);
        menu.addItem (joinClips, "Join Selected Audio Clips... (Ctrl+J)", waveClip);
        menu.addSeparator();
        // Any audio track is enough here, because the command clamps the selected index and so
        // finds a track whenever the list is not empty.
        menu.addItem (renderInPlace, "Render Selected Track in Place", ! audioTrackList().isEmpty());
        menu.addSeparator();
        menu.addItem (addAudioTrack, "Add Audio Track");
        menu.addItem (addMidiTrack, "Add MIDI Track");
        menu.addItem (addSubmixFolder, "Add Submix Folder Group");
        menu.addItem (addAuxReturn, "Add Aux Return Bus");
    }
    else if (topLevelMenuIndex == 2)
    {
        // bottomPane keeps its value while the bottom area is collapsed, so the pane number alone
        // does not prove that a pane is visible.
        const auto shows = [this] (int pane) { return ! bottomCollapsed && bottomPane == pane; };
        const bool anyFloating = mixerWindow || consoleWindow || pianoRollWindow || audioEditorWindow || nodeGraphWindow || analyzerWindow;

        menu.addItem (arrangementView, "Arrangement View (100%)", true, bottomCollapsed);
        menu.addItem (mixerView, "Mixer View (100%)", true, shows (mixer) && bottomMaximized);
        menu.addItem (nodeGraphView, "AI Node Graph", true, shows (nodeGraph) || nodeGraphWindow != nullptr);
        menu.addItem (analyzerView, "GPU Analyzer (Ctrl+Shift+A)", true, shows (analyzer) || analyzerWindow != nullptr);
        menu.addItem (detachAnalyzerWindow, "Detach Analyzer Window", analyzerWindow == nullptr);
        menu.addSeparator();
        menu.addItem (commandConsole, "Command Console", true, consoleVisible || consoleWindow != nullptr);
        menu.addItem (redockAll, "Re-Dock All Floating Windows", anyFloating);
        menu.addSeparator();
        menu.addItem (multiplePluginWindows, "Allow Multiple Plugin Windows (Ctrl+Shift+P)", true, dawEngine.allowMultiplePluginWindows);
        menu.addSeparator();
        menu.addItem (zoomIn, "Zoom In Timeline (+)");
        menu.addItem (zoomOut, "Zoom Out Timeline (-)");
    }
    else if (topLevelMenuIndex == 3)
    {
        menu.addItem (audioDeviceSettings, "Audio / MIDI Device Settings...");
        juce::PopupMenu rates;
        // The engine's rate is rounded to an integer so that it can be compared exactly with the
        // table. A rate that is not in the table leaves every entry unticked.
        const auto current = juce::roundToInt (dawEngine.getSampleRate());
        for (size_t i = 0; i < std::size (sampleRates); ++i)
            rates.addItem (sampleRates[i], sampleRateTexts[i], true, sampleRates[i] == current);
        menu.addSubMenu ("Project Sample Rate", rates);
        menu.addItem (scanVst3, "Scan System VST3 Plugins");
        menu.addSeparator();
        menu.addItem (preferences, "Custom Nodes Folder & Preferences...");
        menu.addItem (reloadNodes, "Reload Custom Nodes Now");
        menu.addSeparator();
        menu.addItem (logTelemetry, "Log GPU VRAM / Host RAM Telemetry");
    }
    else if (topLevelMenuIndex == 4)
    {
        menu.addItem (website, juce::String ("Tolvan Website (") + websiteHost + ")");
        menu.addItem (discord, "Tolvan Support Discord");
        menu.addSeparator();
        menu.addItem (aboutTolvan, "About Tolvan...");
        menu.addItem (licenses, "Third-Party Licenses & Notices...");
    }

    return menu;
}

// Ids are decoded in three steps: the two template ranges, then the sample rates, then the fixed
// commands. An id that matches nothing falls through to default and has no effect. The selected
// clip is looked up afresh, since it may have changed after the menu was built, and may be null.
void MainComponent::menuItemSelected (int id, int)
{
    auto* clip = dawEngine.findClipById (timeline.selectedClipId);

    if (id >= loadTemplateBase && id < loadTemplateBase + maxListedTemplates)
        return loadTemplateAt (id - loadTemplateBase);
    if (id >= deleteTemplateBase && id < deleteTemplateBase + maxListedTemplates)
        return deleteTemplateAt (id - deleteTemplateBase);
    for (auto rate : sampleRates)
        if (id == rate)
            return (void) dawEngine.setSampleRate ((double) rate);

    switch (id)
    {
        // This command takes an argument, so it cannot go through call() and tests for an unset
        // function itself. Ctrl+N comes here too and shares that test.
        case newProject:
            if (projectCommands.showCreateNewProjectDialog)
                projectCommands.showCreateNewProjectDialog (false);
            break;
        case openProject: call (projectCommands.doOpenProject); break;
        case saveProjectCmd: call (projectCommands.saveProject); break;
        case saveProjectAs: call (projectCommands.doSaveProjectAs); break;
        case exportMaster: call (projectCommands.showExportMasterDialog); break;
        case exitApp:
            // The same road as the window's close button: unsaved changes are saved or knowingly dropped.
            closeProjectThen ([]
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            break;
        case saveDefaultTemplate: dawEngine.saveAsDefaultTemplate(); break;
        case saveNamedTemplate: call (projectCommands.showSaveNamedTemplateDialog); break;
        case resetDefaultTemplate: dawEngine.resetDefaultTemplate(); break;

        case undoCmd: undoOrRedo (false); break;
        case redoCmd: undoOrRedo (true); break;
        case cutClip:
            if (clip != nullptr)
            {
                dawEngine.cutClip (*clip);
                // The selection still holds the id of the clip just cut, so it is cleared before
                // the editors are refreshed.
                timeline.clearSelection();
                refreshEditors();
            }
            break;
        case copyClip:
            if (clip != nullptr)
                dawEngine.copyClip (*clip);
            break;
        case pasteClip: pasteClipAtPlayhead(); break;
        case duplicateClip:
            if (clip != nullptr)
            {
                // The new clip becomes the selection, so repeating the command duplicates the
                // latest copy. If no copy is returned, the selection stays where it was.
                if (auto* copy = dawEngine.duplicateClip (*clip))
                    timeline.selectClip (copy->itemID);
                timeline.repaint();
            }
            break;
        case deleteSelected:
            // A false result means the timeline had nothing to delete, and the other panes get
            // their turn. Only the first pane with a selection deletes, so one command never
            // removes both notes and nodes.
            if (! timeline.deleteSelectedClips())
            {
                for (auto m : { Module::pianoRoll, Module::nodeGraph })
                {
                    auto& hooks = modules[(size_t) m].hooks;
                    if (hooks.hasSelection && hooks.deleteSelection && hooks.hasSelection())
                    {
                        hooks.deleteSelection();
                        // This leaves only the loop over the panes; the break below ends the case.
                        break;
                    }
                }
            }
            break;
        case splitClip: timeline.showSplitClipDialog (nullptr); break;
        case joinClips: timeline.showJoinClipsDialog (nullptr); break;
        case renderInPlace:
            if (auto* track = selectedAudioTrack (true))
            {
                dawEngine.renderTrackInPlace (*track);
                // Commands that can change the set of tracks rebuild the mixer strips afterwards,
                // so that the strips match the edit again.
                rebuildMixerStrips();
            }
            break;
        case addAudioTrack:
            dawEngine.addTrack ({}, nullptr, DawEngine::audio);
            rebuildMixerStrips();
            break;
        case addMidiTrack:
            dawEngine.addTrack ({}, nullptr, DawEngine::midi);
            rebuildMixerStrips();
            break;
        case addSubmixFolder:
            dawEngine.addSubmixGroup ({}, nullptr);
            rebuildMixerStrips();
            break;
        case addAuxReturn:
            dawEngine.addAuxReturn ({}, -1);
            rebuildMixerStrips();
            break;

        // The view commands click the real tab buttons, so menu and mouse share one path.
        // triggerClick posts the click, so the view changes after this function has returned.
        case arrangementView: arrangementTab.triggerClick(); break;
        case mixerView: mixerTab.triggerClick(); break;
        case nodeGraphView: nodeGraphTab.triggerClick(); break;
        case analyzerView: toggleAnalyzerPane(); break;
        case detachAnalyzerWindow: detachAnalyzer (screenCentre()); break;
        case commandConsole:
            // A floating console is brought back into the window, while a docked one is shown or
            // hidden. The splitter must follow the console's visibility, and resized() then lays
            // the window out again for the new state.
            if (consoleWindow != nullptr)
            {
                redockConsole();
            }
            else
            {
                consoleVisible = ! consoleVisible;
                console.setVisible (consoleVisible);
                consoleSplitter.setVisible (consoleVisible);
                resized();
            }
            break;
        case redockAll: redockAllFloatingWindows(); break;
        case multiplePluginWindows:
            dawEngine.setAllowMultiplePluginWindows (! dawEngine.allowMultiplePluginWindows);
            // The tick for this option has changed, so the menu bar is told to refresh its items.
            menuItemsChanged();
            break;
        // The two zoom factors are reciprocals, 1.25 x 0.8 = 1, so one step in and one step out
        // cancel. The keyboard uses the same pair.
        case zoomIn: timeline.zoomBy (1.25); break;
        case zoomOut: timeline.zoomBy (0.8); break;

        case audioDeviceSettings: dawEngine.showAudioDeviceSettings(); break;
        case scanVst3: dawEngine.scanVst3Plugins(); break;
        case preferences: call (projectCommands.showPreferencesDialog); break;
        case reloadNodes: reloadCustomNodes(); break;
        case logTelemetry: console.executeCommand ("mem.status"); break;

        case website: openWeb (websiteAddress); break;
        case discord: openWeb (discordAddress); break;
        case aboutTolvan: call (projectCommands.showAboutDialog); break;
        case licenses: call (projectCommands.showLicensesDialog); break;
        default: break;
    }
}

void MainComponent::openWeb (const juce::String& address)
{
    if (openWebAddress)
        openWebAddress (address);
}

// Undo and redo can add, remove or change tracks and clips, so both the mixer strips and the
// editors are refreshed after either one.
void MainComponent::undoOrRedo (bool redo)
{
    if (dawEngine.edit == nullptr)
        return;
    auto& undoManager = dawEngine.edit->getUndoManager();
    if (redo)
        undoManager.redo();
    else
        undoManager.undo();
    rebuildMixerStrips();
    refreshEditors();
}

void MainComponent::pasteClipAtPlayhead()
{
    auto* track = selectedAudioTrack (true);
    auto* t = transport();
    if (track == nullptr || t == nullptr)
        return;
    // The check is repeated here because this function does not rely on the menu item having been
    // enabled. The pasted clip is selected only if the engine returns one.
    if (dawEngine.canPasteClipOnto (track))
        if (auto* pasted = dawEngine.pasteClip (track, t->getPosition()))
            timeline.selectClip (pasted->itemID);
    timeline.repaint();
}

void MainComponent::loadTemplateAt (int index)
{
    // The list is read again, since it may have changed after the menu was built, and an index
    // past its end is ignored.
    const auto names = dawEngine.getTemplateNames();
    if (! juce::isPositiveAndBelow (index, names.size()))
        return;
    // The file is settled now and captured by value, so the later callback does not depend on the
    // index or the list. The safe pointer covers the case where this component is gone by the time
    // the callback runs.
    const auto file = dawEngine.getTemplateFile (names[index]);

    // A template replaces the project: unsaved changes are saved or knowingly dropped first.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    closeProjectThen ([safeThis, file]
    {
        if (safeThis != nullptr)
            safeThis->replaceProject ([safeThis, file] { return safeThis->dawEngine.loadTemplate (file); });
    });
}

// As when loading, the menu position is matched against a freshly read list, and a position that
// no longer exists deletes nothing.
void MainComponent::deleteTemplateAt (int index)
{
    const auto names = dawEngine.getTemplateNames();
    if (juce::isPositiveAndBelow (index, names.size()))
        dawEngine.deleteTemplate (names[index]);
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown() || mods.isCommandDown();
    const bool shift = mods.isShiftDown();
    const bool alt = mods.isAltDown();
    const bool plain = ! ctrl && ! shift && ! alt;
    const auto code = key.getKeyCode();
    const auto upper = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    // Shift must match exactly, so Ctrl+Shift+S never triggers plain Save. Combinations with Alt
    // are refused, which also leaves alone AltGr characters that arrive as Ctrl+Alt on Windows.
    // The letter is compared in upper case, so callers must pass a capital.
    const auto ctrlKey = [&] (juce::juce_wchar letter, bool withShift) { return ctrl && ! alt && shift == withShift && upper == letter; };

    // These act even while a text field has the focus.
    if (ctrlKey ('S', false))
        return call (projectCommands.saveProject), true;
    if (ctrlKey ('S', true))
        return call (projectCommands.doSaveProjectAs), true;
    if (ctrlKey ('O', false))
        return call (projectCommands.doOpenProject), true;
    if (ctrlKey ('N', false))
        return menuItemSelected (newProject, 0), true;
    if (ctrlKey ('P', true))
    {
        dawEngine.setAllowMultiplePluginWindows (! dawEngine.allowMultiplePluginWindows);
        menuItemsChanged();
        return true;
    }
    if (ctrlKey ('A', true))
    {
        toggleAnalyzerPane();
        menuItemsChanged();
        return true;
    }

    // Typing in any text field of the window is never taken over.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    if (plain && code == juce::KeyPress::spaceKey)
        return togglePlayback(), true;
    // Tab switches between two full views: from a maximised mixer to the arrangement, and from any
    // other state to the mixer.
    if (plain && code == juce::KeyPress::tabKey)
    {
        if (! bottomCollapsed && bottomPane == mixer && bottomMaximized)
            arrangementTab.triggerClick();
        else
            mixerTab.triggerClick();
        return true;
    }
    // Comparing with an empty ModifierKeys is stricter than plain, because it also rejects the key
    // while a mouse button is held.
    if (mods == juce::ModifierKeys() && code == '0')
    {
        // The index is not clamped, so with no valid selection no track is muted, though the key
        // is still consumed. isMuted(false) reads the track's own mute and ignores muting by its
        // destination, so the toggle flips the flag that setMute writes.
        if (auto* track = selectedAudioTrack (false))
            track->setMute (! track->isMuted (false));
        timeline.repaint();
        return true;
    }
    if (ctrlKey ('E', false))
        return timeline.showSplitClipDialog (nullptr), true;
    if (ctrlKey ('J', false))
        return timeline.showJoinClipsDialog (nullptr), true;
    if (ctrlKey ('L', false))
        return toggleLoopFromKeyboard(), true;
    if (ctrlKey ('Z', false))
        return undoOrRedo (false), true;
    if (ctrlKey ('Z', true) || ctrlKey ('Y', false))
        return undoOrRedo (true), true;
    if (! ctrl && ! shift && ! alt && upper == 'R')
        return toggleRecord(), true;
    // If nothing was deleted, the key is not consumed here and carries on through the remaining
    // tests.
    if (plain && (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey))
        if (deleteFocusedSelection())
            return true;

    // Zoom tests the typed character instead of the key code, so it follows the keyboard layout.
    // Accepting = and _ as well lets both keys work with or without Shift on layouts that pair
    // them with + and -.
    const auto typed = key.getTextCharacter();
    if (typed == '+' || typed == '=')
        return timeline.zoomBy (1.25), true;
    if (typed == '-' || typed == '_')
        return timeline.zoomBy (0.8), true;
    return false;
}

// Focus decides first, unlike the menu's delete command, which starts with the timeline. With a
// clip and some notes both selected, Delete removes the notes while the focus is in the piano
// roll, and the clip while it is elsewhere, unless the focused node graph has a selection of its
// own.
bool MainComponent::deleteFocusedSelection()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus usually sits on a child control, so a pane counts as focused when it or any component
    // nested inside it has the focus.
    const auto focusInside = [focused] (juce::Component& pane)
    { return focused != nullptr && (focused == &pane || pane.isParentOf (focused)); };
    // The result tells whether a deletion was carried out, so a pane with missing hooks or no
    // selection passes the key on to the next candidate.
    const auto trySelection = [this] (Module m)
    {
        auto& hooks = modules[(size_t) m].hooks;
        if (! hooks.hasSelection || ! hooks.deleteSelection || ! hooks.hasSelection())
            return false;
        hooks.deleteSelection();
        return true;
    };
    // A pane is visible either docked in the open bottom area or in its own window. Without focus,
    // only a visible pane may delete, so a selection the user cannot see is left alone.
    const auto shown = [this] (Module m) { return (! bottomCollapsed && bottomPane == (int) m) || windowFor (m) != nullptr; };

    if (focusInside (getModuleComponent (Module::pianoRoll)) && trySelection (Module::pianoRoll))
        return true;
    if (focusInside (getModuleComponent (Module::nodeGraph)) && trySelection (Module::nodeGraph))
        return true;
    if (timeline.deleteSelectedClips())
        return true;
    if (shown (Module::pianoRoll) && trySelection (Module::pianoRoll))
        return true;
    return shown (Module::nodeGraph) && trySelection (Module::nodeGraph);
}

//==============================================================================
juce::PopupMenu MainComponent::buildLoopOptionsMenu()
{
    auto* t = transport();
    const bool looping = t != nullptr && t->looping.get();

    juce::PopupMenu menu;
    menu.addItem (1, looping ? "Disable Loop" : "Enable Loop");
    menu.addSeparator();
    menu.addItem (2, "Loop Timeline Selection");
    menu.addItem (3, "Loop 1 Bar from Anchor");
    menu.addItem (4, "Loop 2 Bars from Anchor");
    menu.addItem (5, "Loop 4 Bars from Anchor");
    menu.addItem (6, "Loop 8 Bars from Anchor");
    menu.addItem (7, "Loop 16 Bars from Anchor");
    menu.addSeparator();
    menu.addItem (8, "Loop Full Project");
    menu.addItem (9, "Reset Loop (Bars 0 - 4)");
    return menu;
}

void MainComponent::showLoopOptionsMenu()
{
    // The menu is asynchronous, so this component may be destroyed before the user answers; the
    // safe pointer then turns the callback into a no-op.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    buildLoopOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopOptionsButton), [safeThis] (int id)
    {
        if (safeThis != nullptr)
            safeThis->handleLoopOptionsResult (id);
    });
}

void MainComponent::handleLoopOptionsResult (int id)
{
    auto* t = transport();
    // An id of 0 means the menu was dismissed without a choice, so the loop stays as it was.
    if (id == 0 || t == nullptr)
        return;

    // The length of a bar in seconds, counted as four beats whatever the time signature. At 120
    // BPM a beat lasts 0.5 s and a bar 2 s.
    const double bar = 60.0 / dawEngine.getBpm() * 4.0;
    // The selection head wins when it is set; otherwise the loop starts at the playhead, held at
    // zero or later.
    const double anchor = dawEngine.selectionHeadSet ? dawEngine.selectionHead : juce::jmax (0.0, t->getPosition());
    constexpr int barsForId[] = { 1, 2, 4, 8, 16 };

    if (id == 1)
    {
        // The range is dealt with before the flag flips, and this happens both when enabling and
        // when disabling.
        ensureLoopRange();
        t->looping = ! t->looping.get();
    }
    else if (id == 2)
    {
        const auto range = timeline.getSelectionTimeRange();
        // A selection shorter than 0.05 s counts as none, and both the loop range and its on/off
        // state are left unchanged.
        if (range.getLength() >= 0.05)
        {
            t->setLoopRange (range);
            t->looping = true;
        }
    }
    else if (id >= 3 && id <= 7)
    {
        // Id 5 picks the third entry, 4 bars. At 120 BPM with the anchor at 10 s, that loops from
        // 10 s to 18 s.
        t->setLoopRange ({ anchor, anchor + barsForId[id - 3] * bar });
        t->looping = true;
    }
    else if (id == 8)
    {
        // The project's end is the latest clip end on any audio track, so the loop always starts
        // at zero and takes in every one of those clips.
        double end = 0.0;
        for (auto* track : audioTrackList())
            for (auto* clip : track->getClips())
                end = juce::jmax (end, clip->getPosition().getEnd());
        // A project shorter than one bar, including one with no clips, gets four bars instead. At
        // 120 BPM an end of 1.5 s becomes 8 s, while an end of exactly 2 s is kept.
        if (bar > end)
            end = 4.0 * bar;
        t->setLoopRange ({ 0.0, end });
        t->looping = true;
    }
    else if (id == 9)
    {
        t->setLoopRange ({ 0.0, 4.0 * bar });
        t->looping = true;
    }

    // The button is synchronised whichever branch ran, even if nothing changed. Sending no
    // notification keeps its listeners from treating this update as a new click.
    loopButton.setToggleState (t->looping.get(), juce::dontSendNotification);
    timeline.repaint();
}

void MainComponent::toggleLoopFromKeyboard()
{
    auto* t = transport();
    if (t == nullptr)
        return;

    // The target state is taken once, up front, and then given to both the transport and the
    // button, so the two agree. The range is touched only when turning the loop on.
    const bool turnOn = ! t->looping.get();
    if (turnOn)
    {
        const auto range = timeline.getSelectionTimeRange();
        // A usable selection replaces the loop range, and a shorter one falls back to
        // ensureLoopRange. That differs from the menu's "Loop Timeline Selection", which does
        // nothing in that case. The range is set before looping is switched on.
        if (range.getLength() >= 0.05)
            t->setLoopRange (range);
        else
            ensureLoopRange();
    }
    t->looping = turnOn;
    loopButton.setToggleState (turnOn, juce::dontSendNotification);
    timeline.repaint();
}
