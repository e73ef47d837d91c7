#pragma once

#include "app/ConsoleCommands.h"
#include "base/ActivityLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// The console pane: a live, level-filtered view of the activity log above a one-line command input.
// Typed lines and scripts go to the command table; their outcomes come back through the log like every
// other entry. Message thread only.
class CommandConsole : public juce::Component
{
public:
    explicit CommandConsole (DawEngine& engine, acestep::AceStepBridge* bridge = nullptr);
    ~CommandConsole() override;

    // Filled by the main window; an empty callback is skipped and the command still counts as done.
    std::function<void()> onProjectChanged;
    std::function<void()> onReloadCustomNodes;
    std::function<void (bool detach)> onOpenAnalyzer;
    std::function<void (DawEngine::EditItemID, float progress, const juce::String& status)> onTrackAiProgress;

    bool executeCommand (const juce::String& line);
    bool runScript (const juce::File& file);
    bool runStartupScript (const juce::File& file);
    // Ends a script that waits for its AI job (STOP GENERATION), and any lines it has left.
    void stopScripts (const juce::String& reason) { commands.stopScripts (reason); }
    bool isScriptWaiting() const { return commands.isScriptWaiting(); }

    void rebuildLogView();
    void clearLog();
    void copyLogToClipboard();
    void submitInput();

    void paint (juce::Graphics&) override;
    void resized() override;

    // One line of the view (without its line break): time, level tag, category in brackets, message.
    static juce::String formatLogLine (const LogEntry& entry);

    // Levels 0 to 2 are shown only while their toggle is on; any other level is always shown.
    static bool passesFilter (int level, bool showInfo, bool showWarn, bool showError);

    // The view's text grows line by line until it would hold this many lines, then is rebuilt from the log.
    static constexpr int maxLinesInView = 2200;

    juce::String getLogViewText() const { return logView.getText(); }
    int getLinesInView() const { return linesInView; }
    int getErrorCount() const { return errorCount; }
    juce::String getErrorLabelText() const { return errorCountLabel.getText(); }
    juce::Colour getErrorLabelColour() const { return errorCountLabel.findColour (juce::Label::textColourId); }

private:
    void appendLogEntry (const LogEntry& entry);
    bool passesFilter (const LogEntry& entry) const;
    void showErrorCount();
    void setUpControls();
    void forwardCommandCallbacks();

    ConsoleCommands commands;
    int64_t logListenerId = 0;
    int linesInView = 0;

    juce::ToggleButton infoToggle { "Info" };
    juce::ToggleButton warnToggle { "Warn" };
    juce::ToggleButton errorToggle { "Error" };
    juce::TextButton clearButton { "Clear" };
    juce::TextButton copyButton { "Copy Log" };
    juce::Label errorCountLabel;
    int errorCount = 0;
    juce::TextEditor logView;
    juce::TextEditor commandInput;
    juce::TextButton runButton { "Run" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandConsole)
};
