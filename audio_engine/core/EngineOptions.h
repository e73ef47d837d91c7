/*
 * Carries the start-up settings into the Engine constructor, which replaces null behaviour
 * pointers with default objects; the unique_ptr members make it movable but not copyable, so pass
 * it with std::move.
 */
#pragma once

#include "EngineBehaviour.h"
#include "EngineLog.h"
#include "UIBehaviour.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace audio_engine
{
struct EngineOptions
{
    enum class DeviceTypes { system, systemAndDummy, dummyOnly };

    juce::String applicationName { "Tolvan" };
    std::unique_ptr<UIBehaviour> uiBehaviour;
    std::unique_ptr<EngineBehaviour> engineBehaviour;
    juce::File storageFolder;   // empty = the user application-data folder + application name
    DeviceTypes deviceTypes = DeviceTypes::systemAndDummy;
    bool useSystemMidiInputs = true;
    EngineLog::Sink log;
};
} // namespace audio_engine
