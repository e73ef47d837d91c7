#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The About dialog's content: name, version, frameworks and trademark notices, and the way to the notices.
class AboutDialogContent final : public juce::Component
{
public:
    explicit AboutDialogContent (std::function<void()> onShowLicenses);
    ~AboutDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static juce::String versionLine();
    static juce::String bodyText();

    juce::TextButton licensesButton { "Third-Party Licenses..." }, closeButton { "Close" };

private:
    std::function<void()> onShowLicenses;
    juce::Image iconImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialogContent)
};

// The notices dialog's content: the installed notices file, or the built-in summary when there is none.
class LicensesDialogContent final : public juce::Component
{
public:
    // revealFile shows the notices file in the file manager (replaceable for tests).
    explicit LicensesDialogContent (const juce::File& preferredFolder = {});
    ~LicensesDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::File& getNoticesFile() const noexcept { return noticesFile; }

    std::function<bool (const juce::File&)> revealFile;

    juce::Label titleLabel;
    juce::TextEditor textView;
    juce::TextButton revealButton { "Reveal License File" }, closeButton { "Close" };

private:
    juce::File noticesFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LicensesDialogContent)
};

// "THIRD_PARTY_LICENSES.txt" in the preferred folder, beside the program, up to three folders above it,
// or in the working folder; an empty file when none exists.
juce::File findNoticesFile (const juce::File& preferredFolder);

// The built-in summary shown when no notices file is installed.
juce::String embeddedNoticesSummary();
