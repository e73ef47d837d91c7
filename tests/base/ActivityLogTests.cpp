#include "base/ActivityLog.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <map>
#include <regex>
#include <thread>

namespace
{
// A fresh log per test, with one recording listener; pending deliveries are drained before the log dies.
class ActivityLogTest : public tolvan::test::MessageLoopTest
{
protected:
    ~ActivityLogTest() override { pump (20); }

    int64_t addRecorder()
    {
        return log.addListener ([this] (const LogEntry& e)
        {
            received.push_back (e);
            allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
    }

    juce::StringArray receivedMessages() const
    {
        juce::StringArray messages;
        for (const auto& e : received)
            messages.add (e.message);
        return messages;
    }

    static juce::StringArray messagesOf (const std::vector<LogEntry>& entries)
    {
        juce::StringArray messages;
        for (const auto& e : entries)
            messages.add (e.message);
        return messages;
    }

    ActivityLog log;
    std::vector<LogEntry> received;
    bool allOnMessageThread = true;
};

TEST_F (ActivityLogTest, KeepsTheMostRecent2000Entries)
{
    for (int i = 0; i < 2001; ++i)
        log.info ("Test", juce::String (i));

    const auto entries = log.getEntries();
    ASSERT_EQ (entries.size(), 2000u);
    EXPECT_EQ (entries.front().message, "1");
    EXPECT_EQ (entries.back().message, "2000");
}

TEST_F (ActivityLogTest, StoresLevelCategoryAndMessageUnchanged)
{
    log.info ("Engine", "started");
    log.log (ActivityLog::Warn, "Import", "two\nlines");
    log.error ("Render", "failed");
    log.log (7, "", "");

    const auto entries = log.getEntries();
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].level, ActivityLog::Info);
    EXPECT_EQ (entries[1].level, ActivityLog::Warn);
    EXPECT_EQ (entries[1].category, "Import");
    EXPECT_EQ (entries[1].message, "two\nlines");
    EXPECT_EQ (entries[2].level, ActivityLog::Error);
    EXPECT_EQ (entries[3].level, 7);

    for (const auto& e : entries)
        EXPECT_TRUE (std::regex_match (e.timeText.toStdString(), std::regex ("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << e.timeText;
}

TEST_F (ActivityLogTest, WorkerEntryReachesListenerOnMessageThreadWithItsLoggingTime)
{
    addRecorder();

    std::thread worker ([this] { log.info ("AI", "from worker"); });
    worker.join();

    // Let the wall clock move past the logging second before the delivery runs.
    const auto loggedAt = log.getEntries().at (0).timeText;
    while (juce::Time::getCurrentTime().formatted ("%H:%M:%S") == loggedAt)
        juce::Thread::sleep (20);

    ASSERT_TRUE (runUntil ([this] { return ! received.empty(); }));
    EXPECT_TRUE (allOnMessageThread);
    EXPECT_EQ (received[0].message, "from worker");
    EXPECT_EQ (received[0].timeText, loggedAt);
}

TEST_F (ActivityLogTest, ListenerIdsStartAtOneAndAreNeverReused)
{
    EXPECT_EQ (addRecorder(), 1);
    EXPECT_EQ (log.addListener ({}), 2);
    log.removeListener (2);
    log.removeListener (2);
    EXPECT_EQ (log.addListener ({}), 3);

    // An id never handed out changes nothing: the recorder still hears.
    log.removeListener (99);
    log.removeListener (0);
    log.info ("Test", "still heard");
    ASSERT_TRUE (runUntil ([this] { return received.size() == 1; }));
}

TEST_F (ActivityLogTest, ListenerAddedAfterAnEntryDoesNotGetIt)
{
    log.info ("Test", "before");
    addRecorder();
    log.info ("Test", "after");

    pump();
    EXPECT_EQ (receivedMessages(), juce::StringArray ("after"));
}

TEST_F (ActivityLogTest, ListenerRemovedRightAfterLoggingIsNotCalled)
{
    const auto removed = addRecorder();
    int stayingCalls = 0;
    log.addListener ([&stayingCalls] (const LogEntry&) { ++stayingCalls; });

    log.info ("Test", "posted before removal");
    log.removeListener (removed);

    ASSERT_TRUE (runUntil ([&] { return stayingCalls == 1; }));
    pump (20);
    EXPECT_TRUE (received.empty());
}

TEST_F (ActivityLogTest, ClearEmptiesAtOnceWhileQueuedDeliveriesStillArrive)
{
    const auto id = addRecorder();
    for (int i = 0; i < 3; ++i)
        log.info ("Test", juce::String (i));

    log.clear();
    EXPECT_TRUE (log.getEntries().empty());

    ASSERT_TRUE (runUntil ([this] { return received.size() == 3; }));
    EXPECT_EQ (receivedMessages(), juce::StringArray ("0", "1", "2"));

    // Listener records survive a clear.
    log.info ("Test", "after clear");
    ASSERT_TRUE (runUntil ([this] { return received.size() == 4; }));
    EXPECT_EQ (log.addListener ({}), id + 1);
}

TEST_F (ActivityLogTest, ListenerThatLogsFromItsCallbackDoesNotDeadlock)
{
    log.addListener ([this] (const LogEntry& e)
    {
        received.push_back (e);
        if (e.message == "outer")
        {
            log.info ("Test", "nested");
            // The nested entry is kept at once but delivered by a later message.
            EXPECT_EQ (log.getEntries().size(), 2u);
            EXPECT_EQ (received.size(), 1u);
        }
    });

    log.info ("Test", "outer");
    ASSERT_TRUE (runUntil ([this] { return received.size() == 2; }));
    EXPECT_EQ (receivedMessages(), juce::StringArray ("outer", "nested"));
}

TEST_F (ActivityLogTest, ManyWritersLoseNothingAndKeepEachThreadsOrder)
{
    addRecorder();
    constexpr int threads = 4, perThread = 400;

    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([this, t] {
            for (int i = 0; i < perThread; ++i)
                log.info ("T" + juce::String (t), juce::String (i));
        });
    for (auto& w : writers)
        w.join();

    EXPECT_EQ (log.getEntries().size(), size_t (threads * perThread));
    ASSERT_TRUE (runUntil ([this] { return received.size() == size_t (threads * perThread); }));

    std::map<juce::String, int> lastSeen;
    for (const auto& e : received)
    {
        const auto previous = lastSeen.count (e.category) ? lastSeen[e.category] : -1;
        EXPECT_EQ (e.message.getIntValue(), previous + 1) << e.category;
        lastSeen[e.category] = e.message.getIntValue();
    }
    EXPECT_TRUE (allOnMessageThread);
}

TEST (ActivityLogInstance, IsOneProcessWideObject)
{
    EXPECT_EQ (&ActivityLog::getInstance(), &ActivityLog::getInstance());
}
} // namespace
