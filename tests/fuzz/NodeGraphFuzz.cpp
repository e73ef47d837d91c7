// The node-graph document as the side-car stores it: read, written back, read again and turned into
// the prompt the sidecar is sent.
#include "ai/NativeNodeGraph.h"
#include "base/BoundedJson.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Through the same bounded reader the side-car is read with, so whatever this finds, the program
    // would meet too.
    juce::String error;
    const auto parsed = tolvan::parseBoundedJson (tolvan::fuzz::textOf (data, size), error);
    if (parsed.isVoid())
        return 0;

    NativeNodeGraph graph;
    graph.loadFromVar (parsed);
    NativeNodeGraph reloaded;
    reloaded.loadFromVar (graph.toVar());
    reloaded.toApiPrompt ({});
    reloaded.buildGenerationRequest ({});
    return 0;
}
