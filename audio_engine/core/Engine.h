/*
 * Declares the engine as the owner of its managers and hooks; callers get references that stay
 * valid as long as the engine lives. Its settings are fixed at construction, since they can be
 * read through getters but have no setters. The managers are forward-declared, so code that uses
 * one must include that manager's own header.
 */
#pragma once

#include "EngineOptions.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace audio_engine
{
class AudioFileFormatManager;
class AudioFileManager;
class PluginManager;

// One engine per program (tests may make several in turn). Edits must be destroyed before it.
class Engine
{
public:
    explicit Engine (EngineOptions options);
    Engine (juce::String applicationName, std::unique_ptr<UIBehaviour>, std::unique_ptr<EngineBehaviour>);
    ~Engine();

    const juce::String& getApplicationName() const { return applicationName; }
    const juce::File& getStorageFolder() const { return storageFolder; }
    EngineOptions::DeviceTypes getDeviceTypes() const { return deviceTypes; }

    PluginManager& getPluginManager() { return *pluginManager; }
    AudioFileFormatManager& getAudioFileFormatManager() { return *formatManager; }
    AudioFileManager& getAudioFileManager() { return *audioFileManager; }
    UIBehaviour& getUIBehaviour() { return *uiBehaviour; }
    EngineBehaviour& getEngineBehaviour() { return *engineBehaviour; }
    const EngineLog& getLog() const { return log; }

private:
    juce::String applicationName;
    juce::File storageFolder;
    EngineOptions::DeviceTypes deviceTypes;
    std::unique_ptr<UIBehaviour> uiBehaviour;
    std::unique_ptr<EngineBehaviour> engineBehaviour;
    EngineLog log;
    // Members are destroyed in reverse order: plug-in manager, audio file manager, then the format
    // manager it was built from. Keep that dependency in mind when reordering.
    std::unique_ptr<AudioFileFormatManager> formatManager;
    std::unique_ptr<AudioFileManager> audioFileManager;
    std::unique_ptr<PluginManager> pluginManager;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
} // namespace audio_engine
