// The main window's side of the AI node-graph editor: what "Run Graph" opens, the busy state, custom
// node types and re-reading the graph after changes made elsewhere.
#include "app/MainComponent.h"

#include "base/ActivityLog.h"

void MainComponent::wireNodeGraphEditor()
{
    ModuleHooks hooks;
    // The graph may have changed while the editor was out of sight.
    hooks.beforeMove = [this] (bool intoWindow)
    {
        if (intoWindow)
            nodeGraphEditor.refreshFromEngineGraph();
    };
    hooks.onShownByTab = [this] { nodeGraphEditor.refreshFromEngineGraph(); };
    hooks.projectReplaced = [this] { nodeGraphEditor.refreshFromEngineGraph(); };
    hooks.setAiBusy = [this] (bool busy) { nodeGraphEditor.setAiBusy (busy); };
    hooks.hasSelection = [this] { return nodeGraphEditor.hasSelection(); };
    hooks.deleteSelection = [this] { nodeGraphEditor.deleteSelectedNodes(); };
    installModule (Module::nodeGraph, nodeGraphEditor, std::move (hooks));

    nodeGraphEditor.onRunGraph = [this] { runNodeGraph(); };
    nodeGraphEditor.onCloseRequested = [this] { closeModule (Module::nodeGraph); };
    nodeGraphEditor.onDetachRequested = [this] (juce::Point<int> p) { detachNodeGraph (p); };

    // A project opened or created from the console brings its own graph.
    auto previous = std::move (console.onProjectChanged);
    console.onProjectChanged = [this, previous]
    {
        if (previous)
            previous();
        nodeGraphEditor.refreshFromEngineGraph();
    };
    nodeGraphEditor.refreshFromEngineGraph();
}

void MainComponent::showNodeGraphEditor()
{
    nodeGraphEditor.refreshFromEngineGraph();
    if (nodeGraphWindow != nullptr)
        nodeGraphWindow->toFront (true);
    else
        openBottomPaneOn (nodeGraph);
}

void MainComponent::runNodeGraph()
{
    if (aiBusy())
    {
        tolvan::activity::warn ("AI", "Another AI generation is already running. Wait for it to finish or click STOP GENERATION.");
        return;
    }

    switch (dawEngine.nodeGraph.activePreset)
    {
        case NativeNodeGraph::orvexGenerate:
        {
            if (! showGenerateMidiDialog)
                return;
            // A selected MIDI clip is varied; otherwise the selected time range gets new notes.
            if (auto* clip = dynamic_cast<audio_engine::MidiClip*> (dawEngine.findClipById (timeline.selectedClipId)))
                showGenerateMidiDialog (nullptr, { 0.0, 0.0 }, clip);
            else
                showGenerateMidiDialog (nullptr, timeline.getSelectionTimeRange(), nullptr);
            return;
        }

        case NativeNodeGraph::samAudioSeparate:
            if (auto* clip = selectedWaveClip())
            {
                if (showSamAudioDialog)
                    showSamAudioDialog (clip->getTrack(), clip);
            }
            else
            {
                tolvan::activity::warn ("SAM-Audio", "Select an audio clip on the timeline first, or right-click an audio clip -> SAM Audio...");
            }
            return;

        default:
        {
            if (! showGenerateAudioDialog)
                return;
            const auto tracks = timeline.getAudioTracks();
            showGenerateAudioDialog (tracks.isEmpty() ? nullptr : tracks[juce::jlimit (0, tracks.size() - 1, timeline.selectedTrackIndex)]);
            return;
        }
    }
}
