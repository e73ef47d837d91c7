#include "base/SharedSettings.h"
#include "base/ActivityLog.h"
#include "platform/Platform.h"
#include "tests/support/FileLimits.h"
#include "tests/support/TestSupport.h"

namespace
{
using tolvan::SharedSettings;

class SharedSettingsTest : public tolvan::test::IsolatedHomeTest
{
protected:
    juce::File settingsFile() const { return configHome().getChildFile ("Tolvan/Tolvan.settings"); }
};

TEST_F (SharedSettingsTest, HoldersAtTheSameTimeShareOneObject)
{
    auto facade = SharedSettings::acquire();
    auto analyzer = SharedSettings::acquire();
    EXPECT_EQ (facade.get(), analyzer.get());
}

TEST_F (SharedSettingsTest, NoHolderDropsAnotherHoldersKeys)
{
    auto facade = SharedSettings::acquire();
    facade->setValue ("customNodesDir", "/nodes");

    {
        // A short-lived holder (the analyzer) writes its own key and saves while the facade lives on.
        auto analyzer = SharedSettings::acquire();
        analyzer->setValue ("analyzerViewPage", 2);
        ASSERT_TRUE (SharedSettings::saveNow (*analyzer));
    }

    facade->setValue ("orvexGgufPath", "/models/q.gguf");
    ASSERT_TRUE (SharedSettings::saveNow (*facade));
    facade.reset();

    juce::PropertiesFile onDisk (tolvan::platform::makeSettingsOptions());
    EXPECT_EQ (onDisk.getValue ("customNodesDir"), "/nodes");
    EXPECT_EQ (onDisk.getIntValue ("analyzerViewPage"), 2);
    EXPECT_EQ (onDisk.getValue ("orvexGgufPath"), "/models/q.gguf");
}

TEST_F (SharedSettingsTest, LastHolderLettingGoWritesPendingChanges)
{
    {
        auto settings = SharedSettings::acquire();
        settings->setValue ("defaultProjectsRootDir", "/music");
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (SharedSettings::acquire()->getValue ("defaultProjectsRootDir"), "/music");
}

// The last holder's write fails on a file-size limit (in a forked child, as a full disk would make it
// fail): nothing may write the file after that, and the old settings stay byte for byte.
TEST_F (SharedSettingsTest, AWriteThatFailsWhenTheLastHolderLetsGoKeepsTheOldFile)
{
    {
        auto settings = SharedSettings::acquire();
        for (int i = 0; i < 100; ++i)
            settings->setValue ("key" + juce::String (i), juce::String::repeatedString ("x", 100));
        ASSERT_TRUE (SharedSettings::saveNow (*settings));
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));

    const auto verdict = tolvan::test::runUnderFileSizeLimit (20011, []
    {
        auto settings = SharedSettings::acquire();
        settings->setValue ("big", juce::String::repeatedString ("y", 12000));
        settings.reset();
        return true;
    });
    ASSERT_TRUE (verdict.has_value()) << "the child crashed";

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_TRUE (after == before) << before.getSize() << " bytes became " << after.getSize();
}

TEST_F (SharedSettingsTest, TheObjectsOwnSaveNeverWritesTheFile)
{
    auto settings = SharedSettings::acquire();
    settings->setValue ("customNodesDir", "/nodes");
    EXPECT_FALSE (settings->saveIfNeeded());
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (SharedSettings::saveNow (*settings));
    EXPECT_TRUE (settingsFile().existsAsFile());
}

// A settings file nested forty thousand levels deep (about 280 KB) would overflow the stack of JUCE's
// parser; it is refused with a warning and the program starts on defaults.
TEST_F (SharedSettingsTest, ADeeplyNestedFileIsRefusedNotParsed)
{
    const auto nested = juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000);
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"recentProjects\" val=\"/a\"/>"
                                                 "<VALUE name=\"deep\">" + nested + "</VALUE></PROPERTIES>\n"));
    ActivityLog::getInstance().clear();

    auto settings = SharedSettings::acquire();
    EXPECT_EQ (settings->getAllProperties().size(), 0);
    const auto entries = ActivityLog::getInstance().getEntries();
    ASSERT_FALSE (entries.empty());
    EXPECT_TRUE (entries.back().message.contains ("nested deeper than 256 levels")) << entries.back().message;
}

// What JUCE's PropertiesFile wrote before (XML values as elements) reads back the same.
TEST_F (SharedSettingsTest, ReadsTheFileJucesOwnWriterWrites)
{
    {
        juce::PropertiesFile written (settingsFile(), tolvan::platform::makeSettingsOptions());
        written.setValue ("recentProjects", "/a.tolvan\n/b.tolvan");
        juce::XmlElement xml ("STATE");
        xml.setAttribute ("x", "1 & 2");
        written.setValue ("state", &xml);
        ASSERT_TRUE (written.save());
    }

    auto settings = SharedSettings::acquire();
    EXPECT_EQ (settings->getValue ("recentProjects"), "/a.tolvan\n/b.tolvan");
    const auto state = settings->getXmlValue ("state");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("x"), "1 & 2");
}
} // namespace
