#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// One line of the activity log.
struct LogEntry
{
    juce::String timeText; // local wall-clock time of logging, "%H:%M:%S"
    int level = 0;         // ActivityLog::Level
    juce::String category; // the writer's area, e.g. "Engine", "AI", "CLI"
    juce::String message;  // free text, may span lines
};

// The program's one in-memory log. Any thread may write; listeners are always called on the message
// thread, one posted message per entry. The most recent 2000 entries are kept. Each entry can also be
// written as one line to an output (the workstation's standard output), so a log file made by
// redirecting it holds what the console showed.
class ActivityLog
{
public:
    enum Level
    {
        Info = 0,
        Warn = 1,
        Error = 2
    };

    using Callback = std::function<void (const LogEntry&)>;

    static constexpr size_t maxEntries = 2000;

    ActivityLog() = default;

    // The process-wide log, created on first use and destroyed at exit.
    static ActivityLog& getInstance();

    void log (int level, const juce::String& category, const juce::String& message);
    void info (const juce::String& category, const juce::String& message) { log (Info, category, message); }
    void warn (const juce::String& category, const juce::String& message) { log (Warn, category, message); }
    void error (const juce::String& category, const juce::String& message) { log (Error, category, message); }

    // Ids start at 1 and are never reused; 0 means "no listener".
    int64_t addListener (Callback callback);
    void removeListener (int64_t id);

    std::vector<LogEntry> getEntries() const;

    // How many entries were ever logged; with getEntriesSince, what one operation logged (for instance
    // the reason of a failure a window must show).
    uint64_t getTotalLogged() const;
    std::vector<LogEntry> getEntriesSince (uint64_t totalLoggedBefore) const;

    // Drops the kept entries; listeners and deliveries already posted are untouched.
    void clear();

    // Writes every entry logged from now on to the open file descriptor (-1: nowhere, the default) as
    // one line of formatOutputLine, in a single write, so each line is out before log() returns.
    // The descriptor stays the caller's.
    void echoTo (int fileDescriptor) { echoDescriptor.store (fileDescriptor); }

    // "12:34:56 [WARN] [Import] message": time, level tag, category and the message as written.
    static juce::String formatLine (const LogEntry& entry);
    // formatLine on one line: each line break of the message becomes " | ".
    static juce::String formatOutputLine (const LogEntry& entry);

private:
    struct Listener
    {
        int64_t id = 0;
        Callback callback;
    };

    void deliver (const std::vector<Listener>& recipients, const LogEntry& entry) const;
    void echo (const LogEntry& entry) const;
    bool isListening (int64_t id) const;

    juce::CriticalSection lock;
    std::deque<LogEntry> entries;
    std::vector<Listener> listeners;
    int64_t nextListenerId = 0;
    uint64_t totalLogged = 0;
    std::atomic<int> echoDescriptor { -1 };

    JUCE_DECLARE_NON_COPYABLE (ActivityLog)
};

// One call per level on the process-wide log, for writers that have no log of their own to hand.
namespace tolvan::activity
{
inline void info (const juce::String& category, const juce::String& message) { ActivityLog::getInstance().info (category, message); }
inline void warn (const juce::String& category, const juce::String& message) { ActivityLog::getInstance().warn (category, message); }
inline void error (const juce::String& category, const juce::String& message) { ActivityLog::getInstance().error (category, message); }
} // namespace tolvan::activity
