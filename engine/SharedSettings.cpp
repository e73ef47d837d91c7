#include "engine/SharedSettings.h"

#include "platform/Platform.h"

namespace tolvan
{
std::shared_ptr<juce::PropertiesFile> SharedSettings::acquire()
{
    // A weak reference: the object lives exactly as long as its holders.
    static std::weak_ptr<juce::PropertiesFile> live;

    if (auto existing = live.lock())
        return existing;

    auto created = std::make_shared<juce::PropertiesFile> (platform::makeSettingsOptions());
    live = created;
    return created;
}
} // namespace tolvan
