// Run only by its own ctest entry, which expects the test to fail with the watch's message: a thread
// that outlives its stop time is killed by JUCE, and the test during which that happens must fail.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
class SlowToStop final : public juce::Thread
{
public:
    SlowToStop() : juce::Thread ("SlowToStop") {}

    void run() override
    {
        started.signal();
        juce::Thread::sleep (5000); // ignores the request to exit
    }

    juce::WaitableEvent started;
};
} // namespace

TEST (ForcedThreadKillWatch, DISABLED_ATestDuringWhichAThreadIsKilledByForceFails)
{
    SlowToStop thread;
    thread.startThread();
    ASSERT_TRUE (thread.started.wait (5000));
    thread.stopThread (50);
}
