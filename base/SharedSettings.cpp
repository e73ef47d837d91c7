#include "base/SharedSettings.h"

#include "base/ActivityLog.h"
#include "base/BoundedXml.h"
#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"

namespace tolvan
{
namespace
{
// The same XML document PropertiesFile reads and writes: one VALUE per key, XML values stored as elements.
constexpr const char* documentTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";

// Owns the settings object, reads the file into it and writes it a while after a change. The
// PropertiesFile is given no file of its own: it would read the file with JUCE's unbounded parser when
// made, and write it with JUCE's own writer whenever asked to save and when destroyed, also after our
// own write has failed, cutting the file short on a full disk.
class SettingsOwner : private juce::Timer
{
public:
    SettingsOwner() : target (platform::makeSettingsOptions().getDefaultFile()), file (juce::File(), makeOptions())
    {
        load();
        startTimer (juce::jmax (500, platform::makeSettingsOptions().millisecondsBeforeSaving));
    }

    ~SettingsOwner() override
    {
        stopTimer();
        save();
    }

    bool save()
    {
        if (! file.needsToBeSaved())
            return true;
        target.getParentDirectory().createDirectory();
        if (writeXmlSafely (target, createDocument()).failed())
            return false;
        file.setNeedsToBeSaved (false);
        return true;
    }

    const juce::File target;
    juce::PropertiesFile file;

private:
    static juce::PropertiesFile::Options makeOptions()
    {
        auto options = platform::makeSettingsOptions();
        options.millisecondsBeforeSaving = -1;
        options.doNotSave = true;
        return options;
    }

    void timerCallback() override { save(); }

    void load()
    {
        if (! target.existsAsFile())
            return;

        juce::String reason;
        const auto document = readBoundedXmlFile (target, reason);
        if (document == nullptr || ! document->hasTagName (documentTag))
        {
            activity::warn ("Settings", "The settings file " + target.getFullPathName() + " was not read: "
                                            + (document == nullptr ? reason : juce::String ("it holds no settings.")));
            return;
        }

        for (auto* element : document->getChildWithTagNameIterator (valueTag))
        {
            const auto name = element->getStringAttribute ("name");
            if (name.isEmpty())
                continue;
            auto* inner = element->getFirstChildElement();
            file.getAllProperties().set (name, inner != nullptr ? inner->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                                : element->getStringAttribute ("val"));
        }
        file.setNeedsToBeSaved (false);
    }

    juce::XmlElement createDocument()
    {
        juce::XmlElement document (documentTag);
        const auto& properties = file.getAllProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            auto* element = document.createNewChildElement (valueTag);
            const auto& value = properties.getAllValues()[i];
            element->setAttribute ("name", properties.getAllKeys()[i]);
            juce::String notXml;
            if (auto xml = value.trimStart().startsWithChar ('<') ? parseBoundedXml (value, notXml) : nullptr)
                element->addChildElement (xml.release());
            else
                element->setAttribute ("val", value);
        }
        return document;
    }
};

std::weak_ptr<SettingsOwner>& liveOwner()
{
    // A weak reference: the object lives exactly as long as its holders.
    static std::weak_ptr<SettingsOwner> live;
    return live;
}
} // namespace

std::shared_ptr<juce::PropertiesFile> SharedSettings::acquire()
{
    auto owner = liveOwner().lock();
    if (owner == nullptr)
    {
        owner = std::make_shared<SettingsOwner>();
        liveOwner() = owner;
    }
    return { owner, &owner->file };
}

bool SharedSettings::saveNow (juce::PropertiesFile& settings)
{
    const auto owner = liveOwner().lock();
    jassert (owner != nullptr && &owner->file == &settings);
    return owner != nullptr && &owner->file == &settings && owner->save();
}

juce::File SharedSettings::getFile()
{
    if (const auto owner = liveOwner().lock())
        return owner->target;
    return platform::makeSettingsOptions().getDefaultFile();
}
} // namespace tolvan
