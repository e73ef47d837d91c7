/*
 * Puts whole files in place by writing a hidden sibling of the target and renaming it over the
 * target at the end. Data goes from write(), a stream or copyFrom() into the temporary's
 * descriptor, then finish() flushes, checks the size and closes, and replaceTarget() renames. The
 * first error text is kept in the object and blocks the later steps, so callers may check once at
 * the end. A mutex-guarded set of temporaries in progress lets removeStaleTemporaries() tell
 * running writes from leftovers. ExclusiveFileStream is the exception: it writes under the final
 * name and keeps what it wrote even after a failure.
 */
#include "platform/SafeFileWrite.h"

#include "platform/PendingFlushes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvan
{
namespace
{
// temporaryNameFor() builds names with this marker, and isSafeWriteTemporary() and the clean-up's
// wildcard look for it. If it changes, leftovers with the old marker are no longer recognised.
const juce::String temporaryMarker = ".tolvan-tmp-";

juce::String systemError (const juce::String& what, int errorNumber)
{
    return what + ": " + juce::String (std::strerror (errorNumber));
}

// Temporaries of writes in progress, so a clean-up running at the same time leaves them alone.
std::mutex activeMutex;
// Call with activeMutex held. The set is a local static so that it exists on first use, even when
// a write happens while other globals are still being constructed.
std::set<juce::String>& activeTemporaries()
{
    static std::set<juce::String> active;
    return active;
}

// Entries are full path names, so marking and asking must use the same spelling of the path.
void markActive (const juce::File& file, bool active)
{
    const std::lock_guard<std::mutex> lock (activeMutex);
    if (active)
        activeTemporaries().insert (file.getFullPathName());
    else
        activeTemporaries().erase (file.getFullPathName());
}

bool isActive (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (activeMutex);
    return activeTemporaries().count (file.getFullPathName()) != 0;
}

// Writes everything at the offset; 0 or the error number.
int writeAll (int fd, const void* data, size_t size, juce::int64 offset)
{
    auto* bytes = static_cast<const char*> (data);
    size_t done = 0;
    // pwrite may take fewer bytes than asked, so the loop goes on with the rest: of 10 bytes at
    // offset 100, if 6 are taken, the next call writes 4 bytes at 106. With size 0 nothing is
    // called and the result is 0.
    while (done < size)
    {
        // pwrite takes the offset as an argument and leaves the descriptor's own file position
        // alone, so callers keep their position themselves.
        const auto n = ::pwrite (fd, bytes + done, size - done, (off_t) (offset + (juce::int64) done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // No progress without an error would loop forever and leaves errno without meaning, so it
        // is reported as a full disk.
        if (n == 0)
            return ENOSPC;
        done += (size_t) n;
    }
    return 0;
}

// Errors by which copy_file_range says it cannot copy between these two files (rather than that the copy
// itself failed): the next method may still do it.
bool kernelCopyUnsupported (int errorNumber)
{
    return errorNumber == EXDEV || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP || errorNumber == EINVAL;
}

// Outcomes of the copy loops besides 0 (done) and an error number.
constexpr int sourceEnded = -1; // the source held fewer bytes than its size said
constexpr int unsupported = -2; // the kernel cannot copy between these files: the next method takes over
// keepGoing answered false. These outcomes are negative because error numbers are positive, so one
// int can carry either.
constexpr int cancelled = -3;

// A copy goes in steps of this size, so a cancellation is heard within one step.
constexpr juce::int64 copyStep = 64 * 1024 * 1024;

// An empty function means the copy cannot be cancelled.
bool shouldStop (const std::function<bool()>& keepGoing)
{
    return keepGoing != nullptr && ! keepGoing();
}

// Moves bytes [copied, size) from `in` to `out` at the same offsets with the kernel's copy.
int copyInKernel (int in, int out, juce::int64& copied, juce::int64 size, const std::function<bool()>& keepGoing)
{
    // `copied` belongs to the caller and grows with each step. When this method gives up partway,
    // the next one continues from there instead of starting again.
    while (copied < size)
    {
        if (shouldStop (keepGoing))
            return cancelled;
        // The kernel advances the offsets it is given, so it gets fresh locals, and `copied` moves
        // on by the returned count alone.
        loff_t inOffset = copied, outOffset = copied;
        // The kernel may copy less than asked. If it takes full steps, 150 MiB go as 64, 64 and 22
        // MiB, with keepGoing asked before each.
        const auto n = ::copy_file_range (in, &inOffset, out, &outOffset, (size_t) juce::jmin (size - copied, copyStep), 0);
        if (n > 0)
            copied += n;
        else if (n == 0)
            return sourceEnded;
        else if (errno == EINTR)
            continue;
        else
            return kernelCopyUnsupported (errno) ? unsupported : errno;
    }
    return 0;
}

// Same contract as copyInKernel, including the start at `copied`, but the bytes pass through a
// buffer of at most 1 MiB.
int copyThroughBuffer (int in, int out, juce::int64& copied, juce::int64 size, const std::function<bool()>& keepGoing)
{
    constexpr juce::int64 bufferSize = 1 << 20;
    std::vector<char> buffer ((size_t) juce::jmin (size - copied, bufferSize));
    // Starting at a full step makes the first round ask keepGoing before anything is read. After
    // that it is asked once 64 MiB have gone through, not for each buffer.
    juce::int64 sinceAsked = copyStep;
    while (copied < size)
    {
        if (sinceAsked >= copyStep)
        {
            if (shouldStop (keepGoing))
                return cancelled;
            sinceAsked = 0;
        }
        const auto n = ::pread (in, buffer.data(), (size_t) juce::jmin ((juce::int64) buffer.size(), size - copied), (off_t) copied);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return sourceEnded;
        // Writes just the n bytes that were read, at the offset they came from. A short read is no
        // error; the next round reads on from there.
        if (const auto errorNumber = writeAll (out, buffer.data(), (size_t) n, copied); errorNumber != 0)
            return errorNumber;
        copied += n;
        sinceAsked += n;
    }
    return 0;
}

// An fsync of a file does not cover its name in the folder. Flushing the folder makes a rename
// last through a power cut.
void syncFolder (const juce::File& folder)
{
    const int dirFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }
}
} // namespace

// Only composes a name: no file is created and nothing is marked active. For "song.wav" it gives
// ".song.wav.tolvan-tmp-00000000000000ff.wav" when the random number is 255; the padding matters
// because isSafeWriteTemporary() insists on 16 digits.
juce::File temporaryNameFor (const juce::File& target)
{
    // The target's extension at the end, so readers that go by it take the temporary for what it holds.
    return target.getSiblingFile ("." + target.getFileName() + temporaryMarker
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16)
                                  + target.getFileExtension());
}

//==============================================================================
// The stream handed to format writers: it writes through SafeFileWrite at its own position.
class SafeFileWriteStream : public juce::OutputStream
{
public:
    explicit SafeFileWriteStream (SafeFileWrite& owner) : owner (owner) {}

    // Nothing is buffered here, as each write goes straight to the file. The flush to disk belongs
    // to finish().
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0)
            return false;
        // The position lives in the owner, so the stream and direct calls of write() continue from
        // one another. Seeking alone does not change the expected size.
        owner.position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return owner.position; }
    bool write (const void* data, size_t size) override { return owner.write (data, size); }

private:
    // The owner must outlive the stream.
    SafeFileWrite& owner;
};

//==============================================================================
SafeFileWrite::SafeFileWrite (const juce::File& targetFile) : target (targetFile)
{
    // -1 stands for no fixed permissions: the new file takes those of the file it replaces, or the
    // usual ones under the umask.
    openTemporary (-1);
}

SafeFileWrite::SafeFileWrite (const juce::File& targetFile, int permissions) : target (targetFile)
{
    openTemporary (permissions);
}

// Every refusal here leaves fd at -1 and the reason in `error`, which makes all later writes and
// the commit fail with that reason.
void SafeFileWrite::openTemporary (int permissions)
{
    if (target.getFullPathName().isEmpty())
    {
        fail ("No file name was given");
        return;
    }
    if (target.isDirectory())
    {
        fail ("A folder stands where the file must go: " + target.getFullPathName());
        return;
    }
    if (! target.getParentDirectory().isDirectory())
    {
        fail ("The folder does not exist: " + target.getParentDirectory().getFullPathName());
        return;
    }

    // A fresh random name, created exclusively: never an existing file, never through a symlink.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        // Another name is tried only when this one already exists. Any other error, such as a
        // folder without write permission, would come back for each name and ends the loop.
        temporary = temporaryNameFor (target);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     permissions >= 0 ? static_cast<mode_t> (permissions) : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        fail (systemError ("Cannot create a file in " + target.getParentDirectory().getFullPathName(), errno));
        // The name is cleared because no file was created under it. Otherwise abandon() would
        // unlink whatever stands there.
        temporary = juce::File();
        return;
    }
    // From here on removeStaleTemporaries() in this process passes over the file, until the rename
    // or abandon() takes the mark away.
    markActive (temporary, true);

    if (permissions >= 0)
    {
        ::fchmod (fd, static_cast<mode_t> (permissions)); // past the umask, exactly these bits
        return;
    }

    // A replaced file keeps its permissions.
    struct stat existing {};
    // stat follows a symlink, so the bits come from the file behind it. The mask drops the file
    // type and keeps the permission bits with setuid, setgid and sticky.
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
        ::fchmod (fd, existing.st_mode & 07777);
}

SafeFileWrite::~SafeFileWrite()
{
    // A write that was never committed is thrown away here, so an early return in a caller leaves
    // the old target as it was.
    if (! replaced)
        abandon();
}

// Keeps the first reason, since later failures tend to follow from it. It returns false so that
// callers can pass the result straight on.
bool SafeFileWrite::fail (const juce::String& reason)
{
    if (error.isEmpty())
        error = reason;
    return false;
}

bool SafeFileWrite::write (const void* data, size_t size)
{
    if (! writeAt (position, data, size))
        return false;
    position += (juce::int64) size;
    // Writers often seek back to fill in a header. After 1044 bytes, a seek to 0 and a rewrite of
    // 44, the position is 44 but the expected size stays 1044.
    expectedSize = juce::jmax (expectedSize, position);
    return true;
}

// Leaves position and expectedSize to write(), which moves them only after success.
bool SafeFileWrite::writeAt (juce::int64 at, const void* data, size_t size)
{
    if (fd < 0 || error.isNotEmpty() || finished)
        return fail ("The file is not open for writing");

    if (const auto errorNumber = writeAll (fd, data, size, at); errorNumber != 0)
        return fail (systemError ("Writing " + target.getFileName() + " failed", errorNumber));
    startWriteback (at, size);
    return true;
}

// A long file (a render) is sent towards the disk while it is being written, a few megabytes at a
// time, so the flush before the rename has little left to wait for. Only a start: errors show at the
// flush, which still checks everything.
void SafeFileWrite::startWriteback (juce::int64 at, size_t size) noexcept
{
    constexpr juce::int64 runBytes = 4 * 1024 * 1024;
    // A write that does not continue the last one starts a new run. What was left of the old run
    // is not sent early and waits for the flush.
    if (at != writebackTo)
        writebackFrom = at;
    writebackTo = at + (juce::int64) size;
    // With writes of 1 MiB from offset 0, the fourth fills the run and sends bytes 0 to 4 MiB; the
    // next run starts at 4 MiB.
    if (writebackTo - writebackFrom >= runBytes)
    {
        ::sync_file_range (fd, writebackFrom, writebackTo - writebackFrom, SYNC_FILE_RANGE_WRITE);
        writebackFrom = writebackTo;
    }
}

std::unique_ptr<juce::OutputStream> SafeFileWrite::createStream()
{
    return std::make_unique<SafeFileWriteStream> (*this);
}

bool SafeFileWrite::copyFrom (const juce::File& source, CopyMethod fastest, const std::function<bool()>& keepGoing)
{
    if (fd < 0 || error.isNotEmpty() || finished)
        return fail ("The file is not open for writing");
    // The copy methods write from offset 0 and the size is set to the source's, so earlier content
    // would be overwritten or miscounted.
    if (expectedSize != 0)
        return fail ("A copy must go into an empty file");

    // fail() comes before abandon(), which would otherwise record its own general text as the
    // reason.
    const auto failCopy = [this, &source] (const juce::String& reason)
    {
        fail ("Copying " + source.getFileName() + " to " + target.getFileName() + " failed: " + reason);
        abandon();
        return false;
    };

    // Not blocking on a FIFO standing where the file was: it is refused below.
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return failCopy (std::strerror (errno));
    struct stat info {};
    // Asks the open descriptor rather than the path, so the file that is checked is the one that
    // is read.
    if (::fstat (in, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (in);
        return failCopy ("not a regular file");
    }

    // Read once, before the copy. The two copy loops stop at this size if the source grows
    // meanwhile, and report sourceEnded if it shrinks below it.
    const auto size = (juce::int64) info.st_size;
    juce::int64 copied = 0;
    int outcome = 0;
    auto method = fastest;

    if (method == CopyMethod::sharedBlocks)
    {
        // All or nothing; any refusal (another file system, one without shared blocks) leaves the
        // temporary empty, and a real failure (full disk, size limit) shows again in the next method.
        if (shouldStop (keepGoing))
            outcome = cancelled;
        else if (size > 0 && ::ioctl (fd, FICLONE, in) == 0)
            copied = size;
        else
            method = CopyMethod::kernelCopy;
    }
    // The stages run in order and each needs outcome 0, so a cancellation or a real error skips
    // the rest. An empty source goes through here without a copy call.
    if (method == CopyMethod::kernelCopy && outcome == 0)
    {
        outcome = copyInKernel (in, fd, copied, size, keepGoing);
        if (outcome == unsupported)
        {
            // Resetting the outcome lets the buffer stage run; `copied` stays, so bytes the kernel
            // already moved are not copied again.
            method = CopyMethod::readAndWrite;
            outcome = 0;
        }
    }
    if (method == CopyMethod::readAndWrite && outcome == 0)
        outcome = copyThroughBuffer (in, fd, copied, size, keepGoing);
    ::close (in);

    if (outcome == sourceEnded)
        return failCopy ("the source ended after " + juce::String (copied) + " of " + juce::String (size) + " bytes");
    if (outcome == cancelled)
        return failCopy ("cancelled");
    if (outcome != 0)
        return failCopy (std::strerror (outcome));

    // The method that finished the job: when the buffer took over from the kernel partway,
    // readAndWrite is recorded.
    copyMethodUsed = method;
    // The copy bypassed write(), so both are set by hand. finish() compares against expectedSize,
    // and a later write() appends after the copy.
    position = expectedSize = size;
    return true;
}

juce::Result SafeFileWrite::finish()
{
    // A second call after success does nothing. abandon() also sets `finished`, but with an error,
    // so an abandoned write does not pass here.
    if (finished && error.isEmpty())
        return juce::Result::ok();
    if (fd < 0 || error.isNotEmpty())
        return juce::Result::fail (error.isNotEmpty() ? error : "The file is not open for writing");

    // A failed flush does not return at once: checkSizeAndClose() sees the error, skips the size
    // check, closes the descriptor and removes the temporary.
    if (::fsync (fd) != 0)
        fail (systemError ("Flushing " + target.getFileName() + " to disk failed", errno));
    if (! checkSizeAndClose())
        return juce::Result::fail (error);
    return juce::Result::ok();
}

// Compares the size on disk with what was written and closes; false (temporary removed) on failure.
bool SafeFileWrite::checkSizeAndClose()
{
    struct stat written {};
    if (error.isEmpty() && ::fstat (fd, &written) != 0)
        fail (systemError ("Checking " + target.getFileName() + " failed", errno));
    else if (error.isEmpty() && (juce::int64) written.st_size != expectedSize)
        fail ("Only " + juce::String ((juce::int64) written.st_size) + " of " + juce::String (expectedSize) + " bytes of "
              + target.getFileName() + " reached the disk");

    // Some file systems report a write error only at close, so the result counts. An earlier error
    // keeps its place as the reason.
    if (::close (fd) != 0 && error.isEmpty())
        fail (systemError ("Closing " + target.getFileName() + " failed", errno));
    // Cleared before abandon() can run, so the same descriptor number is not closed twice.
    fd = -1;
    finished = true;

    if (error.isNotEmpty())
    {
        abandon();
        return false;
    }
    return true;
}

juce::Result SafeFileWrite::replaceTarget()
{
    if (! finished || error.isNotEmpty())
        return juce::Result::fail (error.isNotEmpty() ? error : "The file was not finished");
    // Looked at again because a folder may have appeared there since the temporary was opened.
    if (target.isDirectory())
    {
        fail ("A folder stands where the file must go: " + target.getFullPathName());
        abandon();
        return juce::Result::fail (error);
    }
    // A finished temporary may have been edited in place since (tags written by a codec library).
    if (const int again = ::open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); again >= 0)
    {
        const bool synced = ::fsync (again) == 0;
        ::close (again);
        if (! synced)
        {
            fail (systemError ("Flushing " + target.getFileName() + " to disk failed", errno));
            abandon();
            return juce::Result::fail (error);
        }
    }
    if (auto renamed = renameOverTarget(); renamed.failed())
        return renamed;
    // Comes after the rename, since it is the changed folder entry that has to reach the disk.
    syncFolder (target.getParentDirectory());
    return juce::Result::ok();
}

// The temporary lies in the target's folder, so this is a rename within one folder, which replaces
// the target in one step: a reader opening it finds the whole old file or the whole new one.
juce::Result SafeFileWrite::renameOverTarget()
{
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        fail (systemError ("Replacing " + target.getFullPathName() + " failed", errno));
        abandon();
        return juce::Result::fail (error);
    }
    // From now on the destructor and abandon() must not unlink anything, as the file now goes by
    // the target's name.
    replaced = true;
    markActive (temporary, false);
    return juce::Result::ok();
}

// Takes the place of finish() and is refused after it, because it needs the descriptor still open
// for the size check.
juce::Result SafeFileWrite::commitUnflushed (PendingFlushes& pending)
{
    if (fd < 0 || error.isNotEmpty() || finished)
        return juce::Result::fail (error.isNotEmpty() ? error : "The file is not open for writing");
    if (! checkSizeAndClose())
        return juce::Result::fail (error);
    if (target.isDirectory())
    {
        fail ("A folder stands where the file must go: " + target.getFullPathName());
        abandon();
        return juce::Result::fail (error);
    }
    if (auto renamed = renameOverTarget(); renamed.failed())
        return renamed;
    // Added only after the rename, as the entry names the target and not the temporary. Until it
    // is flushed, a power cut may still lose the content.
    pending.add (target, expectedSize);
    return juce::Result::ok();
}

juce::Result SafeFileWrite::commit()
{
    // An error from an earlier write comes back here with its first reason, and the destructor
    // then removes the temporary.
    if (auto result = finish(); result.failed())
        return result;
    return replaceTarget();
}

// May be called more than once, and after a failed step that has already closed the descriptor.
void SafeFileWrite::abandon()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }
    if (temporary != juce::File() && ! replaced)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        // The mark goes after the unlink, so a clean-up running meanwhile does not treat the file
        // as a leftover.
        markActive (temporary, false);
    }
    // Together with the error below, this makes every later write, finish or replace fail.
    finished = true;
    if (error.isEmpty())
        error = "The write was abandoned";
}

//==============================================================================
std::unique_ptr<ExclusiveFileStream> ExclusiveFileStream::create (const juce::File& file, juce::String& error)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = systemError ("Cannot create " + file.getFullPathName(), errno);
        return {};
    }
    // The constructor is private, so std::make_unique could not reach it. The stream owns the
    // descriptor from here on.
    return std::unique_ptr<ExclusiveFileStream> (new ExclusiveFileStream (fd));
}

ExclusiveFileStream::~ExclusiveFileStream()
{
    if (fd >= 0)
    {
        // A destructor cannot return an error, so a failed flush or close is told through the
        // shared flag. Read it after the stream is gone for the final answer.
        const bool synced = ::fsync (fd) == 0;
        const bool closed = ::close (fd) == 0;
        if (! synced || ! closed)
            failed->store (true);
    }
}

bool ExclusiveFileStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool ExclusiveFileStream::write (const void* data, size_t size)
{
    // After one failure all further writes are refused, so nothing is added behind a gap. The
    // bytes already written stay in the file.
    if (failed->load() || writeAll (fd, data, size, position) != 0)
    {
        failed->store (true);
        return false;
    }
    position += (juce::int64) size;
    return true;
}

//==============================================================================
juce::Result writeFileSafely (const juce::File& target, const void* data, size_t size)
{
    SafeFileWrite file (target);
    // On an early return the destructor of `file` removes the temporary; the target has not been
    // touched.
    if (! file.write (data, size))
        return juce::Result::fail (file.getError());
    return file.commit();
}

juce::Result writeFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    return writeFileSafely (target, data.getData(), data.getSize());
}

juce::Result copyFileSafely (const juce::File& source, const juce::File& target)
{
    SafeFileWrite file (target);
    if (! file.copyFrom (source))
        return juce::Result::fail (file.getError());
    return file.commit();
}

bool writeTextSafely (const juce::File& target, const juce::String& text, juce::String* error)
{
    const auto utf8 = text.toRawUTF8();
    // The length is in bytes of UTF-8, not in characters: "é" counts as 2. The terminating zero is
    // not written.
    const auto result = writeFileSafely (target, utf8, std::strlen (utf8));
    if (result.failed() && error != nullptr)
        *error = result.getErrorMessage();
    return result.wasOk();
}

bool writePrivateTextSafely (const juce::File& target, const juce::String& text, juce::String* error)
{
    SafeFileWrite file (target, 0600);
    const auto utf8 = text.toRawUTF8();
    // The result can be left aside, because commit() fails with the reason that the write kept.
    file.write (utf8, std::strlen (utf8));
    const auto result = file.commit();
    if (result.failed() && error != nullptr)
        *error = result.getErrorMessage();
    return result.wasOk();
}

juce::Result writeXmlSafely (const juce::File& target, const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format)
{
    // The document is built in memory first, so one write carries all of it and its size is known.
    juce::MemoryOutputStream bytes;
    xml.writeTo (bytes, format);
    return writeFileSafely (target, bytes.getData(), bytes.getDataSize());
}

bool isSafeWriteTemporary (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto marker = name.lastIndexOf (temporaryMarker);
    // The name needs a leading dot and at least one character between it and the marker:
    // ".a.tolvan-tmp-..." has the marker at 2 and passes, "..tolvan-tmp-..." has it at 1 and does
    // not.
    if (! name.startsWithChar ('.') || marker <= 1)
        return false;
    // The last marker counts, so a target whose own name contains it is still read correctly.
    // After it come 16 lower-case hex digits, then the end or a dot.
    const auto suffix = name.substring (marker + temporaryMarker.length());
    return suffix.substring (0, 16).length() == 16 && suffix.substring (0, 16).containsOnly ("0123456789abcdef")
           && (suffix.length() == 16 || suffix[16] == '.');
}

int removeStaleTemporaries (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;

    int removed = 0;
    // The wildcard is a rough first choice, and the exact test of the name follows before anything
    // is deleted.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*" + temporaryMarker + "*",
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // Files that could not be deleted are left out of the count.
        if (isSafeWriteTemporary (file) && ! file.isSymbolicLink() && ! isActive (file) && file.deleteFile())
            ++removed;
    }
    return removed;
}
} // namespace tolvan
