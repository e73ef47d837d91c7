#pragma once

#include "Plugin.h"
#include "../core/EngineLog.h"

#include <functional>
#include <map>
#include <memory>

namespace juce
{
class AudioPluginInstance;
class KnownPluginList;
class PluginDescription;
class VST3PluginFormat;
} // namespace juce

namespace audio_engine
{
// The engine's registry of plug-in types by their "type" name.
class PluginManager
{
public:
    using Factory = std::function<Plugin::Ptr (const PluginCreationInfo&)>;

    explicit PluginManager (const EngineLog& log) : log (log) {}

    // A repeated name is ignored (and logged).
    void registerBuiltInType (const juce::String& type, Factory);

    template <typename PluginType>
    void createBuiltInType()
    {
        registerBuiltInType (PluginType::xmlTypeName,
                             [] (const PluginCreationInfo& info) { return Plugin::Ptr (new PluginType (info)); });
    }

    bool isTypeRegistered (const juce::String& type) const { return factories.count (type) > 0; }
    juce::StringArray getRegisteredTypes() const;

    // Null when nobody registered the type.
    Plugin::Ptr createPlugin (const juce::String& type, const PluginCreationInfo&) const;

    //==============================================================================
    // External (VST3) plug-ins, message thread only. These are defined with the hosting code in
    // ExternalPlugin.cpp, so only that file pulls in JUCE's plug-in hosting.

    // Registers the "vst" type and reads the known-plug-in list kept in the storage folder.
    void initialiseExternalHosting (const juce::File& storageFolder);
    juce::KnownPluginList& getKnownPluginList();
    juce::VST3PluginFormat& getVST3Format();
    juce::File getKnownPluginListFile();
    // Names the file being scanned while a scan runs, so a crash inside it is not repeated next time.
    juce::File getDeadMansPedalFile();
    bool saveKnownPluginList();
    std::unique_ptr<juce::AudioPluginInstance> createExternalInstance (const juce::PluginDescription&, double sampleRate,
                                                                       int blockSize, juce::String& error);

private:
    struct ExternalHosting;
    std::shared_ptr<ExternalHosting> externalHosting;
    ExternalHosting& getExternalHosting();

    const EngineLog& log;
    std::map<juce::String, Factory> factories;
};
} // namespace audio_engine
