#include "base/ActivityLog.h"

#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include <algorithm>

ActivityLog& ActivityLog::getInstance()
{
    static ActivityLog instance;
    return instance;
}

void ActivityLog::log (int level, const juce::String& category, const juce::String& message)
{
    LogEntry entry { juce::Time::getCurrentTime().formatted ("%H:%M:%S"), level, category, message };
    std::vector<Listener> recipients;

    {
        const juce::ScopedLock scope (lock);
        entries.push_back (entry);
        ++totalLogged;

        if (entries.size() > maxEntries)
            entries.pop_front();

        recipients = listeners;
    }

    // Outside the lock: a slow or stalled output holds up only this writer, never the other threads.
    echo (entry);

    // The log outlives the message loop (process-wide instance), so capturing `this` is safe; posted
    // deliveries that never run are discarded by JUCE at shutdown.
    juce::MessageManager::callAsync ([this, recipients = std::move (recipients), entry = std::move (entry)]
                                     { deliver (recipients, entry); });
}

void ActivityLog::echo (const LogEntry& entry) const
{
    const int descriptor = echoDescriptor.load();
    if (descriptor < 0)
        return;

    // One write per line: lines of several threads never interleave, and nothing waits in a buffer.
    const auto line = (formatOutputLine (entry) + "\n").toStdString();
    tolvan::platform::writeWholly (descriptor, line.data(), line.size());
}

namespace
{
juce::String levelTag (int level)
{
    switch (level)
    {
        case ActivityLog::Error: return "[ERR ]";
        case ActivityLog::Warn:  return "[WARN]";
        default:                 return "[INFO]";
    }
}
} // namespace

juce::String ActivityLog::formatLine (const LogEntry& entry)
{
    return entry.timeText + " " + levelTag (entry.level) + " [" + entry.category + "] " + entry.message;
}

juce::String ActivityLog::formatOutputLine (const LogEntry& entry)
{
    auto oneLine = entry;
    oneLine.message = juce::StringArray::fromLines (entry.message).joinIntoString (" | ");
    return formatLine (oneLine);
}

void ActivityLog::deliver (const std::vector<Listener>& recipients, const LogEntry& entry) const
{
    for (const auto& recipient : recipients)
    {
        // A listener removed after this entry was logged is not called any more: its owner may be gone.
        if (recipient.callback && isListening (recipient.id))
            recipient.callback (entry);
    }
}

bool ActivityLog::isListening (int64_t id) const
{
    const juce::ScopedLock scope (lock);
    return std::any_of (listeners.begin(), listeners.end(), [id] (const Listener& l) { return l.id == id; });
}

int64_t ActivityLog::addListener (Callback callback)
{
    const juce::ScopedLock scope (lock);
    listeners.push_back ({ ++nextListenerId, std::move (callback) });
    return nextListenerId;
}

void ActivityLog::removeListener (int64_t id)
{
    const juce::ScopedLock scope (lock);
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [id] (const Listener& l) { return l.id == id; }),
                     listeners.end());
}

std::vector<LogEntry> ActivityLog::getEntries() const
{
    const juce::ScopedLock scope (lock);
    return { entries.begin(), entries.end() };
}

void ActivityLog::clear()
{
    const juce::ScopedLock scope (lock);
    entries.clear();
}

uint64_t ActivityLog::getTotalLogged() const
{
    const juce::ScopedLock scope (lock);
    return totalLogged;
}

std::vector<LogEntry> ActivityLog::getEntriesSince (uint64_t totalLoggedBefore) const
{
    const juce::ScopedLock scope (lock);
    const auto added = (size_t) juce::jmin<uint64_t> (totalLogged - juce::jmin (totalLogged, totalLoggedBefore), entries.size());
    return { entries.end() - (std::ptrdiff_t) added, entries.end() };
}
