#pragma once

#include "base/ActivityLog.h"
#include "engine/DawEngine.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"
#include "tests/support/TestSupport.h"

namespace tolvan::test
{
// A facade on the untitled project, with HOME and the settings file inside a temporary folder.
// The activity log is emptied first so a test reads only its own entries.
class DawEngineTest : public IsolatedHomeTest
{
protected:
    DawEngineTest()
    {
        ActivityLog::getInstance().clear();
        daw = std::make_unique<DawEngine>();
        removeStartupAuxReturns();
    }

    // A new project starts with the aux return "AUX 1"; most tests start from an edit without tracks.
    void removeStartupAuxReturns()
    {
        for (auto* aux : daw->getAuxTracks())
        {
            daw->trackInfo.erase (aux->itemID);
            daw->edit->deleteTrack (aux);
        }
    }

    ~DawEngineTest() override
    {
        daw.reset();
        pump (10);
    }

    using Track = audio_engine::Track;
    using AudioTrack = audio_engine::AudioTrack;
    using FolderTrack = audio_engine::FolderTrack;
    using Plugin = audio_engine::Plugin;

    // Stands in for the stock instrument so MIDI channels get their instrument slot.
    void registerStandInInstrument()
    {
        daw->engine->getPluginManager().registerBuiltInType ("4osc", [] (const audio_engine::PluginCreationInfo& info)
            { return Plugin::Ptr (new audio_engine::UnknownPlugin (info)); });
    }

    static juce::StringArray typesOf (const audio_engine::PluginList& list)
    {
        juce::StringArray types;
        for (auto* plugin : list.getPlugins())
            types.add (plugin->getPluginType());
        return types;
    }

    static juce::StringArray namesOf (const juce::Array<Track*>& tracks)
    {
        juce::StringArray names;
        for (auto* track : tracks)
            names.add (track->getName());
        return names;
    }

    juce::StringArray topLevelNames() const { return namesOf (daw->edit->getTopLevelTracks()); }

    static juce::String lastLogLine()
    {
        const auto entries = ActivityLog::getInstance().getEntries();
        return entries.empty() ? juce::String() : entries.back().message;
    }

    static int lastLogLevel()
    {
        const auto entries = ActivityLog::getInstance().getEntries();
        return entries.empty() ? -1 : entries.back().level;
    }

    static bool logContains (const juce::String& message)
    {
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.message == message)
                return true;
        return false;
    }

    std::unique_ptr<DawEngine> daw;
};
} // namespace tolvan::test
