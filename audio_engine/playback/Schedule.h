#pragma once

#include <vector>

namespace audio_engine
{
// Orders graph nodes so every source runs before what reads it. Node indexes are their tie order
// (Edit::getAllTracks order). An edge that would close a cycle is cut: sends first, then MIDI
// dependencies, then output-to-track routes; folder membership is never cut.
struct Schedule
{
    enum class EdgeKind { folderChild = 0, outputRoute = 1, midiDependency = 2, auxSend = 3 };

    struct Edge
    {
        int from, to;
        EdgeKind kind;
    };

    std::vector<int> order;      // node indexes in processing order
    std::vector<Edge> kept, cut;

    static Schedule build (int numNodes, std::vector<Edge> edges);
};
} // namespace audio_engine
