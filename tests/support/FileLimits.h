#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Ways to make writes fail the way a user's machine makes them fail.
namespace tolvan::test
{
// Runs `write` in a forked child whose file-size limit (RLIMIT_FSIZE) is `limitBytes`, with SIGXFSZ
// ignored so writes past the limit fail instead of killing the child. The child's verdict: true when the
// write reported success; nothing when the child crashed or hung for 60 s.
std::optional<bool> runUnderFileSizeLimit (long limitBytes, const std::function<bool()>& write);

// A small tmpfs mounted on a fresh folder for the object's life. Needs root (CAP_SYS_ADMIN):
// isMounted() is false otherwise and whyNot() says why.
class SmallFileSystem
{
public:
    explicit SmallFileSystem (int sizeKiB);
    ~SmallFileSystem();

    bool isMounted() const { return mounted; }
    const juce::String& whyNot() const { return reason; }
    const juce::File& folder() const { return mountPoint; }

    // Fills the file system until only about `bytesLeft` bytes are free.
    void fillLeaving (long bytesLeft);

private:
    juce::File mountPoint;
    juce::String reason;
    bool mounted = false;
};

// A small XFS file system with shared blocks (reflinks), loop-mounted on a fresh folder for the object's
// life. Needs root, loop devices and mkfs.xfs: isMounted() is false otherwise and whyNot() says why.
class SharedBlocksFileSystem
{
public:
    SharedBlocksFileSystem();
    ~SharedBlocksFileSystem();

    bool isMounted() const { return mounted; }
    const juce::String& whyNot() const { return reason; }
    const juce::File& folder() const { return mountPoint; }

    // True when every extent of the file is shared with another file (FIEMAP's shared flag).
    static bool allBlocksShared (const juce::File& file);

private:
    juce::File image, mountPoint;
    juce::String reason;
    bool mounted = false;
};

// Every file below `folder` (recursively) with its bytes, for before/after comparisons.
std::map<juce::String, juce::MemoryBlock> snapshotFolder (const juce::File& folder);
} // namespace tolvan::test
