// The node-graph document as the side-car stores it: read, written back, read again and turned into
// the prompt the sidecar is sent.
#include "ai/NativeNodeGraph.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var parsed;
    if (juce::JSON::parse (tolvan::fuzz::textOf (data, size), parsed).failed())
        return 0;

    NativeNodeGraph graph;
    graph.loadFromVar (parsed);
    NativeNodeGraph reloaded;
    reloaded.loadFromVar (graph.toVar());
    reloaded.toApiPrompt ({});
    reloaded.buildGenerationRequest ({});
    return 0;
}
