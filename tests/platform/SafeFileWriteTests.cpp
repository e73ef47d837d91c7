/*
 * Checks that writing or copying a file puts the whole new content in place or leaves the old file
 * as it was, with no temporary beside it. A table of writers and a table of copy methods are
 * looped over, so one test body covers several routes. The failures are real ones: a child process
 * under a file size limit, a small file system filled nearly to the end, a source shorter than its
 * stated size, a callback that cancels. Afterwards the tests compare the target's bytes and list
 * the folder, where a leftover temporary would show. Tests that need a mount skip themselves when
 * it cannot be made.
 */
#include "platform/SafeFileWrite.h"
#include "tests/support/FileLimits.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan::test;

namespace
{
// A file that cannot be read gives an empty block, so a comparison with non-empty content fails at
// the caller's EXPECT.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Byte i is the letter at i % 23: byte 0 is 'a', byte 22 is 'w', byte 23 is 'a' again. Plain
// letters pass unchanged through a string and an XML attribute. 23 does not divide 1000 or 4096,
// so a block that lands one write size too early or too late changes the bytes.
juce::MemoryBlock patterned (size_t size)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) ('a' + i % 23);
    return block;
}

// Looks at this folder only, not below it, and leaves hidden names in, since a temporary's name
// may start with a dot. Sorted because a directory is listed in no fixed order and the tests
// compare whole lists.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Each way the program hands bytes to the routine.
struct Writer
{
    // Labels failures, picks the XML check by comparison, and becomes a file name once its spaces
    // are underscores.
    const char* name;
    std::function<bool (const juce::File&, const juce::MemoryBlock&)> write;
};

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> all {
        { "writeFileSafely", [] (const juce::File& f, const juce::MemoryBlock& b) { return tolvan::writeFileSafely (f, b).wasOk(); } },
        { "writeTextSafely", [] (const juce::File& f, const juce::MemoryBlock& b) { return tolvan::writeTextSafely (f, b.toString()); } },
        { "writeXmlSafely", [] (const juce::File& f, const juce::MemoryBlock& b)
          {
              // The content travels as an attribute value. Its letters need no escaping, so the
              // file holds them verbatim and can be searched for them.
              juce::XmlElement xml ("DOC");
              xml.setAttribute ("text", b.toString());
              return tolvan::writeXmlSafely (f, xml).wasOk();
          } },
        { "stream in blocks with a seek back", [] (const juce::File& f, const juce::MemoryBlock& b)
          {
              // The results of the single writes are not looked at, so a write that failed half
              // way has to come out as a failed commit().
              tolvan::SafeFileWrite file (f);
              auto stream = file.createStream();
              // The last block is whatever remains: 2500 bytes would go as 1000, 1000 and 500.
              for (size_t at = 0; at < b.getSize(); at += 1000)
                  stream->write (static_cast<const char*> (b.getData()) + at, juce::jmin<size_t> (1000, b.getSize() - at));
              // Moves back so that the next four bytes overwrite instead of append. They equal the
              // four already there, so the expected content is still b.
              stream->setPosition (0);
              stream->write (b.getData(), 4); // a header rewritten at the end, as audio writers do
              // Ends the stream before the commit, so nothing can be written through it
              // afterwards.
              stream.reset();
              return file.commit().wasOk();
          } },
    };
    return all;
}

class SafeFileWriteTest : public TempFolderTest {};
} // namespace

TEST_F (SafeFileWriteTest, EveryWriterReplacesTheFileAndLeavesNothingElse)
{
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        // A separate name for each writer, which the count at the end relies on; "stream in blocks
        // with a seek back" becomes "stream_in_blocks_with_a_seek_back.txt".
        const auto target = temp.file (juce::String (writer.name).replaceCharacter (' ', '_') + ".txt");
        target.replaceWithText ("old");
        const auto content = patterned (50000);
        ASSERT_TRUE (writer.write (target, content));
        // The XML file has markup around the text, so it is searched for the content instead of
        // compared byte for byte.
        if (juce::String (writer.name) == "writeXmlSafely")
            EXPECT_TRUE (target.loadFileAsString().contains (content.toString()));
        else
            EXPECT_EQ (bytesOf (target), content);
    }
    // One file for each writer. A temporary left by one of them would raise the count.
    EXPECT_EQ (namesIn (temp.path()).size(), (int) writers().size());
}

// The mode is narrowed first, so a replacement made with default permissions would show, as 0644
// under a umask of 022 for example.
TEST_F (SafeFileWriteTest, AReplacedFileKeepsItsPermissions)
{
    const auto target = temp.file ("private.txt");
    target.replaceWithText ("old");
    ::chmod (target.getFullPathName().toRawUTF8(), 0600);
    ASSERT_TRUE (tolvan::writeTextSafely (target, "new"));
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also carries the file type; the mask keeps the permission bits, so 0100600 becomes
    // 0600.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST_F (SafeFileWriteTest, RefusalsSayWhyAndTouchNothing)
{
    // create() makes the missing parent as well, so "folder" is a directory with something in it
    // to lose.
    temp.file ("folder/inside").create();
    struct Case { juce::File target; const char* reasonStart; };
    for (const auto& [target, reasonStart] : { Case { temp.file ("folder"), "A folder stands where the file must go" },
                                               Case { temp.file ("missing/file.txt"), "The folder does not exist" },
                                               Case { juce::File(), "No file name was given" } })
    {
        const auto result = tolvan::writeFileSafely (target, "x", 1);
        EXPECT_TRUE (result.failed());
        // Compares the beginning only, which leaves the message free to go on with details such as
        // a path.
        EXPECT_TRUE (result.getErrorMessage().startsWith (reasonStart)) << result.getErrorMessage();
    }
    EXPECT_TRUE (temp.file ("folder/inside").existsAsFile());
    // Also shows that the refused write into "missing" did not create that folder.
    EXPECT_EQ (namesIn (temp.path()), juce::StringArray ({ "folder" }));
}

// The limit holds in the child process alone. The test process sees the same folder, so it can
// inspect afterwards what the child left there.
TEST_F (SafeFileWriteTest, UnderAFileSizeLimitEveryWriterFailsAndKeepsTheOldFile)
{
    const auto old = patterned (3000);
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        const auto target = temp.file ("limited.txt");
        // Puts the old content back for each writer. Its 3000 bytes are far below the limit, so
        // old and new cannot be mistaken for each other.
        ASSERT_TRUE (tolvan::writeFileSafely (target, old).wasOk());

        // Bigger than the limit, and the limit is not a multiple of any write size.
        const auto verdict = runUnderFileSizeLimit (20011, [&] { return writer.write (target, patterned (64000)); });
        // No value means that the child could not be started, was ended by a signal or ran out of
        // time. A writer that merely failed gives false.
        ASSERT_TRUE (verdict.has_value()) << "the child crashed";
        EXPECT_FALSE (*verdict) << "a cut write was reported as success";
        EXPECT_EQ (bytesOf (target), old);
        // The child leaves through _exit, so the temporary must have been removed by the write
        // itself before the writer returned.
        EXPECT_EQ (namesIn (temp.path()), juce::StringArray ({ "limited.txt" }));
    }
}

TEST_F (SafeFileWriteTest, OnANearlyFullFileSystemEveryWriterFailsAndKeepsTheOldFile)
{
    // 512 KiB would hold the 200000 bytes written below; it is the filler that makes them fail.
    SmallFileSystem disk (512);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();

    const auto target = disk.folder().getChildFile ("doc.txt");
    const auto old = patterned (3000);
    ASSERT_TRUE (tolvan::writeFileSafely (target, old).wasOk());
    // Leaves 16384 bytes: too few for 200000, enough for the 4000 bytes written at the end beside
    // the old file.
    disk.fillLeaving (16 * 1024);

    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        EXPECT_FALSE (writer.write (target, patterned (200000)));
        EXPECT_EQ (bytesOf (target), old);
        // A leftover would also eat the space that the last write needs.
        EXPECT_EQ (namesIn (disk.folder()).size(), 2); // the document and the filler
    }
    // A write that fits still works on the nearly full disk.
    EXPECT_TRUE (tolvan::writeFileSafely (target, patterned (4000)).wasOk());
}

TEST_F (SafeFileWriteTest, StaleTemporariesOfOursAreRemovedAndNothingElse)
{
    const auto target = temp.file ("Song.tolvan");
    // Only names so far: writing a file under each one below stands in for what a killed process
    // leaves behind.
    const auto stale = tolvan::temporaryNameFor (target);
    const auto staleWav = tolvan::temporaryNameFor (temp.file ("take.wav"));
    stale.replaceWithText ("left by a kill");
    staleWav.replaceWithText ("left by a kill");
    EXPECT_TRUE (tolvan::isSafeWriteTemporary (stale));
    EXPECT_TRUE (staleWav.getFileName().endsWith (".wav"));

    // Not ours: a user's hidden file, JUCE's temporary pattern, a near miss, and a symlink of our pattern.
    for (const auto* name : { ".hidden", ".Song.tolvan_temp1234", ".Song.tolvan.tolvan-tmp-xyz", "Song.tolvan.tolvan-tmp-0123456789abcdef" })
        temp.file (name).replaceWithText ("keep");
    // This name fits the pattern in full, so only being a link can spare it. Song.tolvan does not
    // exist before the commit below, so the link dangles and has to be checked with
    // isSymbolicLink, as exists() follows links.
    const auto link = temp.file (".Other.tolvan.tolvan-tmp-0123456789abcdef");
    ASSERT_EQ (::symlink (temp.file ("Song.tolvan").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // A write in progress keeps its temporary.
    tolvan::SafeFileWrite running (target);
    ASSERT_TRUE (running.isOpen());

    // Two are removed: the ones made by hand for Song.tolvan and take.wav.
    EXPECT_EQ (tolvan::removeStaleTemporaries (temp.path()), 2);
    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (staleWav.exists());
    EXPECT_TRUE (running.getTemporaryFile().existsAsFile());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (temp.file (".hidden").existsAsFile());
    EXPECT_TRUE (temp.file (".Song.tolvan_temp1234").existsAsFile());

    // The write must still work after the sweep, not just keep its file.
    running.write ("done", 4);
    EXPECT_TRUE (running.commit().wasOk());
    EXPECT_EQ (target.loadFileAsString(), "done");
}

// The object goes out of scope without a commit, and its destructor has to clean up.
TEST_F (SafeFileWriteTest, AnAbandonedWriteRemovesItsTemporary)
{
    const auto target = temp.file ("doc.txt");
    juce::File temporary;
    {
        tolvan::SafeFileWrite file (target);
        file.write ("half", 4);
        // The path is kept outside the block because the object that knows it dies there.
        temporary = file.getTemporaryFile();
        // Without this, the check after the block would also pass if there had never been a
        // temporary.
        EXPECT_TRUE (temporary.existsAsFile());
    }
    EXPECT_FALSE (temporary.exists());
    EXPECT_FALSE (target.exists());
}

TEST_F (SafeFileWriteTest, ExclusiveStreamsNeverOpenAnExistingFileOrFollowASymlink)
{
    juce::String error;
    const auto fresh = temp.file ("take.wav");
    {
        // The stream closes at the end of this block, so the bytes can be read back below.
        auto stream = tolvan::ExclusiveFileStream::create (fresh, error);
        ASSERT_NE (stream, nullptr) << error;
        EXPECT_TRUE (stream->write ("RIFF", 4));
    }
    EXPECT_EQ (fresh.loadFileAsString(), "RIFF");
    // The same call with the same path now fails, because the file exists.
    EXPECT_EQ (tolvan::ExclusiveFileStream::create (fresh, error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());

    const auto victim = temp.file ("victim.txt");
    victim.replaceWithText ("mine");
    const auto link = temp.file ("link.wav");
    // Opening through this link would write into victim.txt, whose content is checked after the
    // refusal.
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (tolvan::ExclusiveFileStream::create (link, error), nullptr);
    EXPECT_EQ (victim.loadFileAsString(), "mine");
}

namespace
{
using CopyMethod = tolvan::SafeFileWrite::CopyMethod;

// The default case stands for readAndWrite, the one method of allMethods not named above it.
const char* nameOf (CopyMethod method)
{
    switch (method)
    {
        case CopyMethod::sharedBlocks: return "shared blocks";
        case CopyMethod::kernelCopy: return "kernel copy";
        default: return "read and write";
    }
}

// Bytes that differ from block to block, so a misplaced or repeated block shows.
juce::File writeSource (const juce::File& file, size_t size)
{
    juce::MemoryBlock block (size);
    // Seeded with the size, so the same size gives the same bytes in each run and a failure can be
    // repeated.
    juce::Random random ((juce::int64) size);
    random.fillBitsRandomly (block.getData(), size);
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
    // a function that returns one.
    EXPECT_TRUE (tolvan::writeFileSafely (file, block).wasOk());
    return file;
}

// False for a failed copy and for a failed commit alike. On the early return the write is dropped
// uncommitted and `used` stays as it was.
bool copyWith (CopyMethod method, const juce::File& source, const juce::File& target, CopyMethod* used = nullptr)
{
    tolvan::SafeFileWrite file (target);
    if (! file.copyFrom (source, method))
        return false;
    // Asked after the copy, because the method that did the work may not be the one asked for.
    if (used != nullptr)
        *used = file.getCopyMethodUsed();
    return file.commit().wasOk();
}

const CopyMethod allMethods[] { CopyMethod::sharedBlocks, CopyMethod::kernelCopy, CopyMethod::readAndWrite };
} // namespace

// Empty, tiny, odd-sized and large (past the 1 MiB buffer and not a multiple of it) files, by each method
// asked for first; a method the file system lacks gives way to a slower one, never a faster one.
TEST_F (SafeFileWriteTest, ACopyIsByteIdenticalByEveryMethod)
{
    for (const size_t size : { (size_t) 0, (size_t) 1, (size_t) 100003, (size_t) 48 * 1024 * 1024 + 7 })
    {
        const auto source = writeSource (temp.file ("source.bin"), size);
        for (const auto method : allMethods)
        {
            SCOPED_TRACE (juce::String (nameOf (method)) + ", " + juce::String ((juce::int64) size) + " bytes");
            const auto target = temp.file ("copy.bin");
            // Without this the second method would start on the first one's identical copy, and a
            // commit that replaced nothing would pass.
            target.replaceWithText ("old");
            CopyMethod used {};
            ASSERT_TRUE (copyWith (method, source, target, &used));
            // Relies on the enum's numbers rising from the fastest method to the slowest. Asked
            // for kernelCopy, the copy may end as kernelCopy or readAndWrite, but not as
            // sharedBlocks.
            EXPECT_GE ((int) used, (int) method);
            EXPECT_EQ (target.getSize(), (juce::int64) size);
            EXPECT_TRUE (bytesOf (target) == bytesOf (source));
            EXPECT_EQ (namesIn (temp.path()), juce::StringArray ({ "copy.bin", "source.bin" }));
        }
    }
}

// The kernel refuses to copy between some file systems (EXDEV): the copy still arrives, the slow way.
TEST_F (SafeFileWriteTest, ACopyOntoAnotherFileSystemFallsBackAndArrivesWhole)
{
    SmallFileSystem disk (16 * 1024); // room for the old copy and the new one side by side
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();

    // 3145733 bytes, so two copies take about 6 MiB of the 16 MiB.
    const auto source = writeSource (temp.file ("source.bin"), 3 * 1024 * 1024 + 5);
    for (const auto method : allMethods)
    {
        SCOPED_TRACE (nameOf (method));
        const auto target = disk.folder().getChildFile ("copy.bin");
        CopyMethod used {};
        ASSERT_TRUE (copyWith (method, source, target, &used));
        // Only shared blocks are ruled out; a kernel copy is accepted as well as read and write.
        EXPECT_NE (used, CopyMethod::sharedBlocks) << "blocks cannot be shared across file systems";
        EXPECT_TRUE (bytesOf (target) == bytesOf (source));
        EXPECT_EQ (namesIn (disk.folder()), juce::StringArray ({ "copy.bin" }));
    }
}

// Where the file system offers it, the copy shares the source's blocks instead of writing them again.
TEST_F (SafeFileWriteTest, OnAFileSystemWithSharedBlocksTheCopySharesThem)
{
    SharedBlocksFileSystem disk;
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();

    // 2049 times 4096 bytes, so with blocks of that size none is partly filled.
    const auto source = writeSource (disk.folder().getChildFile ("source.bin"), 8 * 1024 * 1024 + 4096);
    const auto target = disk.folder().getChildFile ("copy.bin");
    CopyMethod used {};
    ASSERT_TRUE (copyWith (CopyMethod::sharedBlocks, source, target, &used));
    // No fallback is accepted here, since this file system was made with shared blocks turned on.
    EXPECT_EQ (used, CopyMethod::sharedBlocks);
    EXPECT_TRUE (SharedBlocksFileSystem::allBlocksShared (target));
    EXPECT_TRUE (bytesOf (target) == bytesOf (source));

    // Asked to write the bytes, it writes them: nothing shared.
    ASSERT_TRUE (copyWith (CopyMethod::readAndWrite, source, target, &used));
    EXPECT_FALSE (SharedBlocksFileSystem::allBlocksShared (target));
    EXPECT_TRUE (bytesOf (target) == bytesOf (source));
    EXPECT_EQ (namesIn (disk.folder()), juce::StringArray ({ "copy.bin", "source.bin" }));
}

TEST_F (SafeFileWriteTest, UnderAFileSizeLimitACopyFailsLeavesNoTemporaryAndKeepsTheOldFile)
{
    // Written by the test process, where no limit applies, so only the copy in the child can hit
    // it.
    const auto source = writeSource (temp.file ("source.bin"), 300000);
    const auto old = patterned (3000);
    for (const auto method : allMethods)
    {
        SCOPED_TRACE (nameOf (method));
        const auto target = temp.file ("copy.bin");
        ASSERT_TRUE (tolvan::writeFileSafely (target, old).wasOk());
        const auto verdict = runUnderFileSizeLimit (20011, [&] { return copyWith (method, source, target); });
        ASSERT_TRUE (verdict.has_value()) << "the child crashed";
        EXPECT_FALSE (*verdict) << "a cut copy was reported as success";
        EXPECT_EQ (bytesOf (target), old);
        EXPECT_EQ (namesIn (temp.path()), juce::StringArray ({ "copy.bin", "source.bin" }));
    }
}

TEST_F (SafeFileWriteTest, OnANearlyFullFileSystemACopyFailsWithTheReasonAndKeepsTheOldFile)
{
    // 1 MiB would hold the 400000 bytes if it were empty, so the failure comes from the filler.
    SmallFileSystem disk (1024);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();

    const auto source = writeSource (temp.file ("source.bin"), 400000);
    const auto target = disk.folder().getChildFile ("copy.bin");
    const auto old = patterned (3000);
    ASSERT_TRUE (tolvan::writeFileSafely (target, old).wasOk());
    disk.fillLeaving (16 * 1024);

    for (const auto method : allMethods)
    {
        SCOPED_TRACE (nameOf (method));
        // Uses the object directly instead of copyWith, so that its error and its temporary can be
        // looked at while it is still alive.
        tolvan::SafeFileWrite file (target);
        EXPECT_FALSE (file.copyFrom (source, method));
        EXPECT_TRUE (file.getError().contains ("source.bin")) << file.getError();
        EXPECT_FALSE (file.getTemporaryFile().exists()) << "the temporary stays until the object dies";
        // A commit after a failed copy must fail too, or the partial content would replace the old
        // file.
        EXPECT_TRUE (file.commit().failed());
        EXPECT_EQ (bytesOf (target), old);
        EXPECT_EQ (namesIn (disk.folder()).size(), 2); // the old file and the filler
    }
}

// A source that ends before its stated size (as a file cut while it is copied does) is a short copy: a
// failure by every method, never a shorter file put in place. Kernel attribute files state 4096 bytes and
// hold a few.
TEST_F (SafeFileWriteTest, ASourceEndingBeforeItsSizeIsAShortCopyAndFails)
{
    const juce::File source ("/sys/devices/system/cpu/online");
    // A list such as "0-7" and a newline is 4 characters against a stated 4096. Where the file is
    // missing both sides are 0, and the test is skipped too.
    if (source.getSize() <= (juce::int64) source.loadFileAsString().length())
        GTEST_SKIP() << "no kernel attribute file that holds less than its size";

    for (const auto method : allMethods)
    {
        SCOPED_TRACE (nameOf (method));
        tolvan::SafeFileWrite file (temp.file ("copy.txt"));
        EXPECT_FALSE (file.copyFrom (source, method));
        EXPECT_TRUE (file.getError().contains ("the source ended after")) << file.getError();
        // The write object is still alive here, so the failed copy itself has removed the
        // temporary.
        EXPECT_TRUE (namesIn (temp.path()).isEmpty());
    }
}

// Asked between steps whether to go on, a copy stops when told to: a failure that leaves nothing.
TEST_F (SafeFileWriteTest, ACancelledCopyFailsAndLeavesNothing)
{
    // Large enough that the methods which can be cut need a second step; otherwise the cases with
    // one allowed step would never be stopped.
    const auto source = writeSource (temp.file ("source.bin"), 150 * 1024 * 1024 + 3);
    // Shared blocks are one step that cannot be cut, so only a stop before it counts there.
    const std::pair<CopyMethod, int> cases[] { { CopyMethod::sharedBlocks, 0 }, { CopyMethod::kernelCopy, 0 },
                                               { CopyMethod::kernelCopy, 1 }, { CopyMethod::readAndWrite, 0 },
                                               { CopyMethod::readAndWrite, 1 } };
    for (const auto& [method, stepsAllowed] : cases)
    {
        SCOPED_TRACE (juce::String (nameOf (method)) + ", stopped after " + juce::String (stepsAllowed) + " steps");
        int asked = 0;
        tolvan::SafeFileWrite file (temp.file ("copy.bin"));
        // With one step allowed, the first call compares 0 < 1 and goes on, the second 1 < 1 and
        // stops. The count is copied under a new name because C++17 lambdas cannot capture a
        // structured binding.
        EXPECT_FALSE (file.copyFrom (source, method, [&asked, steps = stepsAllowed] { return asked++ < steps; }));
        EXPECT_TRUE (file.getError().endsWith ("cancelled")) << file.getError();
        // One question more than the steps allowed: the copy asks before its first step and, once
        // refused, neither asks again nor tries the next method.
        EXPECT_EQ (asked, stepsAllowed + 1);
        EXPECT_EQ (namesIn (temp.path()), juce::StringArray ({ "source.bin" }));
    }
}

TEST_F (SafeFileWriteTest, ACopyOfWhatIsNotAReadableFileIsRefusedAndLeavesNothing)
{
    temp.file ("folder").createDirectory();
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // copy that opened it that way would hang the test.
    const auto fifo = temp.file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& source : { temp.file ("missing.bin"), temp.file ("folder"), fifo })
    {
        SCOPED_TRACE (source.getFileName());
        const auto result = tolvan::copyFileSafely (source, temp.file ("copy.bin"));
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Copying " + source.getFileName())) << result.getErrorMessage();
        // Neither copy.bin nor the missing source may have appeared.
        EXPECT_EQ (namesIn (temp.path()), juce::StringArray ({ "folder", "pipe" }));
    }

    // Into a write that already holds bytes, a copy would not be the file's content.
    writeSource (temp.file ("source.bin"), 10);
    tolvan::SafeFileWrite started (temp.file ("copy.bin"));
    // This one byte is what makes the copy below inadmissible; the source itself is readable.
    ASSERT_TRUE (started.write ("x", 1));
    EXPECT_FALSE (started.copyFrom (temp.file ("source.bin")));
}
