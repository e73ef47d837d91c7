/*
 * Turns a node graph into a processing order in two passes: edges are admitted strongest kind
 * first, cutting those that would close a loop, then a topological sort runs over the admitted
 * ones. Both passes use the same adjacency lists, so a cut edge has no influence on the order.
 */
#include "Schedule.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace audio_engine
{
namespace
{
// Depth-first search with an explicit stack; a node may be stacked twice, but seen lets it be
// expanded once.
bool reaches (const std::vector<std::vector<int>>& adjacency, int from, int to)
{
    std::vector<char> seen (adjacency.size(), 0);
    std::vector<int> stack { from };
    while (! stack.empty())
    {
        auto n = stack.back();
        stack.pop_back();
        if (n == to)
            return true;
        if (seen[(size_t) n])
            continue;
        seen[(size_t) n] = 1;
        for (auto next : adjacency[(size_t) n])
            stack.push_back (next);
    }
    return false;
}
} // namespace

Schedule Schedule::build (int numNodes, std::vector<Edge> edges)
{
    Schedule result;
    std::vector<std::vector<int>> adjacency ((size_t) numNodes);

    // Strongest connections first, so the weaker ones are the ones found closing a cycle.
    std::stable_sort (edges.begin(), edges.end(), [] (const Edge& a, const Edge& b) { return (int) a.kind < (int) b.kind; });

    for (auto& e : edges)
    {
        if (e.from == e.to || e.from < 0 || e.to < 0 || e.from >= numNodes || e.to >= numNodes)
        {
            if (e.from == e.to && e.kind != EdgeKind::folderChild)
                result.cut.push_back (e);
            continue;
        }
        // When e.to already leads to e.from, this edge would close a loop: with a route 0 to 1
        // kept, a send 1 to 0 is cut.
        if (e.kind != EdgeKind::folderChild && reaches (adjacency, e.to, e.from))
        {
            result.cut.push_back (e);
            continue;
        }
        adjacency[(size_t) e.from].push_back (e.to);
        result.kept.push_back (e);
    }

    // A duplicate edge is counted twice here and released twice below, so the counts still reach
    // zero.
    std::vector<int> inDegree ((size_t) numNodes, 0);
    for (auto& list : adjacency)
        for (auto to : list)
            ++inDegree[(size_t) to];

    // The smallest ready index goes first: three nodes with the single edge 2 to 0 come out as 1,
    // 2, 0.
    std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
    for (int i = 0; i < numNodes; ++i)
        if (inDegree[(size_t) i] == 0)
            ready.push (i);

    while (! ready.empty())
    {
        auto n = ready.top();
        ready.pop();
        result.order.push_back (n);
        for (auto to : adjacency[(size_t) n])
            if (--inDegree[(size_t) to] == 0)
                ready.push (to);
    }

    return result;
}
} // namespace audio_engine
