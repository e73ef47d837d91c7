#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// The one way the program writes a file. The bytes go to a temporary file of ours beside the target
// (created exclusively, never through a symlink); every write is checked, the temporary is flushed to
// disk and its size on disk compared with what was written, and only then is it renamed over the target.
// On any failure the temporary is removed, the old target stays byte for byte as it was, and the reason
// is returned. (JUCE's FileOutputStream can accept a short final write without reporting it.)
namespace tolvan
{
class PendingFlushes;

class SafeFileWrite
{
public:
    // Opens the temporary at once; check isOpen() / getError(). A folder standing where the file must
    // go, a missing parent folder or an empty path are refused.
    explicit SafeFileWrite (const juce::File& target);
    // The same, with the new file's permission bits fixed (e.g. 0600 for a secret): the temporary is
    // created with them, so the content is never readable by others, and a replaced file does not pass on
    // its own.
    SafeFileWrite (const juce::File& target, int permissions);
    // Removes the temporary unless the target was replaced.
    ~SafeFileWrite();

    bool isOpen() const { return fd >= 0; }
    const juce::String& getError() const { return error; }
    const juce::File& getTarget() const { return target; }
    const juce::File& getTemporaryFile() const { return temporary; }

    // Checked writes; the first failure is kept and every later call fails.
    bool write (const void* data, size_t size);
    bool write (const juce::MemoryBlock& block) { return write (block.getData(), block.getSize()); }

    // A stream over the temporary, for writers that want an OutputStream (audio format writers take
    // ownership of it). It may seek; failures land in this object. It must die before finish().
    std::unique_ptr<juce::OutputStream> createStream();

    // How copyFrom moves the bytes, fastest first. Each gives way to the next where the file systems
    // cannot do it (blocks shared only within one file system that supports it; the kernel's copy not
    // across every pair of file systems).
    enum class CopyMethod
    {
        sharedBlocks, // a reflink (FICLONE): the copy shares the source's blocks until either changes
        kernelCopy,   // copy_file_range: the kernel moves the bytes without passing them through us
        readAndWrite  // through a buffer of ours
    };

    // Copies the whole of a regular file into the temporary, which must still be empty, starting with
    // `fastest`. A short copy (the source shrank), a full disk, a file-size limit or an unreadable source
    // fail the write: false, the reason in getError(), the temporary removed at once. `keepGoing`, when
    // given, is asked before every 64 MiB: false stops the copy as a failure ("cancelled").
    bool copyFrom (const juce::File& source, CopyMethod fastest = CopyMethod::sharedBlocks,
                   const std::function<bool()>& keepGoing = {});
    // The method that moved the bytes of the last successful copyFrom.
    CopyMethod getCopyMethodUsed() const { return copyMethodUsed; }

    // Flushes to disk, checks the size and closes: the temporary is complete but not yet in place.
    juce::Result finish();
    // Renames a finished temporary over the target (and flushes the folder entry).
    juce::Result replaceTarget();
    // finish() then replaceTarget().
    juce::Result commit();
    // Like commit(), but the file is put in place without waiting for the disk: its size is checked, it
    // is closed and renamed over the target, and left on `pending` to be flushed with others later
    // (before anything naming it is committed). Write errors have already failed the write by then.
    juce::Result commitUnflushed (PendingFlushes& pending);
    // Gives up: closes and removes the temporary.
    void abandon();

    // The highest byte position written so far (the file's expected size).
    juce::int64 getExpectedSize() const { return expectedSize; }

private:
    friend class SafeFileWriteStream;
    bool fail (const juce::String& reason);
    bool writeAt (juce::int64 position, const void* data, size_t size);
    void startWriteback (juce::int64 at, size_t size) noexcept;

    void openTemporary (int permissions);
    bool checkSizeAndClose();
    juce::Result renameOverTarget();

    juce::File target, temporary;
    juce::String error;
    int fd = -1;
    juce::int64 position = 0, expectedSize = 0;
    juce::int64 writebackFrom = 0, writebackTo = 0;   // written in one run, not yet sent towards the disk
    bool finished = false, replaced = false;
    CopyMethod copyMethodUsed = CopyMethod::readAndWrite;

    JUCE_DECLARE_NON_COPYABLE (SafeFileWrite)
};

// A new file written in place, for files that must stay readable if the program dies while writing
// them (recordings): created exclusively (never over an existing file, never through a symlink), every
// write checked. Null, with the reason, when the file cannot be created.
class ExclusiveFileStream : public juce::OutputStream
{
public:
    // Set once a write, the flush to disk or the close fails. It outlives the stream, so whoever handed
    // the stream to a writer (which owns and deletes it) can still learn that the file is incomplete.
    using FailureFlag = std::shared_ptr<std::atomic<bool>>;

    static std::unique_ptr<ExclusiveFileStream> create (const juce::File& file, juce::String& error);
    ~ExclusiveFileStream() override;

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t size) override;

    bool hasFailed() const { return failed->load(); }
    FailureFlag getFailureFlag() const { return failed; }

private:
    explicit ExclusiveFileStream (int fd) : fd (fd) {}
    int fd = -1;
    juce::int64 position = 0;
    FailureFlag failed = std::make_shared<std::atomic<bool>> (false);
};

// Whole-file writes through SafeFileWrite.
juce::Result writeFileSafely (const juce::File& target, const void* data, size_t size);
juce::Result writeFileSafely (const juce::File& target, const juce::MemoryBlock& data);
// A copy of a file put in place like any other safe write (the kernel's copy where it can, see copyFrom).
juce::Result copyFileSafely (const juce::File& source, const juce::File& target);
// The text as UTF-8, no byte-order mark, exactly as given.
bool writeTextSafely (const juce::File& target, const juce::String& text, juce::String* error = nullptr);
// The same for a file only its owner may read or write (mode 0600 from the first byte on).
bool writePrivateTextSafely (const juce::File& target, const juce::String& text, juce::String* error = nullptr);

// An XML document as XmlElement::writeTo would write it, through SafeFileWrite.
juce::Result writeXmlSafely (const juce::File& target, const juce::XmlElement& xml,
                             const juce::XmlElement::TextFormat& format = {});

// A fresh name in the temporary pattern beside the target, for intermediate files a later clean-up may
// remove too.
juce::File temporaryNameFor (const juce::File& target);

// True for a temporary name made by SafeFileWrite (".<name>.tolvan-tmp-<16 hex digits>[.<extension>]").
bool isSafeWriteTemporary (const juce::File& file);
// Removes the temporaries that SafeFileWrite left in this folder (not its subfolders) after a crash or
// a kill; temporaries of writes still running in this process are kept. Returns how many went.
int removeStaleTemporaries (const juce::File& folder);
} // namespace tolvan
