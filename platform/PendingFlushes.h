#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// Files put in place without waiting for the disk (SafeFileWrite::commitUnflushed), and the one flush
// that makes them durable later. Writing many files and flushing them together costs the disk one
// wait instead of one per file, and lets the kernel write them out meanwhile. Whatever names such a
// file in a document of its own must flush it first.
namespace tolvan
{
class PendingFlushes
{
public:
    PendingFlushes() = default;
    // What is still pending is flushed (quitting, a project closed): nothing is left to chance.
    ~PendingFlushes();

    struct Failure
    {
        juce::File file;
        juce::String reason;
    };

    // A file just put in place, `expectedSize` bytes long.
    void add (const juce::File& file, juce::int64 expectedSize);

    // Flushes every pending file and the folders naming them: writeback of all is started first, then
    // each is waited for and its size checked. Returns the files that did not reach the disk, with the
    // reason; such a file stays failed and is returned by every later call (a second flush could
    // report success for data the disk already lost). Whoever names it decides what that means.
    std::vector<Failure> flushAll();

    // Flushes one file (and its folder) now, whether or not it was pending, and takes it off the list
    // either way: a failure is the caller's to handle.
    juce::Result flush (const juce::File& file);

    // Files written but not yet flushed (failed ones not counted).
    int getNumPending() const;

private:
    struct Entry
    {
        juce::File file;
        juce::int64 expectedSize = 0;
    };

    mutable std::mutex lock;
    std::vector<Entry> pending;
    std::vector<Failure> failed;

    JUCE_DECLARE_NON_COPYABLE (PendingFlushes)
};
} // namespace tolvan
