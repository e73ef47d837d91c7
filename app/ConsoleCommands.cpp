/*
 * Runs one console line at a time: it is echoed to the log, parsed, matched against a table and
 * passed to a handler that returns whether the command was accepted or succeeded. Handlers check
 * their arguments before they change the engine, and report through the log. Script lines enter
 * through the same executeCommand, handed to the script runner as a callback. AI jobs and memory
 * queries finish later, so their callbacks hold a weak reference to this object, and a job
 * remembers its track by ID until the result is placed.
 */
#include "app/ConsoleCommands.h"

#include "app/ConsoleCommandParser.h"

namespace
{
const juce::String cli = "CLI";

// minimumTokens includes the command word. For track.lora, 3 means word, track index and path; the
// scale is an optional fourth token that the handler looks for itself.
struct CommandEntry
{
    const char* word;
    int minimumTokens;
    bool (ConsoleCommands::*run) (const ParsedCommand&);
};

// A name that would step out of the Exports folder, or name no file at all.
bool isPlainFileName (const juce::String& name)
{
    // Backslashes need no test here, since the caller has already cut off everything up to the
    // last one.
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}
} // namespace

const juce::String ConsoleCommands::helpText =
    "Commands: track.add <name> | group.add <name> | aux.add <name> | plugin.add <trackIdx> <stockName> | "
    "track.lora <trackIdx> <path> <scale> | transport.bpm <val> | transport.play | transport.stop | "
    "ai.text <trackIdx> <prompt> | ai.reroll <trackIdx> [same|random] | ai.wait | clip.render <trackIdx> | "
    "nodes.dir <folderPath> | nodes.reload | render.master <wavPath> [bitDepth] | mem.status | run <scriptPath>";

// The script runner gets two callbacks: one runs a line, the other tells whether AI results are
// still due. Without a bridge the second answers no, so there is nothing to wait for.
ConsoleCommands::ConsoleCommands (DawEngine& engineToUse, ActivityLog& logToUse, acestep::AceStepBridge* bridgeToUse)
    : engine (engineToUse),
      log (logToUse),
      bridge (bridgeToUse),
      scripts (logToUse,
               [this] (const juce::String& line) { return executeCommand (line); },
               [this] { return bridge != nullptr && bridge->hasResultsToDeliver(); })
{
}

bool ConsoleCommands::executeCommand (const juce::String& line)
{
    // The echo comes before parsing, so blank and unknown lines show up in the log too. A blank
    // line then returns false without a warning.
    log.info (cli, "> " + line);

    const auto command = ConsoleCommandParser::parse (line);
    if (! command)
        return false;

    if (command->word == "help")
    {
        log.info (cli, helpText);
        return true;
    }

    static const CommandEntry table[] = {
        { "track.add", 2, &ConsoleCommands::addTrack },
        { "group.add", 2, &ConsoleCommands::addSubmixGroup },
        { "aux.add", 2, &ConsoleCommands::addAuxReturn },
        { "plugin.add", 3, &ConsoleCommands::addStockPlugin },
        { "track.lora", 3, &ConsoleCommands::setTrackLora },
        { "clip.render", 2, &ConsoleCommands::renderTrackInPlace },
        { "nodes.dir", 2, &ConsoleCommands::setCustomNodesFolder },
        { "nodes.reload", 1, &ConsoleCommands::reloadCustomNodes },
        { "analyzer.open", 1, &ConsoleCommands::openAnalyzer },
        { "analyzer.detach", 1, &ConsoleCommands::detachAnalyzer },
        { "transport.bpm", 2, &ConsoleCommands::setTempo },
        { "transport.play", 1, &ConsoleCommands::play },
        { "transport.stop", 1, &ConsoleCommands::stop },
        { "mem.status", 1, &ConsoleCommands::logMemoryStatus },
        { "ai.text", 3, &ConsoleCommands::generateTextToMusic },
        { "ai.reroll", 2, &ConsoleCommands::rerollLastGeneration },
        { "ai.wait", 1, &ConsoleCommands::waitForAiGeneration },
        { "render.master", 2, &ConsoleCommands::renderMaster },
        { "run", 2, &ConsoleCommands::runNestedScript },
    };

    // The parsed word is in lower case, so the table's words must be as well. Surplus tokens are
    // ignored, while "track.add" alone has one token where two are needed and falls through to the
    // warning.
    for (const auto& entry : table)
        if (command->word == entry.word && command->tokenCount() >= entry.minimumTokens)
            return (this->*entry.run) (*command);

    // Too few arguments read as an unknown command, so the hint to type "help" fits both.
    log.log (ActivityLog::Warn, cli, "Unknown command: " + command->word + " (type 'help')");
    return false;
}

bool ConsoleCommands::addTrack (const ParsedCommand& command)
{
    engine.addTrack (ConsoleCommandParser::textArgument (command.tokens[1]), nullptr, DawEngine::audio);
    projectChanged();
    return true;
}

bool ConsoleCommands::addSubmixGroup (const ParsedCommand& command)
{
    engine.addSubmixGroup (ConsoleCommandParser::textArgument (command.tokens[1]), nullptr);
    projectChanged();
    return true;
}

bool ConsoleCommands::addAuxReturn (const ParsedCommand& command)
{
    // The next free bus, as the menu does: a fixed bus would stack returns on one send.
    engine.addAuxReturn (ConsoleCommandParser::textArgument (command.tokens[1]), engine.getNextAuxBusNumber());
    projectChanged();
    return true;
}

bool ConsoleCommands::addStockPlugin (const ParsedCommand& command)
{
    // The true asks for an error in the log when the index matches no track.
    auto* track = trackAtIndexToken (command.tokens[1], true);
    if (track == nullptr)
        return false;

    const auto name = ConsoleCommandParser::textArgument (command.tokens[2]);
    const bool inserted = engine.insertStockPlugin (&track->getPluginList(), name, -1) != nullptr;
    // Listeners are told before the outcome is checked, so they also refresh after a failed
    // insertion.
    projectChanged();

    if (! inserted)
        log.log (ActivityLog::Warn, cli, "No plug-in inserted: '" + name + "' is not a stock plug-in.");
    return inserted;
}

bool ConsoleCommands::setTrackLora (const ParsedCommand& command)
{
    auto* track = trackAtIndexToken (command.tokens[1], false);
    if (track == nullptr)
        return false;

    // The scale is read before the track's record is touched, so a mistyped number leaves the old
    // path in place too. Without a fourth token the track keeps its present scale.
    std::optional<double> scale;
    if (command.tokenCount() >= 4)
    {
        scale = number (command.tokens[3]);
        if (! scale)
            return false;
    }

    auto& info = engine.getTrackInfo (track->itemID);
    info.loraPath = ConsoleCommandParser::textArgument (command.tokens[2]);
    if (scale)
        info.loraScale = *scale;

    // trackAtIndexToken has already accepted this token, so the fallback of 0 is not reached.
    const int index = ConsoleCommandParser::integerArgument (command.tokens[1]).value_or (0);
    log.info ("LoRA", "Track " + juce::String (index) + " LoRA set (scale " + juce::String (info.loraScale, 2) + ")");
    projectChanged();
    return true;
}

bool ConsoleCommands::renderTrackInPlace (const ParsedCommand& command)
{
    auto* track = trackAtIndexToken (command.tokens[1], false);
    if (track == nullptr)
        return false;

    const bool rendered = engine.renderTrackInPlace (*track) != nullptr;
    projectChanged();
    return rendered;
}

bool ConsoleCommands::setCustomNodesFolder (const ParsedCommand& command)
{
    // The full path is stored, so a later change of the working folder does not alter which folder
    // is meant.
    const auto folder = fromWorkingFolder (ConsoleCommandParser::textArgument (command.tokens[1])).getFullPathName();
    engine.setCustomNodesDir (folder);

    // The folder is remembered either way; only the scan needs the loader.
    if (onReloadCustomNodes)
        onReloadCustomNodes();
    else
        log.log (ActivityLog::Warn, "Nodes", "Custom nodes folder set to '" + folder
                                                 + "'; loading custom nodes is not available yet: this build has no custom node loader.");
    return true;
}

bool ConsoleCommands::reloadCustomNodes (const ParsedCommand& command)
{
    if (! onReloadCustomNodes)
        return reportMissing (command, "Nodes", "custom node loader");
    onReloadCustomNodes();
    return true;
}

bool ConsoleCommands::openAnalyzer (const ParsedCommand& command)
{
    if (! onOpenAnalyzer)
        return reportMissing (command, "Analyzer", "analyzer");
    onOpenAnalyzer (false);
    return true;
}

bool ConsoleCommands::detachAnalyzer (const ParsedCommand& command)
{
    if (! onOpenAnalyzer)
        return reportMissing (command, "Analyzer", "analyzer");
    onOpenAnalyzer (true);
    return true;
}

bool ConsoleCommands::reportMissing (const ParsedCommand& command, const juce::String& category, const juce::String& feature)
{
    // The typed word goes into the message, so one helper serves several commands, as in
    // "analyzer.open is not available yet: this build has no analyzer." It returns false so that
    // handlers can return its result directly.
    log.log (ActivityLog::Warn, category, command.word + " is not available yet: this build has no " + feature + ".");
    return false;
}

bool ConsoleCommands::setTempo (const ParsedCommand& command)
{
    const auto bpm = number (command.tokens[1]);
    if (! bpm)
        return false;
    engine.setBpm (*bpm);
    return true;
}

bool ConsoleCommands::play (const ParsedCommand&)
{
    // With no edit open there is nothing to play, and the command still counts as done; stop below
    // behaves the same way.
    if (engine.edit != nullptr)
        engine.edit->getTransport().play (false);
    return true;
}

bool ConsoleCommands::stop (const ParsedCommand&)
{
    if (engine.edit != nullptr)
        engine.edit->getTransport().stop (false, false, true);
    return true;
}

bool ConsoleCommands::reportAiBridgeMissing (const ParsedCommand& command)
{
    return reportMissing (command, command.word == "mem.status" ? "Memory" : "AI", "AI sidecar bridge");
}

bool ConsoleCommands::logMemoryStatus (const ParsedCommand& command)
{
    if (bridge == nullptr)
        return reportAiBridgeMissing (command);

    // The reply may arrive after this object is gone, so the callback checks a weak reference
    // instead of using this. The command returns true once the query is sent, whatever the reply
    // turns out to be.
    juce::WeakReference<ConsoleCommands> self (this);
    bridge->fetchMemoryTelemetryAsync ([self] (const acestep::MemoryTelemetry& t)
    {
        if (self == nullptr)
            return;
        if (t.valid)
            self->log.info ("Memory", t.gpuName + ": " + juce::String (t.vramUsedGb, 2) + "/" + juce::String (t.vramTotalGb, 2)
                                          + " GB VRAM | Host RAM: " + juce::String (t.ramUsedGb, 1) + "/"
                                          + juce::String (t.ramTotalGb, 1) + " GB | Active: " + t.activeCheckpoint + " ("
                                          + t.offloadPolicy + ")");
        else
            self->log.log (ActivityLog::Warn, "Memory", "RAM-Offload Manager not reachable on http://127.0.0.1:8001/memory_status");
    });
    return true;
}

bool ConsoleCommands::refuseWhileAiBusy()
{
    // The bridge must not be null here; both callers test it first.
    if (! bridge->isBusy())
        return false;
    log.log (ActivityLog::Warn, "AI", "Another AI generation is already running. Wait for it to finish or click STOP GENERATION.");
    return true;
}

bool ConsoleCommands::generateTextToMusic (const ParsedCommand& command)
{
    if (bridge == nullptr)
        return reportAiBridgeMissing (command);
    if (refuseWhileAiBusy())
        return false;

    auto* track = trackAtIndexToken (command.tokens[1], false);
    if (track == nullptr)
        return false;

    const auto& info = engine.getTrackInfo (track->itemID);
    acestep::GenerationRequest request;
    // The track index serves as the request ID, but the callbacks do not use it to find the track.
    // They carry the item ID, which still fits when tracks are added or removed meanwhile and the
    // index shifts.
    request.requestId = ConsoleCommandParser::integerArgument (command.tokens[1]).value_or (0);
    request.taskType = 0;
    request.prompt = engine.prefixPromptWithBpm (ConsoleCommandParser::textArgument (command.tokens[2]));
    request.bpm = engine.getBpm();
    request.loraPath = info.loraPath;
    request.loraScale = info.loraScale;
    // The node graph turns this request into the one that is sent. The true has the delivered
    // request and its seed stored on the track for ai.reroll.
    submitTrackJob (engine.nodeGraph.buildGenerationRequest (request), track->itemID, true);
    return true;
}

bool ConsoleCommands::rerollLastGeneration (const ParsedCommand& command)
{
    if (bridge == nullptr)
        return reportAiBridgeMissing (command);
    if (refuseWhileAiBusy())
        return false;

    // Only "same" in the third token keeps the seed, in upper or lower case. Any other word, or
    // none, sends -1.
    const bool keepSeed = command.tokenCount() >= 3 && command.tokens[2].equalsIgnoreCase ("same");
    auto* track = trackAtIndexToken (command.tokens[1], false);
    if (track == nullptr)
        return false;

    const auto& info = engine.getTrackInfo (track->itemID);
    if (! info.hasLastRequest)
    {
        const int index = ConsoleCommandParser::integerArgument (command.tokens[1]).value_or (0);
        log.log (ActivityLog::Warn, cli, "No previous AI generation on track " + juce::String (index) + " to re-roll.");
        return false;
    }
    // This is a copy, so changing the seed leaves the stored request as it was. The false below
    // keeps the result from replacing it: if the stored seed is 42 and a re-roll used 77, a later
    // "same" still sends 42.
    auto request = info.lastRequest;
    request.seed = keepSeed ? info.lastSeed : -1;
    submitTrackJob (request, track->itemID, false);
    return true;
}

bool ConsoleCommands::waitForAiGeneration (const ParsedCommand& command)
{
    if (bridge == nullptr)
        return reportAiBridgeMissing (command);
    // True means a script was running and is now held, so there is nothing more to report.
    if (scripts.holdScriptUntilWorkEnds())
        return true;

    // Typed in the console there is nothing to hold: the next typed line runs when it is typed.
    log.info ("AI", bridge->hasResultsToDeliver()
                        ? "An AI generation is running; ai.wait holds only the lines of a script."
                        : "No AI generation is running.");
    return true;
}

void ConsoleCommands::submitTrackJob (const acestep::GenerationRequest& request, DawEngine::EditItemID trackId, bool keepAsLast)
{
    juce::WeakReference<ConsoleCommands> self (this);
    bridge->submitJobAsync (
        request,
        [self, trackId] (int, float progress, const juce::String& text)
        {
            if (self != nullptr)
                self->showTrackAiProgress (trackId, progress, text);
        },
        [self, trackId, keepAsLast] (const acestep::GenerationResult& result)
        {
            if (self == nullptr)
                return;
            // The result is placed before the script is told, so its next lines find the audio
            // already imported. Failed results pass through here as well, and a waiting script is
            // released after them too.
            self->placeAiResult (result, trackId, keepAsLast);
            // A script waiting for this job goes on once the bridge has counted it delivered.
            self->scripts.backgroundWorkEnded();
        });
}

void ConsoleCommands::placeAiResult (const acestep::GenerationResult& result, DawEngine::EditItemID trackId, bool keepAsLast)
{
    // The progress display is reset first, ahead of the early returns, so a failed job does not
    // leave its last status on the track.
    showTrackAiProgress (trackId, 0.0f, {});
    if (! result.success || engine.edit == nullptr)
        return;

    // The track is looked up again by ID because it may have been deleted while the job ran;
    // holding a pointer from the start could leave it dangling. If it is gone, the result is
    // dropped.
    DawEngine::AudioTrack* track = nullptr;
    for (auto* candidate : audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true))
        if (candidate->itemID == trackId)
            track = candidate;
    if (track == nullptr)
        return;

    // This is reached only after a success on a track that still exists, so a failed job leaves
    // the earlier request available for a re-roll.
    if (keepAsLast)
    {
        auto& info = engine.getTrackInfo (trackId);
        info.hasLastRequest = true;
        info.lastRequest = result.request;
        info.lastSeed = result.seedUsed;
    }
    // Only a file in a folder the AI side owns may go; any other file the sidecar named is kept.
    engine.importFileToTrack (result.audioFile, *track, 0.0, DawEngine::ProjectSubfolder::aiGenerated,
                              result.removableAfterImport);
    projectChanged();
}

void ConsoleCommands::showTrackAiProgress (DawEngine::EditItemID trackId, float progress, const juce::String& status)
{
    if (onTrackAiProgress)
        onTrackAiProgress (trackId, progress, status);
}

bool ConsoleCommands::renderMaster (const ParsedCommand& command)
{
    // 24 applies when no depth is typed. A depth that is not a number refuses the command instead
    // of falling back to 24.
    int bitDepth = 24;
    if (command.tokenCount() >= 3)
    {
        const auto depth = wholeNumber (command.tokens[2]);
        if (! depth)
            return false;
        bitDepth = *depth;
    }

    // A Windows path names its file after the last backslash; the file always lands in Exports.
    const auto name = ConsoleCommandParser::textArgument (command.tokens[1]).fromLastOccurrenceOf ("\\", false, false);
    // "C:\Music\mix.wav" has become "mix.wav" by now and passes. "takes/mix.wav" still has its
    // slash and is refused, and a path ending in a backslash leaves an empty name, which is
    // refused too.
    if (! isPlainFileName (name))
    {
        log.error (cli, "render.master takes a file name inside the project's Exports folder, not: " + name);
        return false;
    }

    const auto exports = engine.getProjectSubfolder (DawEngine::ProjectSubfolder::exports);
    return engine.exportMasterToFile (exports.getChildFile (name).getFullPathName(), bitDepth);
}

bool ConsoleCommands::runNestedScript (const ParsedCommand& command)
{
    return scripts.runScript (fromWorkingFolder (ConsoleCommandParser::textArgument (command.tokens[1])));
}

juce::File ConsoleCommands::fromWorkingFolder (const juce::String& path)
{
    // getChildFile returns an absolute path unchanged and resolves a relative one: "nodes" typed
    // while the working folder is /work gives /work/nodes.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

DawEngine::AudioTrack* ConsoleCommands::trackAtIndexToken (const juce::String& token, bool reportOutOfRange)
{
    // A token that is not a number is logged by wholeNumber whatever the flag says;
    // reportOutOfRange governs only the message for an index without a track. Callers get null in
    // both cases and just return false.
    const auto index = wholeNumber (token);
    if (! index)
        return nullptr;

    if (engine.edit != nullptr)
    {
        const auto tracks = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true);
        // Indices start at 0: with three tracks, 0 to 2 are valid, while -1 and 3 fall through.
        // Having no edit open ends in the same place.
        if (juce::isPositiveAndBelow (*index, tracks.size()))
            return tracks[*index];
    }

    if (reportOutOfRange)
        log.error (cli, "Track index out of range.");
    return nullptr;
}

std::optional<int> ConsoleCommands::wholeNumber (const juce::String& token)
{
    // The parser only refuses; the error is logged here, so a handler that gets nothing back can
    // return false without a message of its own.
    const auto value = ConsoleCommandParser::integerArgument (token);
    if (! value)
        log.error (cli, ConsoleCommandParser::notAWholeNumberMessage (token));
    return value;
}

std::optional<double> ConsoleCommands::number (const juce::String& token)
{
    const auto value = ConsoleCommandParser::decimalArgument (token);
    if (! value)
        log.error (cli, ConsoleCommandParser::notANumberMessage (token));
    return value;
}

void ConsoleCommands::projectChanged()
{
    // The callback may be empty, for instance when no window is attached, and calling an empty
    // std::function would throw.
    if (onProjectChanged)
        onProjectChanged();
}
