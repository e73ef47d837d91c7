// Plug-ins, instruments and plug-in windows: stock types by name, VST3 plug-ins, the instrument slot of
// MIDI tracks and the one-or-many plug-in window policy.
#include "engine/DawEngine.h"

#include "audio_engine/plugins/ExternalPlugin.h"
#include "base/ActivityLog.h"
#include "base/SharedSettings.h"

using namespace audio_engine;

namespace
{
// One row per stock plug-in. The display names shown in menus are also looked up through
// findStockPluginType, so a display name must contain its own key and no key of an earlier row.
struct StockEntry
{
    // Has to be lower case, because the name searched is lower-cased and the key is compared as it
    // stands.
    const char* key;
    const char* type;
    const char* displayName;
};

// Tested in this order: the first key contained in the lower-cased name wins.
const StockEntry stockTable[] = {
    { "analog", "acestep_analog_filter", "Analog Multimode Filter (Drive)" },
    { "galactic", "AirWindowsGalactic", "Airwindows Galactic Reverb" },
    { "purest", "AirWindowsPurestDrive", "Airwindows PurestDrive" },
    { "console4", "AirWindowsConsole4Channel", "Airwindows Console4Channel" },
    { "totape", "AirWindowsToTape5", "Airwindows ToTape5" },
    { "reverb", "reverb", "Stock Reverb" },
    { "delay", "delay", "Stock Delay" },
    { "eq", "4bandEq", "Stock 4-Band EQ" },
    { "comp", "compressor", "Stock Compressor" },
    { "chorus", "chorus", "Stock Chorus" },
    { "phaser", "phaser", "Stock Phaser" },
    { "low", "lowpass", "Stock Low/High-Pass Filter" },
    { "pitch", "pitchShifter", "Stock Pitch Shift" },
    { "4osc", "4osc", "Stock 4OSC Synth" },
    { "sampler", "sampler", "Stock MIDI Sampler" },
};

// The usual VST3 folders on Linux; juce::File expands the leading tilde to the home folder.
const juce::StringArray vst3Folders { "~/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" };
} // namespace

//==============================================================================
juce::String DawEngine::findStockPluginType (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    // Specific keys stand before general ones: "Airwindows Galactic Reverb" holds both "galactic"
    // and "reverb" and must stop at the first. Short keys also match inside words, so "Slow
    // Sampler" stops at "low" before "sampler" is tried.
    for (const auto& entry : stockTable)
        if (lower.contains (entry.key))
            return entry.type;
    return {};
}

// The menu order differs from the search order: row 0 first, then rows 5 to 14, then rows 1 to 4.
// The row numbers are fixed here, so adding or moving a table row means adjusting these loops as
// well.
juce::StringArray DawEngine::getStockPluginDisplayNames()
{
    juce::StringArray names;
    names.add (stockTable[0].displayName);
    for (int row = 5; row < 15; ++row)
        names.add (stockTable[row].displayName);
    for (int row = 1; row < 5; ++row)
        names.add (stockTable[row].displayName);
    return names;
}

Plugin::Ptr DawEngine::createStockPlugin (const juce::String& name) const
{
    const auto type = findStockPluginType (name);
    // An unknown name or a missing edit ends here without a log entry; the warning below is kept
    // for a known type that could not be built.
    if (type.isEmpty() || edit == nullptr)
        return {};

    auto plugin = createPlugin (type);
    // A menu entry that does nothing at all would look broken: say why.
    if (plugin == nullptr)
        tolvan::activity::warn ("Plugins",
                                "Stock plugin '" + name + "' is not available (type '" + type + "' cannot be created).");
    return plugin;
}

// Null means nothing was created, and the list is then untouched.
Plugin* DawEngine::insertStockPlugin (PluginList* list, const juce::String& name, int index)
{
    auto plugin = createStockPlugin (name);
    if (plugin == nullptr)
        return nullptr;

    auto* placed = list != nullptr ? list->insertPlugin (plugin, index) : plugin.get();
    tolvan::activity::info ("Plugins", "Inserted stock plugin: " + placed->getName());
    return placed;
}

//==============================================================================
Plugin::Ptr DawEngine::createVst3Plugin (const juce::PluginDescription& description) const
{
    // The type name asks the cache for an external plug-in and the description says which one.
    // Without an edit there is no cache, and the result is null with no error logged.
    auto plugin = edit != nullptr ? edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description) : nullptr;
    if (plugin == nullptr && edit != nullptr)
        tolvan::activity::error ("VST3", "Failed to instantiate VST3: " + description.name);
    return plugin;
}

Plugin* DawEngine::insertVst3Plugin (PluginList* list, const juce::PluginDescription& description, int index)
{
    auto plugin = createVst3Plugin (description);
    if (plugin == nullptr)
        return nullptr;

    auto* placed = list != nullptr ? list->insertPlugin (plugin, index) : plugin.get();
    tolvan::activity::info ("VST3", "Inserted VST3 plugin: " + description.name);
    return placed;
}

juce::KnownPluginList& DawEngine::getKnownPluginList()
{
    return engine->getPluginManager().getKnownPluginList();
}

juce::FileSearchPath DawEngine::getVst3SearchPath()
{
    juce::FileSearchPath path;
    for (const auto& folder : vst3Folders)
        path.add (juce::File (folder));
    return path;
}

void DawEngine::scanVst3Plugins()
{
    auto& manager = engine->getPluginManager();
    auto& known = manager.getKnownPluginList();

    // The dead-man's pedal names the file being scanned; a file that crashed the last scan is
    // skipped from then on instead of crashing every scan.
    juce::PluginDirectoryScanner scanner (known, manager.getVST3Format(), getVst3SearchPath(), true,
                                          manager.getDeadMansPedalFile(), false);
    juce::String name;
    // The work happens in the condition, which returns false when no files remain. Passing true
    // skips files already listed and up to date, so a repeated scan spends its time on new or
    // changed ones.
    while (scanner.scanNextFile (true, name)) {}

    for (const auto& failed : scanner.getFailedFiles())
        tolvan::activity::warn ("VST3", "Skipped a VST3 that could not be loaded: " + failed);

    // Saved after the loop, so the stored list holds the results of the whole scan.
    manager.saveKnownPluginList();
    tolvan::activity::info ("VST3", "Scan complete: " + juce::String (known.getNumTypes()) + " plugin(s).");
}

//==============================================================================
Plugin* DawEngine::getInstrumentPlugin (AudioTrack& track)
{
    const auto found = trackInfo.find (track.itemID);
    if (found == trackInfo.end() || ! found->second.instrumentPluginId.isValid())
        return nullptr;

    for (auto* plugin : track.getPluginList().getPlugins())
        if (plugin->itemID == found->second.instrumentPluginId)
            return plugin;
    return nullptr;
}

void DawEngine::removeInstrument (AudioTrack& track)
{
    if (auto* instrument = getInstrumentPlugin (track))
    {
        // The window is closed while the plug-in is still in its list, as its state is reached
        // through the plug-in about to be deleted.
        if (instrument->windowState != nullptr)
            instrument->windowState->closeWindowExplicitly();
        instrument->deleteFromParent();
    }
    // Cleared even when no plug-in was found, so a stale ID does not linger.
    getTrackInfo (track.itemID).instrumentPluginId = {};
}

// The new instrument exists before the old one goes, so a failed load leaves the track playable.
Plugin* DawEngine::placeInstrument (AudioTrack& track, Plugin::Ptr created)
{
    // Removing first means the list size below no longer counts the old instrument.
    removeInstrument (track);
    auto& list = track.getPluginList();
    // The instrument goes to index 2, or to the end of a shorter list: an empty list gives 0, one
    // plug-in gives 1, five give 2.
    auto* placed = list.insertPlugin (created, juce::jmin (list.size(), 2));
    // getInstrumentPlugin finds the instrument by this ID alone; without it the plug-in would be
    // an ordinary entry in the list.
    getTrackInfo (track.itemID).instrumentPluginId = placed->itemID;
    return placed;
}

Plugin* DawEngine::loadVst3Instrument (AudioTrack& track, const juce::PluginDescription& description)
{
    auto created = createVst3Plugin (description);
    if (created == nullptr)
        return nullptr;

    auto* placed = placeInstrument (track, created);
    tolvan::activity::info ("VST3", "Inserted VST3 plugin: " + description.name);
    tolvan::activity::info ("Instrument", "Loaded VST3 '" + description.name + "' in Instrument slot on " + track.getName());
    return placed;
}

// The name lookup covers effects as well as synths and nothing here tells them apart, so the
// caller has to pass the name of an instrument.
Plugin* DawEngine::loadStockInstrument (AudioTrack& track, const juce::String& name)
{
    auto created = createStockPlugin (name);
    if (created == nullptr)
        return nullptr;

    auto* placed = placeInstrument (track, created);
    tolvan::activity::info ("Plugins", "Inserted stock plugin: " + placed->getName());
    tolvan::activity::info ("Instrument", "Loaded '" + placed->getName() + "' in Instrument slot on " + track.getName());
    return placed;
}

//==============================================================================
void DawEngine::closeOtherPluginWindows (const Plugin* keep)
{
    if (edit == nullptr)
        return;

    for (auto* plugin : edit->getAllPlugins())
        if (plugin != keep && plugin->windowState != nullptr && plugin->windowState->isWindowShowing())
            plugin->windowState->closeWindowExplicitly();
}

void DawEngine::openPluginWindow (Plugin& plugin)
{
    // In single-window mode the others close before this one is shown, and a window already open
    // for this plug-in is left alone.
    if (! allowMultiplePluginWindows && edit != nullptr)
        closeOtherPluginWindows (&plugin);

    if (plugin.windowState != nullptr)
        plugin.windowState->showWindowExplicitly();
}

void DawEngine::setAllowMultiplePluginWindows (bool allow)
{
    allowMultiplePluginWindows = allow;

    auto& settingsFile = *getSettings();
    // A missing key reads as false, so comparing values alone would never store a first choice of
    // false. When the stored value already matches, the write to disk is skipped.
    if (! settingsFile.containsKey ("allowMultiplePluginWindows") || settingsFile.getBoolValue ("allowMultiplePluginWindows") != allow)
    {
        settingsFile.setValue ("allowMultiplePluginWindows", allow);
        tolvan::SharedSettings::saveNow (settingsFile);
    }

    // Turning the option off applies to windows already open: the one opened last stays and the
    // rest close. With open times 10, 30 and 20, the window of time 30 is kept.
    if (! allow && edit != nullptr)
    {
        Plugin* newest = nullptr;
        for (auto* plugin : edit->getAllPlugins())
            if (plugin->windowState != nullptr && plugin->windowState->isWindowShowing())
                if (newest == nullptr || plugin->windowState->windowOpenTime > newest->windowState->windowOpenTime)
                    newest = plugin;

        if (newest != nullptr)
            closeOtherPluginWindows (newest);
    }

    tolvan::activity::info ("UI", juce::String ("Multiple Plugin Windows: ") + (allow ? "ON" : "OFF (single window mode)"));
}
