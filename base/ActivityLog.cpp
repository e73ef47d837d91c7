#include "base/ActivityLog.h"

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

    // The log outlives the message loop (process-wide instance), so capturing `this` is safe; posted
    // deliveries that never run are discarded by JUCE at shutdown.
    juce::MessageManager::callAsync ([this, recipients = std::move (recipients), entry = std::move (entry)]
                                     { deliver (recipients, entry); });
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
