// Files put in place without a flush, and the later flush: what is pending, what a flush reports, and
// that a write error still fails the write itself at once.
#include "platform/PendingFlushes.h"
#include "platform/SafeFileWrite.h"
#include "tests/support/FileLimits.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tolvan::test;

namespace
{
// gtest builds a new fixture for each test, so each starts with an empty list; both helpers commit
// into that one list.
class PendingFlushesTest : public TempFolderTest
{
protected:
    tolvan::PendingFlushes pending;

    juce::MemoryBlock patterned (size_t size)
    {
        juce::MemoryBlock block (size);
        // Byte i is 'a' + i % 19, so byte 20 is 'b'. The period of 19 shares no factor with block
        // sizes that are powers of two, so a block written twice or at the wrong place does not
        // match.
        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (block.getData())[i] = (char) ('a' + i % 19);
        return block;
    }

    juce::Result writeUnflushed (const juce::File& target, size_t size)
    {
        tolvan::SafeFileWrite file (target);
        // Nothing is checked here: an error while writing has to come out of the commit.
        file.write (patterned (size));
        return file.commitUnflushed (pending);
    }

    juce::Result copyUnflushed (const juce::File& source, const juce::File& target)
    {
        tolvan::SafeFileWrite file (target);
        // A failed copy returns before the commit, so it adds nothing to the pending list.
        if (! file.copyFrom (source))
            return juce::Result::fail (file.getError());
        return file.commitUnflushed (pending);
    }
};
} // namespace

TEST_F (PendingFlushesTest, AnUnflushedWriteIsInPlaceAndPendingUntilTheFlush)
{
    const auto first = temp.file ("first.bin"), second = temp.file ("second.bin");
    ASSERT_TRUE (writeUnflushed (first, 70000).wasOk());
    // The copy reads the first file while that file's own flush is still pending.
    ASSERT_TRUE (copyUnflushed (first, second).wasOk());

    juce::MemoryBlock copied;
    ASSERT_TRUE (second.loadFileAsData (copied));
    EXPECT_TRUE (copied == patterned (70000));
    EXPECT_EQ (pending.getNumPending(), 2);

    // The returned list holds only failures, so empty means that both files were flushed.
    EXPECT_TRUE (pending.flushAll().empty());
    EXPECT_EQ (pending.getNumPending(), 0);
}

TEST_F (PendingFlushesTest, AFileCutShortIsReportedAtTheFlushAndAgainLater)
{
    const auto cut = temp.file ("cut.bin"), whole = temp.file ("whole.bin");
    ASSERT_TRUE (writeUnflushed (cut, 50000).wasOk());
    ASSERT_TRUE (writeUnflushed (whole, 50000).wasOk());
    // Shortens the file after it was put in place, as if its end had been lost before the flush.
    // The other file stays whole, so exactly one failure is due.
    ASSERT_EQ (::truncate (cut.getFullPathName().toRawUTF8(), 20000), 0);

    auto failures = pending.flushAll();
    ASSERT_EQ (failures.size(), 1u);
    EXPECT_EQ (failures[0].file, cut);
    // The reason compares the length found at the flush with the length that was written.
    EXPECT_TRUE (failures[0].reason.contains ("20000 of 50000")) << failures[0].reason;

    // A second flush must not pass it now that the write is no longer pending.
    failures = pending.flushAll();
    ASSERT_EQ (failures.size(), 1u);
    EXPECT_EQ (failures[0].file, cut);
}

TEST_F (PendingFlushesTest, FlushingOneFileTakesItOffTheListAndReportsAMissingFile)
{
    const auto kept = temp.file ("kept.bin"), gone = temp.file ("gone.bin");
    ASSERT_TRUE (writeUnflushed (kept, 1000).wasOk());
    ASSERT_TRUE (writeUnflushed (gone, 1000).wasOk());

    EXPECT_TRUE (pending.flush (kept).wasOk());
    // Two were pending and one was named, so the other must still wait.
    EXPECT_EQ (pending.getNumPending(), 1);

    ASSERT_TRUE (gone.deleteFile());
    const auto result = pending.flush (gone);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("gone.bin")) << result.getErrorMessage();
    // The failed flush takes its file off the list too, from 1 to 0. Unlike a failure found by
    // flushAll, it is not reported again by a later flushAll.
    EXPECT_EQ (pending.getNumPending(), 0);
    EXPECT_TRUE (pending.flushAll().empty()) << "a failure of flush (file) is the caller's";
}

// Without the flush, a write past the file-size limit still fails the write itself, and nothing is put
// in place or left pending.
TEST_F (PendingFlushesTest, UnderAFileSizeLimitAnUnflushedWriteOrCopyFailsAtOnce)
{
    const auto source = temp.file ("source.bin");
    // Written in full outside the limit, so that the copy case can fail only on its target.
    ASSERT_TRUE (tolvan::writeFileSafely (source, patterned (300000)).wasOk());

    const std::vector<std::pair<const char*, std::function<juce::Result (const juce::File&)>>> cases {
        { "write", [&] (const juce::File& target) { return writeUnflushed (target, 300000); } },
        { "copy", [&] (const juce::File& target) { return copyUnflushed (source, target); } },
    };
    for (const auto& [name, write] : cases)
    {
        SCOPED_TRACE (name);
        const auto target = temp.file (juce::String (name) + ".bin");
        // The limit of 20011 bytes is far below the 300000 to be written. The verdict is true only
        // if the write claims success and is pending, and it is empty if the child crashed, which
        // must not pass for a refused write.
        const auto verdict = runUnderFileSizeLimit (20011, [&] { return write (target).wasOk() && pending.getNumPending() == 1; });
        ASSERT_TRUE (verdict.has_value()) << "the child crashed";
        EXPECT_FALSE (*verdict) << "a cut write was reported as success";
        EXPECT_FALSE (target.exists());
    }
    // After both cases only source.bin may be left.
    EXPECT_EQ (temp.path().getNumberOfChildFiles (juce::File::findFiles), 1) << "a temporary was left";
}
