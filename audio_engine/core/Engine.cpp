/*
 * Builds the object that owns the services an application's edits share: settings, host hooks,
 * log, format manager, audio file manager and plug-in manager. The main constructor takes the
 * options apart, fills in defaults for what was left empty, creates the managers and then
 * registers the built-in plug-in types. The second constructor packs its three arguments into
 * options and delegates to the first, so both follow one path.
 */
#include "Engine.h"

#include "../formats/AudioFileFormatManager.h"
#include "../model/AudioFile.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/LevelMeterPlugin.h"
#include "../plugins/PluginManager.h"
#include "../plugins/VolumeAndPanPlugin.h"
#include "../plugins/stock/ChorusPlugin.h"
#include "../plugins/stock/CompressorPlugin.h"
#include "../plugins/stock/DelayPlugin.h"
#include "../plugins/stock/EqualiserPlugin.h"
#include "../plugins/stock/FourOscPlugin.h"
#include "../plugins/stock/LowPassPlugin.h"
#include "../plugins/stock/PhaserPlugin.h"
#include "../plugins/stock/PitchShiftPlugin.h"
#include "../plugins/stock/ReverbPlugin.h"
#include "../plugins/stock/SamplerPlugin.h"

namespace audio_engine
{
namespace
{
EngineOptions::DeviceTypes effectiveDeviceTypes (EngineOptions::DeviceTypes requested)
{
    // The environment variable wins over the option, whatever its letter case; with another value,
    // or none, the request passes unchanged.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVAN_AUDIO", {}).equalsIgnoreCase ("dummy"))
        return EngineOptions::DeviceTypes::dummyOnly;
    return requested;
}
} // namespace

Engine::Engine (EngineOptions options)
    : applicationName (options.applicationName),
      storageFolder (options.storageFolder),
      deviceTypes (effectiveDeviceTypes (options.deviceTypes)),
      uiBehaviour (std::move (options.uiBehaviour)),
      engineBehaviour (std::move (options.engineBehaviour)),
      log (std::move (options.log))
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (storageFolder == juce::File())
        storageFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (applicationName);
    // After these two checks both pointers are non-null, which getUIBehaviour and
    // getEngineBehaviour rely on when they dereference them.
    if (uiBehaviour == nullptr)
        uiBehaviour = std::make_unique<UIBehaviour>();
    if (engineBehaviour == nullptr)
        engineBehaviour = std::make_unique<EngineBehaviour>();

    formatManager = std::make_unique<AudioFileFormatManager>();
    // Built from the format manager, which must therefore exist first.
    audioFileManager = std::make_unique<AudioFileManager> (*formatManager);
    pluginManager = std::make_unique<PluginManager> (log);

    pluginManager->createBuiltInType<VolumeAndPanPlugin>();
    pluginManager->createBuiltInType<LevelMeterPlugin>();
    pluginManager->createBuiltInType<AuxSendPlugin>();
    pluginManager->createBuiltInType<AuxReturnPlugin>();

    pluginManager->createBuiltInType<FourOscPlugin>();
    pluginManager->createBuiltInType<SamplerPlugin>();
    pluginManager->createBuiltInType<ReverbPlugin>();
    pluginManager->createBuiltInType<DelayPlugin>();
    pluginManager->createBuiltInType<EqualiserPlugin>();
    pluginManager->createBuiltInType<CompressorPlugin>();
    pluginManager->createBuiltInType<ChorusPlugin>();
    pluginManager->createBuiltInType<PhaserPlugin>();
    pluginManager->createBuiltInType<LowPassPlugin>();
    pluginManager->createBuiltInType<PitchShiftPlugin>();
}

// The lambda runs before the target constructor and moves from the parameters, so ui and behaviour
// are null afterwards; options not set here keep their defaults.
Engine::Engine (juce::String name, std::unique_ptr<UIBehaviour> ui, std::unique_ptr<EngineBehaviour> behaviour)
    : Engine ([&] {
          EngineOptions options;
          options.applicationName = std::move (name);
          options.uiBehaviour = std::move (ui);
          options.engineBehaviour = std::move (behaviour);
          return options;
      }())
{
}

// Defined here, where the manager classes are complete, because unique_ptr cannot delete a type
// that is only forward-declared.
Engine::~Engine() = default;
} // namespace audio_engine
