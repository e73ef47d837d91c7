// Workflow files as the node-graph editor imports them: parsed with the nesting bound, imported into a
// graph that holds a preset, then written out in every form. A rejected file must leave the graph exactly
// as it was and say why; an accepted one must hold nodes and keep the graph's preset.
#include "base/BoundedJson.h"
#include "ai/NativeNodeGraph.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String parseError;
    const auto parsed = tolvan::parseBoundedJson (tolvan::fuzz::textOf (data, size), parseError);

    NativeNodeGraph graph;
    graph.buildOrvexGeneratePreset();
    const auto before = juce::JSON::toString (graph.toVar());

    juce::String whyRejected;
    if (! graph.importWorkflowJson (parsed, &whyRejected))
    {
        if (whyRejected.isEmpty() || juce::JSON::toString (graph.toVar()) != before)
            std::abort();
        return 0;
    }

    if (graph.nodes.empty() || graph.activePreset != NativeNodeGraph::orvexGenerate)
        std::abort();

    // The export carries every node whose class type is not empty, and such a node reads back.
    const bool exportable = std::any_of (graph.nodes.begin(), graph.nodes.end(),
                                         [] (const NativeNodeGraph::Node& node) { return node.classType.isNotEmpty(); });
    NativeNodeGraph reimported;
    if (reimported.importWorkflowJson (juce::JSON::parse (juce::JSON::toString (graph.exportApiJson()))) != exportable)
        std::abort();

    NativeNodeGraph reloaded;
    reloaded.loadFromVar (graph.toVar());
    reloaded.toApiPrompt ({});
    reloaded.buildGenerationRequest ({});
    return 0;
}
