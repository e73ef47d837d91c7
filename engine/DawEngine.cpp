/*
 * Sets up the audio engine, its plugins, the audio device and a first project, and answers
 * questions about settings, track kinds and tempo. The constructor's order matters: the engine
 * comes first, then the plugin types, the device manager and finally the project that uses them. A
 * track's kind comes from the trackInfo map together with its plugins, and the clipboard check
 * builds on that. Many methods also work without an open project and then return a default, null
 * or an empty list.
 */
#include "engine/DawEngine.h"

#include <cmath>

#include "base/ActivityLog.h"
#include "base/SharedSettings.h"
#include "mixer/AnalogFilterPlugin.h"
#include "mixer/DawUIBehaviour.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"
#include "mixer/MidiRouteSlots.h"
#include "platform/Platform.h"

using namespace audio_engine;

namespace
{
constexpr double fallbackSampleRate = 44100.0;

audio_engine::EngineOptions makeEngineOptions (const bool* allowMultiplePluginWindows)
{
    audio_engine::EngineOptions options;
    options.applicationName = "Tolvan";
    options.uiBehaviour = std::make_unique<DawUIBehaviour> (allowMultiplePluginWindows);
    options.storageFolder = tolvan::platform::getSettingsFolder();
    // Levels other than error and warning are logged as information.
    options.log = [] (audio_engine::LogLevel level, const juce::String& category, const juce::String& text)
    {
        const auto logLevel = level == audio_engine::LogLevel::error     ? ActivityLog::Error
                            : level == audio_engine::LogLevel::warning ? ActivityLog::Warn
                                                                       : ActivityLog::Info;
        ActivityLog::getInstance().log (logLevel, category, text);
    };
    return options;
}
} // namespace

// The engine receives the address of allowMultiplePluginWindows rather than its value, because the
// saved setting is read only later in the constructor body.
DawEngine::DawEngine()
    : engine (std::make_unique<Engine> (makeEngineOptions (&allowMultiplePluginWindows)))
{
    formatManager.registerBasicFormats();

    auto& plugins = engine->getPluginManager();
    // Both built-in types are registered before newProject(), so they are known by the time the
    // first project exists.
    plugins.createBuiltInType<AnalogFilterPlugin>();
    plugins.createBuiltInType<DoublePrecisionMixBusPlugin>();
    plugins.initialiseExternalHosting (engine->getStorageFolder());

    allowMultiplePluginWindows = getSettings()->getBoolValue ("allowMultiplePluginWindows", false);

    deviceManager = std::make_unique<audio_engine::DeviceManager> (*engine);
    deviceManager->initialise (2, 2);

    newProject (false);

    tolvan::activity::info ("Engine", "Initialized Tolvan Engine @ " + juce::String (juce::roundToInt (getSampleRate())) + " Hz");
}

// Playback is stopped before its context is freed, and both happen here in the body, while all
// members are still alive.
DawEngine::~DawEngine()
{
    stopTransport();
    // The context is registered with the device manager, which goes first.
    if (edit != nullptr)
        edit->getTransport().freePlaybackContext();
}

// Recordings are kept and devices left as they are.
void DawEngine::stopTransport()
{
    // The null undo manager keeps stopping out of the undo history.
    if (edit != nullptr && edit->getTransport().isPlaying())
        edit->getTransport().transportState.setProperty ("playing", false, nullptr);
}

//==============================================================================
juce::PropertiesFile* DawEngine::getSettings()
{
    // The settings are acquired on first use and kept, so later calls return the same object.
    if (settings == nullptr)
        settings = tolvan::SharedSettings::acquire();
    return settings.get();
}

namespace
{
juce::File fileFromSetting (juce::PropertiesFile& settings, const juce::String& key)
{
    const auto path = settings.getValue (key);
    // A missing or relative path gives an empty File, since juce::File expects an absolute path.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void storeSettingNow (juce::PropertiesFile& settings, const juce::String& key, const juce::String& value)
{
    // An unchanged value causes no disk write. The containsKey() test is needed because a missing
    // key reads as empty, so without it storing an empty value for the first time would be
    // skipped.
    if (settings.getValue (key) == value && settings.containsKey (key))
        return;
    settings.setValue (key, value);
    tolvan::SharedSettings::saveNow (settings);
}
} // namespace

juce::File DawEngine::getCustomNodesDir()              { return fileFromSetting (*getSettings(), "customNodesDir"); }
void DawEngine::setCustomNodesDir (const juce::String& path) { storeSettingNow (*getSettings(), "customNodesDir", path); }
juce::File DawEngine::getOrvexModelPath()              { return fileFromSetting (*getSettings(), "orvexGgufPath"); }
void DawEngine::setOrvexModelPath (const juce::String& path) { storeSettingNow (*getSettings(), "orvexGgufPath", path); }

//==============================================================================
DawEngine::TrackInfo& DawEngine::getTrackInfo (EditItemID id)
{
    // Adds a default entry when the ID is new; findTrackInfo() looks without adding.
    return trackInfo[id];
}

const DawEngine::TrackInfo* DawEngine::findTrackInfo (const Track* track) const
{
    if (track == nullptr)
        return nullptr;
    const auto found = trackInfo.find (track->itemID);
    return found != trackInfo.end() ? &found->second : nullptr;
}

// A track is an aux if it is recorded as one or if it carries an aux return plugin, so a track
// with no entry in trackInfo is recognised as well.
bool DawEngine::isAuxTrack (const Track* track) const
{
    if (track == nullptr)
        return false;

    if (const auto* info = findTrackInfo (track); info != nullptr && info->kind == aux)
        return true;

    for (auto* plugin : track->getPluginList().getPlugins())
        if (dynamic_cast<AuxReturnPlugin*> (plugin) != nullptr)
            return true;

    return false;
}

bool DawEngine::hasMidiKind (const Track* track) const
{
    const auto* info = findTrackInfo (track);
    return info != nullptr && info->kind == midi;
}

bool DawEngine::isMidiTrack (const Track* track) const
{
    return dynamic_cast<const AudioTrack*> (track) != nullptr && ! isAuxTrack (track) && hasMidiKind (track);
}

// Audio is what remains: an audio track with no recorded kind counts as audio, and aux takes
// precedence over both MIDI and audio.
bool DawEngine::isAudioTrack (const Track* track) const
{
    return dynamic_cast<const AudioTrack*> (track) != nullptr && ! isAuxTrack (track) && ! hasMidiKind (track);
}

bool DawEngine::canPasteClipOnto (const Track* track) const
{
    if (! clipClipboard.isValid() || track == nullptr)
        return false;
    // MIDI clips go only onto MIDI tracks and other clips only onto audio tracks, so an aux track
    // accepts neither.
    return clipClipboard.hasType (IDs::MIDICLIP) ? isMidiTrack (track) : isAudioTrack (track);
}

//==============================================================================
double DawEngine::getSampleRate() const
{
    const auto rate = deviceManager != nullptr ? deviceManager->getSampleRate() : 0.0;
    // A rate of zero, as when there is no device manager, is replaced so that callers can divide
    // by the result.
    return rate > 0.0 ? rate : fallbackSampleRate;
}

double DawEngine::getBpm() const
{
    if (edit == nullptr)
        return 120.0;
    // This is the tempo at the very start of the project; later tempo changes are not considered.
    // The lower limit keeps divisions by the tempo valid.
    return juce::jlimit (0.01, 999.99, edit->getTempoSequence().getBpmAt (0.0));
}

void DawEngine::setBpm (double bpm)
{
    if (edit == nullptr)
        return;

    // NaN passes any clamp and would poison every beat-to-time conversion.
    if (! std::isfinite (bpm))
    {
        tolvan::activity::warn ("Tempo", "Ignored a tempo that is not a number.");
        return;
    }

    // A request for 1200 becomes 999.99 here, and the warning below compares against this clamped
    // value, so it reports only a further change made by the engine.
    const auto requested = juce::jlimit (0.01, 999.99, bpm);
    auto* first = edit->getTempoSequence().getTempo (0);
    if (first != nullptr)
        first->setBpm (requested, true);

    // The engine keeps its own range; report the tempo that is actually in force.
    const auto inForce = first != nullptr ? first->getBpm() : requested;
    tolvan::activity::info ("Tempo", "Project BPM set to " + juce::String (inForce, 2));
    if (std::abs (inForce - requested) > 1.0e-9)
        tolvan::activity::warn ("Tempo",
                                "Requested " + juce::String (requested, 2) + " BPM was clamped to " + juce::String (inForce, 2));
}

juce::String DawEngine::prefixPromptWithBpm (const juce::String& prompt) const
{
    // A prompt that already mentions BPM in any letter case is kept as it is. Otherwise, at 127.6
    // BPM, "warm pads" becomes "128 BPM, warm pads".
    if (prompt.containsIgnoreCase ("bpm"))
        return prompt;
    return juce::String (juce::roundToInt (getBpm())) + " BPM, " + prompt;
}

//==============================================================================
Plugin::Ptr DawEngine::createPlugin (const juce::String& type) const
{
    // Without an open project there is no plugin cache, so callers must expect null.
    return edit != nullptr ? edit->getPluginCache().createNewPlugin (type) : nullptr;
}

juce::Array<AudioTrack*> DawEngine::getAllAudioTracks() const
{
    return edit != nullptr ? getTracksOfType<AudioTrack> (*edit, true) : juce::Array<AudioTrack*>();
}
