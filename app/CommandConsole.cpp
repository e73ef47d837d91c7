/*
 * Shows log entries that pass the level toggles and hands typed lines or script files to the
 * command table. Output reaches the view by two routes: a full rebuild from the log at start, on a
 * toggle click, on clearing or at the line limit, and a cheap append from the log listener in
 * between. Both routes share linesInView, which must match the entries in the text. The error
 * count is kept apart, so it also covers errors a toggle hides.
 */
#include "app/CommandConsole.h"

#include "ui/Palette.h"

namespace
{
namespace palette = acestep_ui::palette;

const juce::Colour logTextColour { 0xffcbd5e1 };
const juce::Colour placeholderColour { 0xa68b93a7 };

const juce::String inputPlaceholder =
    "Type command (help, track.add \"Synth\", ai.text 1 \"...\", nodes.reload, mem.status)";
} // namespace

CommandConsole::CommandConsole (DawEngine& engine, acestep::AceStepBridge* bridge)
    : commands (engine, ActivityLog::getInstance(), bridge)
{
    // The controls are set up before the listener is added because appendLogEntry writes to them.
    // The rebuild comes last and brings in the entries logged before this console existed.
    setUpControls();

    logListenerId = ActivityLog::getInstance().addListener ([this] (const LogEntry& entry) { appendLogEntry (entry); });
    rebuildLogView();
}

CommandConsole::~CommandConsole()
{
    // The log skips a removed listener even for deliveries already posted, so none reaches a dead console.
    if (logListenerId != 0)
        ActivityLog::getInstance().removeListener (logListenerId);
}

void CommandConsole::forwardCommandCallbacks()
{
    // The command table tells a missing window or service by an empty callback, so only the callbacks
    // the owner filled are handed on. Called before every command: the owner may fill them late.
    const auto forward = [] (auto& callback) -> std::decay_t<decltype (callback)>
    {
        // An empty std::function goes back here. Wrapping it in a lambda would make it test as
        // filled, and the command table would take the feature as present.
        if (! callback)
            return {};
        // The wrapper refers to the console's own member, so a callback replaced later is used
        // without forwarding again. Those members are declared before commands and therefore
        // outlive it.
        return [&callback] (auto... arguments) { callback (arguments...); };
    };
    commands.onProjectChanged = forward (onProjectChanged);
    commands.onReloadCustomNodes = forward (onReloadCustomNodes);
    commands.onOpenAnalyzer = forward (onOpenAnalyzer);
    commands.onTrackAiProgress = forward (onTrackAiProgress);
}

void CommandConsole::setUpControls()
{
    for (auto* toggle : { &infoToggle, &warnToggle, &errorToggle })
    {
        // The toggles are switched on without a notification, so the view is not rebuilt three
        // times during construction.
        toggle->setToggleState (true, juce::dontSendNotification);
        toggle->onClick = [this] { rebuildLogView(); };
    }

    clearButton.onClick = [this] { clearLog(); };
    copyButton.onClick = [this] { copyLogToClipboard(); };

    errorCountLabel.setText ("0 errors", juce::dontSendNotification);
    errorCountLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    errorCountLabel.setColour (juce::Label::textColourId, palette::muted);

    logView.setMultiLine (true, true);
    logView.setReadOnly (true);
    logView.setScrollbarsShown (true);
    logView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
    logView.setColour (juce::TextEditor::backgroundColourId, palette::windowBackground);
    logView.setColour (juce::TextEditor::textColourId, logTextColour);

    commandInput.setMultiLine (false);
    commandInput.setTextToShowWhenEmpty (inputPlaceholder, placeholderColour);
    commandInput.onReturnKey = [this] { submitInput(); };

    runButton.onClick = [this] { submitInput(); };

    // The controls have different types, so the list is spelled out as base class pointers to let
    // one loop add them all.
    for (auto* control : std::initializer_list<juce::Component*> { &infoToggle, &warnToggle, &errorToggle,
                                                                   &clearButton, &copyButton, &errorCountLabel,
                                                                   &logView, &commandInput, &runButton })
        addAndMakeVisible (control);
}

bool CommandConsole::executeCommand (const juce::String& line)
{
    // The command table logs the "> " echo itself.
    forwardCommandCallbacks();
    return commands.executeCommand (line);
}

bool CommandConsole::runScript (const juce::File& file)
{
    // One forwarding serves the whole script: its lines go straight to the command table and do
    // not pass through executeCommand above.
    forwardCommandCallbacks();
    return commands.runScript (file);
}

bool CommandConsole::runStartupScript (const juce::File& file)
{
    forwardCommandCallbacks();
    return commands.runStartupScript (file);
}

juce::String CommandConsole::formatLogLine (const LogEntry& entry)
{
    return ActivityLog::formatLine (entry);
}

bool CommandConsole::passesFilter (int level, bool showInfo, bool showWarn, bool showError)
{
    switch (level)
    {
        case ActivityLog::Info:  return showInfo;
        case ActivityLog::Warn:  return showWarn;
        case ActivityLog::Error: return showError;
        default:                 return true;
    }
}

bool CommandConsole::passesFilter (const LogEntry& entry) const
{
    // The toggles are read at the moment of the call. Text already in the view does not follow
    // them, which is why a toggle click has to rebuild.
    return passesFilter (entry.level, infoToggle.getToggleState(), warnToggle.getToggleState(),
                         errorToggle.getToggleState());
}

void CommandConsole::rebuildLogView()
{
    const auto entries = ActivityLog::getInstance().getEntries();

    juce::String text;
    // Counting restarts with the text and covers only entries that pass the filter, so the limit
    // applies to what is shown.
    linesInView = 0;
    for (const auto& entry : entries)
    {
        if (! passesFilter (entry))
            continue;
        text << formatLogLine (entry) << "\n";
        ++linesInView;
    }

    // The false keeps the editor from sending a text change message for text the user did not
    // type.
    logView.setText (text, false);
    logView.moveCaretToEnd();
}

void CommandConsole::appendLogEntry (const LogEntry& entry)
{
    // Errors are counted before the filter, so the label still rises while the Error toggle is
    // off. Rebuilds leave the count alone, so clicking a toggle counts nothing twice.
    if (entry.level == ActivityLog::Error)
    {
        ++errorCount;
        showErrorCount();
    }

    if (! passesFilter (entry))
        return;

    // With a limit of 2200, the 2201st line triggers a rebuild. The return then matters: inserting
    // the entry as well could show it twice.
    if (++linesInView > maxLinesInView)
    {
        rebuildLogView();
        return;
    }

    // Growing at the caret keeps a long view cheap; moving the caret first also drops any selection.
    logView.moveCaretToEnd();
    logView.insertTextAtCaret (formatLogLine (entry) + "\n");
}

void CommandConsole::showErrorCount()
{
    errorCountLabel.setText (juce::String (errorCount) + " error(s)", juce::dontSendNotification);
    errorCountLabel.setColour (juce::Label::textColourId, palette::record);
}

void CommandConsole::clearLog()
{
    // The log is emptied before the rebuild, which reads it again and would otherwise bring the
    // old lines back.
    ActivityLog::getInstance().clear();
    errorCount = 0;
    errorCountLabel.setText ("0 errors", juce::dontSendNotification);
    errorCountLabel.setColour (juce::Label::textColourId, palette::muted);
    rebuildLogView();
}

void CommandConsole::copyLogToClipboard()
{
    // Only the text in the view is copied, so entries hidden by a toggle are left out.
    juce::SystemClipboard::copyTextToClipboard (logView.getText());
}

void CommandConsole::submitInput()
{
    // The text is taken before the box is cleared, and the box is already empty while the command
    // runs. A blank line stops here and leaves no echo in the log.
    const auto line = commandInput.getText().trim();
    commandInput.clear();

    if (line.isNotEmpty())
        executeCommand (line);
}

void CommandConsole::resized()
{
    // Each strip is cut off the remaining area, so the order sets the layout: the copy button is
    // cut first from the right and ends up outermost. The log view gets what is left; a height of
    // 200 gives 200 - 12 - 24 - 4 - 26 - 4 = 130.
    auto area = getLocalBounds().reduced (6);

    auto topRow = area.removeFromTop (24);
    infoToggle.setBounds (topRow.removeFromLeft (62));
    warnToggle.setBounds (topRow.removeFromLeft (64));
    errorToggle.setBounds (topRow.removeFromLeft (68));
    errorCountLabel.setBounds (topRow.removeFromLeft (90));
    copyButton.setBounds (topRow.removeFromRight (76));
    topRow.removeFromRight (4);
    clearButton.setBounds (topRow.removeFromRight (62));

    area.removeFromTop (4);

    auto bottomRow = area.removeFromBottom (26);
    runButton.setBounds (bottomRow.removeFromRight (64));
    bottomRow.removeFromRight (4);
    commandInput.setBounds (bottomRow);

    area.removeFromBottom (4);
    logView.setBounds (area);
}

void CommandConsole::paint (juce::Graphics& g)
{
    g.fillAll (palette::panel);

    if (getWidth() > 0)
    {
        g.setColour (palette::outline);
        g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    }
}
