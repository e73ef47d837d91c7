#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <new>
#include <sys/mman.h>

namespace
{
// JUCE writes "!! killing thread by force !!" through its logger when a thread did not stop within the
// time it was given; a thread killed that way can leave a lock held, so the test during which it
// happens fails. The flag lives in memory shared with processes the test forks, so a kill in a forked
// child counts too. Every other message is printed as JUCE prints it without a logger.
class ForcedThreadKillWatch final : public juce::Logger
{
public:
    ForcedThreadKillWatch()
    {
        auto* shared = ::mmap (nullptr, sizeof (std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        killed = shared != MAP_FAILED ? new (shared) std::atomic<bool> (false) : &ownKilled;
    }

    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.contains ("killing thread by force"))
            *killed = true;
    }

    bool takeKilled() { return killed->exchange (false); }

private:
    std::atomic<bool> ownKilled { false };
    std::atomic<bool>* killed = &ownKilled;
};

class ForcedThreadKillListener final : public ::testing::EmptyTestEventListener
{
public:
    explicit ForcedThreadKillListener (ForcedThreadKillWatch& w) : watch (w) {}

    void OnTestStart (const ::testing::TestInfo&) override { watch.takeKilled(); }

    // Runs after the fixture is gone, so a thread its destructor stops is judged too.
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        if (watch.takeKilled())
            ADD_FAILURE() << "JUCE killed a thread by force during this test: some thread did not stop in time";
    }

private:
    ForcedThreadKillWatch& watch;
};
} // namespace

// Every test binary's main: the main thread becomes JUCE's message thread for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::MessageManager::getInstance();

    ForcedThreadKillWatch watch;
    juce::Logger::setCurrentLogger (&watch);
    ::testing::UnitTest::GetInstance()->listeners().Append (new ForcedThreadKillListener (watch));

    const auto result = RUN_ALL_TESTS();

    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
