// Imported media reach the disk before any project document names them: imports put their copies in
// place without waiting for the disk, and the save waits for all of them, or fails and keeps the old
// document when one did not get there. A source deleted after its import goes only once its copy is on disk.
#include "tests/engine/DawEngineExportTestSupport.h"
#include "tests/support/FileLimits.h"

#include <unistd.h>

using namespace tolvan::test;

namespace
{
class DawEngineImportDurabilityTest : public DawEngineRenderTest
{
protected:
    juce::File project() const { return temp.file ("projects/Song/Song.tolvan"); }

    AudioTrack* importOnNewTrack (const juce::File& file, bool deleteSource = false)
    {
        auto* track = daw->addTrack (file.getFileNameWithoutExtension(), nullptr, DawEngine::audio);
        EXPECT_TRUE (daw->importFileToTrack (file, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, deleteSource));
        return track;
    }

    static juce::File mediaOf (AudioTrack& track)
    {
        auto* clip = dynamic_cast<audio_engine::AudioClipBase*> (track.getClips().getFirst().get());
        return clip != nullptr ? clip->getCurrentSourceFile() : juce::File();
    }
};
} // namespace

// Both ways an import writes: the file's own bytes copied (already at the project rate) and a
// resampled one.
TEST_F (DawEngineImportDurabilityTest, ImportsWaitForTheDiskOnlyAtTheSaveWhichLeavesNothingPending)
{
    for (const double projectRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (projectRate);
        ASSERT_TRUE (daw->setSampleRate (projectRate));
        ASSERT_TRUE (daw->saveProjectAs (project()));
        importOnNewTrack (writeSine ("one", 1.0, 0.5f));
        importOnNewTrack (writeSine ("two", 1.0, 0.25f));
        EXPECT_EQ (daw->getNumUnflushedMedia(), 2);

        ASSERT_TRUE (daw->saveProject());
        EXPECT_EQ (daw->getNumUnflushedMedia(), 0);
    }
}

TEST_F (DawEngineImportDurabilityTest, ACopyThatDidNotReachTheDiskFailsTheSaveWithItsReasonAndKeepsTheOldDocument)
{
    ASSERT_TRUE (daw->setSampleRate (48000.0));
    ASSERT_TRUE (daw->saveProjectAs (project()));
    const auto before = snapshotFolder (project().getParentDirectory());

    auto* track = importOnNewTrack (writeSine ("cut", 1.0, 0.5f));
    const auto media = mediaOf (*track);
    ASSERT_TRUE (media.isAChildOf (project().getParentDirectory()));
    ASSERT_EQ (::truncate (media.getFullPathName().toRawUTF8(), 1000), 0);

    EXPECT_FALSE (daw->saveProject());
    EXPECT_TRUE (daw->lastProjectProblem.contains (media.getFileName())) << daw->lastProjectProblem;
    EXPECT_TRUE (daw->lastProjectProblem.contains ("reached the disk")) << daw->lastProjectProblem;
    const auto after = snapshotFolder (project().getParentDirectory());
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE (after.count (name) == 1 && after.at (name) == bytes) << name << " changed";

    // Asked again, the answer stays: the file is still not what was written.
    EXPECT_FALSE (daw->saveProject());

    // Once no clip uses the file, nothing the document names is at stake.
    auto* clip = track->getClips().getFirst().get();
    ASSERT_TRUE (daw->deleteClip (*clip));
    EXPECT_TRUE (daw->saveProject()) << daw->lastProjectProblem;
}

TEST_F (DawEngineImportDurabilityTest, ASourceDeletedAfterItsImportGoesOnlyOnceItsCopyIsOnDisk)
{
    ASSERT_TRUE (daw->setSampleRate (48000.0));
    ASSERT_TRUE (daw->saveProjectAs (project()));

    const auto kept = writeSine ("kept", 1.0, 0.5f);
    importOnNewTrack (kept);
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (daw->getNumUnflushedMedia(), 1);

    const auto handedOver = writeSine ("handed over", 1.0, 0.5f);
    auto* track = importOnNewTrack (handedOver, true);
    EXPECT_FALSE (handedOver.existsAsFile());
    EXPECT_TRUE (mediaOf (*track).existsAsFile());
    EXPECT_EQ (daw->getNumUnflushedMedia(), 1) << "the copy of a deleted source was left unflushed";
}

// A write error (here the file-size limit) still fails the import at once, whether the file's bytes are
// copied or resampled: no clip, no copy left behind, nothing pending.
TEST_F (DawEngineImportDurabilityTest, UnderAFileSizeLimitTheImportItselfFails)
{
    ASSERT_TRUE (daw->saveProjectAs (project()));
    const auto source = writeSine ("long", 2.0, 0.5f);
    const auto folder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples);
    for (const double projectRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (projectRate);
        ASSERT_TRUE (daw->setSampleRate (projectRate));
        const auto verdict = runUnderFileSizeLimit (20011, [&]
        {
            const auto media = daw->conformToProjectSampleRate (source, DawEngine::ProjectSubfolder::importedSamples, false);
            return media != source && daw->getNumUnflushedMedia() > 0;
        });
        ASSERT_TRUE (verdict.has_value()) << "the child crashed";
        EXPECT_FALSE (*verdict) << "a cut copy was taken for an import";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}
