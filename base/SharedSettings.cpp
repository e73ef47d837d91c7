#include "base/SharedSettings.h"

#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"

namespace tolvan
{
namespace
{
// Owns the settings object and writes it a while after a change: the PropertiesFile's own timer is
// switched off, as it would write through JUCE's writer.
class SettingsOwner : private juce::Timer
{
public:
    SettingsOwner() : file (makeOptions())
    {
        startTimer (juce::jmax (500, platform::makeSettingsOptions().millisecondsBeforeSaving));
    }

    ~SettingsOwner() override
    {
        stopTimer();
        SharedSettings::saveNow (file);
    }

    juce::PropertiesFile file;

private:
    static juce::PropertiesFile::Options makeOptions()
    {
        auto options = platform::makeSettingsOptions();
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    void timerCallback() override { SharedSettings::saveNow (file); }
};
} // namespace

std::shared_ptr<juce::PropertiesFile> SharedSettings::acquire()
{
    // A weak reference: the object lives exactly as long as its holders.
    static std::weak_ptr<juce::PropertiesFile> live;

    if (auto existing = live.lock())
        return existing;

    auto owner = std::make_shared<SettingsOwner>();
    std::shared_ptr<juce::PropertiesFile> created (owner, &owner->file);
    live = created;
    return created;
}

// The same XML document PropertiesFile writes: one VALUE per key, XML values stored as elements.
bool SharedSettings::saveNow (juce::PropertiesFile& settings)
{
    if (! settings.needsToBeSaved())
        return true;

    juce::XmlElement document ("PROPERTIES");
    const auto& properties = settings.getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", properties.getAllKeys()[i]);
        if (auto xml = juce::parseXML (properties.getAllValues()[i]))
            element->addChildElement (xml.release());
        else
            element->setAttribute ("val", properties.getAllValues()[i]);
    }

    const auto file = settings.getFile();
    file.getParentDirectory().createDirectory();
    if (writeXmlSafely (file, document).failed())
        return false;
    settings.setNeedsToBeSaved (false);
    return true;
}
} // namespace tolvan
