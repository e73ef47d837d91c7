/*
 * Checks a log that keeps recent entries in memory, passes each one to listeners on the message
 * thread and can echo it as a line to a file descriptor. Keeping and echoing happen on the calling
 * thread before the log call returns, while listeners hear of an entry only when the message loop
 * runs. Tests can therefore read getEntries at once, but must pump the loop before they look at
 * what the fixture received. The echo tests use a pipe to see what was written, to stall the
 * writer or to take its reader away.
 */
#include "base/ActivityLog.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A fresh log per test, with one recording listener; pending deliveries are drained before the log dies.
class ActivityLogTest : public tolvan::test::MessageLoopTest
{
protected:
    // A destructor's body runs before the members are destroyed, so late callbacks still find the
    // log and the vector they write to.
    ~ActivityLogTest() override { pump (20); }

    int64_t addRecorder()
    {
        return log.addListener ([this] (const LogEntry& e)
        {
            received.push_back (e);
            // Once false it stays false, so a single delivery on another thread is enough to fail
            // the check.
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
    // One entry more than the log holds, so exactly the oldest, "0", has to go.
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
    // A level outside the named ones and empty texts are kept as they are. The echo, in contrast,
    // prints level 7 as INFO.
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
    // The entry is kept by now, but its delivery still waits, because this thread hasn't run the
    // message loop yet.
    worker.join();

    // Let the wall clock move past the logging second before the delivery runs.
    const auto loggedAt = log.getEntries().at (0).timeText;
    // Waits up to a second. A log that took the time on delivery instead of on logging would then
    // show a different text.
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
    // An empty callback gets an ID like any other. Number 3 is still registered when the entry
    // below is delivered, so the log has to cope with it.
    EXPECT_EQ (log.addListener ({}), 2);
    log.removeListener (2);
    // Removing an ID twice does nothing, and 2 isn't handed out again.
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
    // This listener is the witness: once it has been called, the entry's delivery has run, so the
    // silence of the removed one isn't just a delay.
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

    // The three deliveries are still queued here, so they can't depend on the list of kept
    // entries.
    log.clear();
    EXPECT_TRUE (log.getEntries().empty());

    ASSERT_TRUE (runUntil ([this] { return received.size() == 3; }));
    EXPECT_EQ (receivedMessages(), juce::StringArray ("0", "1", "2"));

    // Listener records survive a clear.
    log.info ("Test", "after clear");
    ASSERT_TRUE (runUntil ([this] { return received.size() == 4; }));
    // The next ID follows on from the first, so clearing doesn't restart the numbering either.
    EXPECT_EQ (log.addListener ({}), id + 1);
}

TEST_F (ActivityLogTest, ListenerThatLogsFromItsCallbackDoesNotDeadlock)
{
    log.addListener ([this] (const LogEntry& e)
    {
        received.push_back (e);
        // Only the outer entry logs again; without this test each delivery would cause another one
        // without end. The nested call would hang if the log held a plain lock while calling its
        // listeners.
        if (e.message == "outer")
        {
            log.info ("Test", "nested");
            // The nested entry is kept at once but delivered by a later message.
            EXPECT_EQ (log.getEntries().size(), 2u);
            // Still 1, because the nested entry isn't delivered from inside this callback.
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
    // 1600 entries in all, which stays below the limit of 2000, so none may be dropped.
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

    // Entries of different threads may mix in any way; only the order within a category is fixed.
    // Starting from -1, each number must be one above the last, so a gap, a repeat or a swap
    // fails: after 4 in T1 comes 5.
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

namespace
{
// A pipe the log echoes into; the test reads what arrived without waiting.
class EchoPipe
{
public:
    EchoPipe()
    {
        // ends[0] is for reading, ends[1] for writing. Only the read end is made non-blocking; the
        // write end still blocks, which the stall test needs.
        ready = ::pipe (ends) == 0;
        if (ready)
            ::fcntl (ends[0], F_SETFL, O_NONBLOCK);
    }

    ~EchoPipe()
    {
        // Sets the read end to -1, so a test that has already closed it causes no second close.
        closeReadEnd();
        if (ends[1] >= 0)
            ::close (ends[1]);
    }

    bool isReady() const { return ready; }
    // The pipe still owns this descriptor. The log outlives the pipe in these tests, so each one
    // calls echoTo (-1) before it ends.
    int writeEnd() const { return ends[1]; }

    // Everything written so far, without blocking.
    std::string readAvailable()
    {
        std::string text;
        char buffer[4096];
        // Ends when read returns -1 on an empty pipe or 0 once the write end is closed, so nothing
        // written gives an empty string.
        for (ssize_t n; (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) n);
        return text;
    }

    // Fills the pipe to the brim, so the next write to it blocks until readAvailable makes room.
    void fill()
    {
        // The write end is made non-blocking for the filling only, since otherwise the last write
        // would hang here. The old flags are put back, so the log's own write does block.
        const int flags = ::fcntl (ends[1], F_GETFL);
        ::fcntl (ends[1], F_SETFL, flags | O_NONBLOCK);
        const std::string block (4096, 'x');
        while (::write (ends[1], block.data(), block.size()) > 0 || errno == EINTR) {}
        // A whole block can be refused while a smaller gap is left, so single bytes fill the rest.
        // An interrupted write is tried again, as it doesn't mean that the pipe is full.
        const std::string byte (1, 'x');
        while (::write (ends[1], byte.data(), 1) > 0 || errno == EINTR) {}
        ::fcntl (ends[1], F_SETFL, flags);
    }

    void closeReadEnd()
    {
        if (ends[0] >= 0)
            ::close (ends[0]);
        ends[0] = -1;
    }

private:
    int ends[2] { -1, -1 };
    bool ready = false;
};

TEST_F (ActivityLogTest, EachEntryIsEchoedAsOneLineBeforeLogReturns)
{
    EchoPipe output;
    ASSERT_TRUE (output.isReady());
    // If this entry were echoed late, it would turn up in front of the first row's line.
    log.info ("Before", "not echoed: no output yet");
    log.echoTo (output.writeEnd());

    // The expected tails show the format: each kind of line break becomes " | ", with CR LF
    // counted as one, and level names fill four characters, hence "ERR ".
    const struct
    {
        int level;
        const char* category;
        const char* message;
        const char* expectedTail;
    } table[] = {
        { ActivityLog::Info, "Engine", "Tolvan started", " [INFO] [Engine] Tolvan started\n" },
        { ActivityLog::Warn, "Import", "two\nlines", " [WARN] [Import] two | lines\n" },
        { ActivityLog::Error, "Render", "crlf\r\nand\rcr", " [ERR ] [Render] crlf | and | cr\n" },
        { 7, "", "", " [INFO] [] \n" },
    };
    for (const auto& row : table)
    {
        log.log (row.level, row.category, row.message);
        // Read at once, without closing the output: nothing may wait in a buffer.
        const auto line = output.readAvailable();
        EXPECT_EQ (line, (log.getEntries().back().timeText + row.expectedTail).toStdString()) << row.message;
    }

    log.echoTo (-1);
    log.info ("After", "not echoed any more");
    EXPECT_EQ (output.readAvailable(), "");
}

TEST_F (ActivityLogTest, AStalledOutputHoldsUpOnlyTheThreadThatWritesToIt)
{
    EchoPipe output;
    ASSERT_TRUE (output.isReady());
    output.fill();
    log.echoTo (output.writeEnd());

    std::atomic<bool> stalledWriterDone { false };
    // Logs on its own thread, because the call can't return until the pipe is read.
    std::thread stalledWriter ([&] { log.info ("Worker", "waits for the output"); stalledWriterDone = true; });

    // Meanwhile the log stays open to readers and writers, and the stalled entry is already kept. Only
    // the other thread touches the log: with its lock held by the stalled writer it would block too.
    std::atomic<bool> readerDone { false }, stalledEntryKept { false };
    std::thread reader ([&]
    {
        // First waits for the stalled entry to show up, then adds a listener, so both reading and
        // changing the log are tried during the stall. The time limit ends the loop if the entry
        // never appears.
        for (const auto until = juce::Time::getMillisecondCounter() + 20000; ! stalledEntryKept && juce::Time::getMillisecondCounter() < until;)
        {
            const auto entries = log.getEntries();
            stalledEntryKept = ! entries.empty() && entries.back().message == "waits for the output";
        }
        log.addListener ({});
        readerDone = true;
    });
    // This thread only watches the flags. If the log's lock were held, it could still give up
    // after 20 s and go on to drain the pipe, and the test would fail instead of hanging.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! readerDone.load() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    EXPECT_TRUE (readerDone.load()) << "the log's lock was held while the line was written";
    EXPECT_TRUE (stalledEntryKept.load());
    // Shows that the writer really was stuck all this time; otherwise the checks above would prove
    // nothing.
    EXPECT_FALSE (stalledWriterDone.load()) << "the output was not full";

    // Draining the output lets the stalled writer finish.
    while (! stalledWriterDone.load() && juce::Time::getMillisecondCounter() < deadline + 20000)
    {
        output.readAvailable();
        juce::Thread::sleep (5);
    }
    EXPECT_TRUE (stalledWriterDone.load());
    // Both threads use local variables by reference, so they must end before the test returns.
    stalledWriter.join();
    reader.join();
    log.echoTo (-1);
}

TEST_F (ActivityLogTest, AnOutputWhoseReaderHasGoneEndsNothing)
{
    EchoPipe output;
    ASSERT_TRUE (output.isReady());
    output.closeReadEnd();
    log.echoTo (output.writeEnd());

    // Without care the first line would raise SIGPIPE and end the process.
    log.info ("Engine", "nobody reads this");
    // A second line shows that the log keeps working after a failed write.
    log.info ("Engine", "nor this");
    log.echoTo (-1);

    EXPECT_EQ (log.getEntries().size(), 2u);
    // Blocking the signal during the write isn't enough: it would stay pending and strike once
    // unblocked, so it must be gone as well.
    sigset_t pending;
    sigpending (&pending);
    EXPECT_FALSE (sigismember (&pending, SIGPIPE)) << "a SIGPIPE was left pending";
}
} // namespace
