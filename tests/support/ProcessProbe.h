#pragma once

#include <juce_core/juce_core.h>

// Whether a process the test started (or that one of its children started) has ended.
namespace tolvan::test
{
// Gone: no such process, or a zombie that an orphan's new parent has not reaped yet (in a container the
// first process may never reap).
inline bool processIsGone (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

// A killed process may take a moment to die; waits up to `timeoutMs` for it.
inline bool processBecomesGone (int pid, int timeoutMs = 10000)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! processIsGone (pid))
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}
} // namespace tolvan::test
