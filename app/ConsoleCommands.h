#pragma once

#include "ai/AceStepBridge.h"
#include "app/ConsoleScriptRunner.h"
#include "base/ActivityLog.h"
#include "engine/DawEngine.h"

#include <functional>

struct ParsedCommand;

// The console's command table: one typed line becomes one facade operation, and every outcome is
// reported in the activity log. The console view and the start-up script both come through here.
// Message thread only.
class ConsoleCommands
{
public:
    // Without a bridge the AI commands ("ai.text", "ai.reroll", "ai.wait", "mem.status") report that it
    // is missing.
    ConsoleCommands (DawEngine& engine, ActivityLog& log, acestep::AceStepBridge* bridge = nullptr);

    // Runs one line; true when the command was recognised, its arguments were usable and it acted.
    bool executeCommand (const juce::String& line);

    bool runScript (const juce::File& file) { return scripts.runScript (file); }
    bool runStartupScript (const juce::File& file) { return scripts.runStartupScript (file); }
    // Ends the scripts that wait for an AI job ("ai.wait") or still have lines to run (STOP GENERATION).
    void stopScripts (const juce::String& reason) { scripts.stopAll (reason); }
    bool isScriptWaiting() const { return scripts.isWaiting(); }

    static const juce::String helpText;

    // Filled by the main window. Without onProjectChanged the command still counts as done; without
    // the others their commands report that the feature is not available yet.
    std::function<void()> onProjectChanged;
    std::function<void()> onReloadCustomNodes;
    std::function<void (bool detach)> onOpenAnalyzer;
    // Shows an AI job's progress on a track; progress 0 with an empty text clears it.
    std::function<void (DawEngine::EditItemID, float progress, const juce::String& status)> onTrackAiProgress;

private:
    bool addTrack (const ParsedCommand&);
    bool addSubmixGroup (const ParsedCommand&);
    bool addAuxReturn (const ParsedCommand&);
    bool addStockPlugin (const ParsedCommand&);
    bool setTrackLora (const ParsedCommand&);
    bool renderTrackInPlace (const ParsedCommand&);
    bool setCustomNodesFolder (const ParsedCommand&);
    bool reloadCustomNodes (const ParsedCommand&);
    bool openAnalyzer (const ParsedCommand&);
    bool detachAnalyzer (const ParsedCommand&);
    bool setTempo (const ParsedCommand&);
    bool play (const ParsedCommand&);
    bool stop (const ParsedCommand&);
    bool reportAiBridgeMissing (const ParsedCommand&);
    bool logMemoryStatus (const ParsedCommand&);
    bool generateTextToMusic (const ParsedCommand&);
    bool rerollLastGeneration (const ParsedCommand&);
    // In a script: the next lines wait until no AI job is in flight. Typed: says whether one is.
    bool waitForAiGeneration (const ParsedCommand&);
    bool refuseWhileAiBusy();
    // Queues an audio job for a track; `keepAsLast` stores the finished job as the track's last one.
    void submitTrackJob (const acestep::GenerationRequest&, DawEngine::EditItemID, bool keepAsLast);
    void placeAiResult (const acestep::GenerationResult&, DawEngine::EditItemID, bool keepAsLast);
    void showTrackAiProgress (DawEngine::EditItemID, float progress, const juce::String& status);
    // A command whose window or service this build does not have yet: a warning, and false.
    bool reportMissing (const ParsedCommand&, const juce::String& category, const juce::String& feature);
    bool renderMaster (const ParsedCommand&);
    bool runNestedScript (const ParsedCommand&);

    static juce::File fromWorkingFolder (const juce::String& path);

    // The audio track at a zero-based index of the whole edit, depth first; logs why there is none.
    DawEngine::AudioTrack* trackAtIndexToken (const juce::String& token, bool reportOutOfRange);
    // Both log an error naming the token when it is not a usable number.
    std::optional<int> wholeNumber (const juce::String& token);
    std::optional<double> number (const juce::String& token);
    void projectChanged();

    DawEngine& engine;
    ActivityLog& log;
    acestep::AceStepBridge* bridge;
    ConsoleScriptRunner scripts;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConsoleCommands)
};
