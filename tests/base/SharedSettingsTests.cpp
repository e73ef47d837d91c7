#include "base/SharedSettings.h"
#include "platform/Platform.h"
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
        ASSERT_TRUE (analyzer->saveIfNeeded());
    }

    facade->setValue ("orvexGgufPath", "/models/q.gguf");
    ASSERT_TRUE (facade->saveIfNeeded());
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
} // namespace
