// The AI bridge's readers of sidecar replies. Each input is fed to every reader as the whole reply
// text; truncated, deeply nested and wrongly typed JSON must neither crash nor read as success
// without its content, and every failure must come with its text.
#include "ai/SidecarReplies.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cmath>
#include <cstdlib>

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = tolvan::fuzz::textOf (data, size);

    const auto release = acestep::readReleaseReply (text, 200);
    require (release.taskId.isNotEmpty() != release.rejection.isNotEmpty());
    require (release.taskId.isEmpty() || release.taskId == release.taskId.trim());

    if (const auto entry = acestep::readQueryReply (text))
    {
        require (entry->status >= 0 && entry->status <= 2);
        require (acestep::inferenceFailureText (*entry).startsWith ("ACE-Step inference failed"));
        acestep::resultFileText (entry->result);
    }
    acestep::resultFileText (text);

    const auto graph = acestep::readGraphReply (text);
    require (graph.success == graph.message.isEmpty());

    if (const auto progress = acestep::readJobProgress (text))
        require (std::isfinite (progress->progress));

    const auto memory = acestep::readMemoryTelemetry (text);
    for (const double figure : { memory.vramUsedGb, memory.vramTotalGb, memory.ramUsedGb, memory.ramTotalGb })
        require (std::isfinite (figure));
    require (memory.valid || memory.gpuName.isEmpty());
    return 0;
}
