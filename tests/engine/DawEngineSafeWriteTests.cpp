// Every file the facade writes, under a file-size limit (in a forked child) and on a nearly full file
// system: the failure is reported, the files already there stay byte for byte, and no temporary is left.
#include "base/SharedSettings.h"
#include "platform/SafeFileWrite.h"
#include "tests/engine/DawEngineExportTestSupport.h"
#include "tests/support/FileLimits.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvan::test;

namespace
{
// Adds to the render fixture what the write tests need: a fixed project path, ways to make a save
// or an export large, and a search for leftover temporaries.
class DawEngineSafeWriteTest : public DawEngineRenderTest
{
protected:
    // The project has a folder of its own, so a snapshot of the parent directory takes in the
    // document together with what is saved beside it.
    juce::File project() const { return temp.file ("projects/Song/Song.tolvan"); }

    // The long names make the saved document grow. Their first words are also what the nearly full
    // disk test counts after reopening, so the two have to change together.
    void addTracks (int count)
    {
        for (int i = 0; i < count; ++i)
            daw->addTrack ("Track with a long enough name " + juce::String (i), nullptr, DawEngine::audio);
    }

    // The returned clip belongs to the engine's edit and must not be used once that engine is
    // reset.
    audio_engine::MidiClip* midiClipWithNotes (int notes)
    {
        auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
        auto* clip = daw->createMidiClip (*track, { 0.0, 60.0 }, "Notes");
        // The modulo keeps pitches between 36 and 83, inside the MIDI range for whatever count is
        // asked.
        for (int i = 0; i < notes; ++i)
            clip->getSequence().addNote (36 + i % 48, i * 0.05, 0.04, 100, 0, nullptr);
        return clip;
    }

    static bool hasTemporaries (const std::map<juce::String, juce::MemoryBlock>& files)
    {
        // juce::File expects an absolute path, so the snapshot's name gets a leading slash before
        // the check.
        for (const auto& [name, bytes] : files)
            if (tolvan::isSafeWriteTemporary (juce::File ("/" + name)))
                return true;
        return false;
    }
};

// One writer of the facade: `prepare` writes the old files (and returns the folder they live in) and
// makes the next write bigger than the limit; `write` is what runs under the limit.
struct WriterCase
{
    const char* name;
    // Runs in the parent without the limit, before the snapshot is taken, so all it writes counts
    // as old content.
    std::function<juce::File()> prepare;
    // Runs in the forked child, so changes it makes in memory are lost to the parent; only its
    // return value and the files on disk come back. It must return true for success, also where
    // the engine call returns a file or a pointer.
    std::function<bool()> write;
};
} // namespace

// The cases reach into the fixture, so they are built inside the test body.
TEST_F (DawEngineSafeWriteTest, UnderAFileSizeLimitEveryWriterReportsFailureAndKeepsTheOldFiles)
{
    const auto sine = writeSine ("source", 2.0, 0.5f);
    // Set by the MIDI case's prepare and read by its write, which the child can do because the
    // fork copies the parent's memory. It is valid only until the next round resets the engine.
    audio_engine::MidiClip* midiClip = nullptr;
    // The lambdas capture by reference and look up the engine when they are called, so they work
    // on the one created for their own round.
    const std::vector<WriterCase> cases {
        { "project save (document and side-car)",
          [&] { EXPECT_TRUE (daw->saveProjectAs (project())); addTracks (150); return project().getParentDirectory(); },
          [&] { return daw->saveProject(); } },
        { "template",
          [&] { EXPECT_TRUE (daw->saveAsTemplate ("Band")); addTracks (150); return daw->getTemplateFile ("Band").getParentDirectory(); },
          [&] { return daw->saveAsTemplate ("Band"); } },
        { "MIDI export",
          [&]
          {
              midiClip = midiClipWithNotes (2);
              EXPECT_TRUE (daw->exportMidiClip (*midiClip, temp.file ("midi/out.mid")));
              // 4000 notes make 8000 note-on and note-off events. At three bytes or more each that
              // is at least 24000 bytes, above the limit of 20011.
              for (int i = 0; i < 4000; ++i)
                  midiClip->getSequence().addNote (40, 1.0 + i * 0.01, 0.01, 90, 0, nullptr);
              return temp.file ("midi");
          },
          [&] { return daw->exportMidiClip (*midiClip, temp.file ("midi/out.mid")); } },
        { "master export",
          [&]
          {
              addSineTrack ("tone", 0.0, 0.1, 0.5f);
              DawEngine::ExportMasterOptions options;
              options.destinationPath = temp.file ("exports/mix.wav").getFullPathName();
              EXPECT_TRUE (daw->exportMaster (options));
              // The mix grows from 0.1 s to 3 s, so it passes the limit and also differs from the
              // old file, which makes a partial overwrite visible.
              addSineTrack ("long", 0.0, 3.0, 0.5f);
              return temp.file ("exports");
          },
          [&]
          {
              // The path has to be the one prepare exported to, as the old mix there is what a
              // failed export could damage.
              DawEngine::ExportMasterOptions options;
              options.destinationPath = temp.file ("exports/mix.wav").getFullPathName();
              return daw->exportMaster (options);
          } },
        // The rate is set before the fork: a device restart in the forked child would wait for the
        // audio device's thread, which a fork does not copy, and have it killed by force.
        { "sample-rate conform of an import (a failed conform falls back to the source)",
          [&]
          {
              EXPECT_TRUE (daw->saveProjectAs (project()));
              // At this project rate the sine needs converting. The call hands back the source
              // when it fails, so comparing the result with it gives the verdict.
              EXPECT_TRUE (daw->setSampleRate (44100.0));
              return project().getParentDirectory();
          },
          [&] { return daw->conformToProjectSampleRate (sine, DawEngine::ProjectSubfolder::importedSamples, false) != sine; } },
        { "import of a file already in the project's form, copied whole (a failed copy falls back to the source)",
          [&]
          {
              EXPECT_TRUE (daw->saveProjectAs (project()));
              // The same call takes the copying route here, because the project rate now matches
              // the sine's.
              EXPECT_TRUE (daw->setSampleRate (48000.0));
              return project().getParentDirectory();
          },
          [&] { return daw->conformToProjectSampleRate (sine, DawEngine::ProjectSubfolder::importedSamples, false) != sine; } },
        { "join of two clips with the gap removed",
          [&]
          {
              EXPECT_TRUE (daw->saveProjectAs (project()));
              auto* track = daw->addTrack ("Takes", nullptr, DawEngine::audio);
              addSineClip (*track, "one", 0.0, 1.5, 0.5f);
              // The clips cover 0 to 1.5 s and 3 to 4.5 s, so without the gap the join has 3 s of
              // audio to write.
              addSineClip (*track, "two", 3.0, 1.5, 0.25f);
              return project().getParentDirectory();
          },
          [&]
          {
              // The track pointer in prepare was local, so the track is found again as the last
              // one in the edit; adding another track after it would break this.
              auto* track = daw->edit->getAllTracks().getLast();
              juce::Array<audio_engine::Clip*> clips;
              for (auto* clip : dynamic_cast<AudioTrack*> (track)->getClips())
                  clips.add (clip);
              return daw->joinClips (*dynamic_cast<AudioTrack*> (track), clips, true) != nullptr;
          } },
        { "settings",
          [&]
          {
              daw->setCustomNodesDir ("/old/nodes");
              // The value alone is about three times the limit, so the settings cannot be written
              // whole.
              daw->getSettings()->setValue ("big", juce::String::repeatedString ("x", 60000));
              return tolvan::SharedSettings::getFile().getParentDirectory();
          },
          [&] { return tolvan::SharedSettings::saveNow (*daw->getSettings()); } },
    };

    for (const auto& writerCase : cases)
    {
        SCOPED_TRACE (writerCase.name);
        // The old engine is destroyed before the new one is built. Assigning the new one directly
        // would have both alive for a moment, as make_unique runs before the old pointer is
        // released.
        daw.reset();
        pump (10);
        daw = std::make_unique<DawEngine>();
        removeStartupAuxReturns();

        const auto folder = writerCase.prepare();
        const auto before = snapshotFolder (folder);
        // With an empty snapshot the comparison below would have nothing to check and would pass.
        ASSERT_FALSE (before.empty());

        // The result has three states: no value when the child crashed, false when the failure was
        // reported, and true when a write claimed success.
        const auto verdict = runUnderFileSizeLimit (20011, [&] { return writerCase.write(); });
        ASSERT_TRUE (verdict.has_value()) << "the child crashed";
        EXPECT_FALSE (*verdict) << "a cut write was reported as success";

        const auto after = snapshotFolder (folder);
        EXPECT_FALSE (hasTemporaries (after));
        for (const auto& [name, bytes] : before)
        {
            // This must stop the test, since at() throws for a name that is gone.
            ASSERT_EQ (after.count (name), 1u) << name;
            EXPECT_TRUE (after.at (name) == bytes) << name << " changed";
        }
    }
}

TEST_F (DawEngineSafeWriteTest, OnANearlyFullFileSystemASaveFailsAndTheProjectStillOpens)
{
    SmallFileSystem disk (1024);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();

    const auto document = disk.folder().getChildFile ("Song/Song.tolvan");
    addTracks (2);
    ASSERT_TRUE (daw->saveProjectAs (document));
    const auto before = snapshotFolder (document.getParentDirectory());

    // The disk is filled only after the first save and its snapshot, so the small document is
    // complete and the larger one has to fit into what is left.
    disk.fillLeaving (8 * 1024);
    addTracks (60);
    EXPECT_FALSE (daw->saveProject());
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_TRUE (lastLogLine().contains ("(")) << "the reason is given: " << lastLogLine();

    const auto after = snapshotFolder (document.getParentDirectory());
    EXPECT_FALSE (hasTemporaries (after));
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE (after.count (name) == 1 && after.at (name) == bytes) << name;

    // Opening replaces the edit in memory, which holds 62 of these tracks, so the count of 2 below
    // can only come from the saved document.
    ASSERT_TRUE (daw->openProject (document));
    int saved = 0;
    for (auto* track : daw->edit->getAllTracks())
        saved += track->getName().startsWith ("Track with") ? 1 : 0;
    EXPECT_EQ (saved, 2);
}

TEST_F (DawEngineSafeWriteTest, AKillDuringASaveLoopNeverLeavesTheProjectUnloadable)
{
    addTracks (20);
    ASSERT_TRUE (daw->saveProjectAs (project()));

    // The fixed seed repeats the same delays in every run, though where in a save the kill lands
    // still depends on timing.
    juce::Random random (17);
    for (int round = 0; round < 6; ++round)
    {
        const auto child = ::fork();
        // A failed fork returns -1, and kill with -1 would signal every process this user may
        // signal, so the test has to stop here.
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The child must not leave this loop, or it would go on running the test as a second
            // copy. Each pass adds a track, so successive saves differ, and each round starts
            // again from the parent's 20 tracks.
            for (int i = 0;; ++i)
            {
                daw->addTrack ("Saved " + juce::String (i), nullptr, DawEngine::audio);
                daw->saveProject();
            }
        }
        // The delay lies between 30 and 149 ms, which moves the kill to different points of the
        // loop.
        juce::Thread::sleep (30 + random.nextInt (120));
        ::kill (child, SIGKILL);
        // Waiting makes sure the child has ended before its files are read, and it leaves no
        // zombie process.
        int status = 0;
        ::waitpid (child, &status, 0);

        // A separate engine reads the project, so the parent's edit stays as it was for the next
        // fork.
        DawEngine reader;
        ASSERT_TRUE (reader.openProject (project())) << "round " << round;
        // The side-car is parsed on its own, because the document could open while its companion
        // is cut short. Truncated JSON gives a value without an object, so the pointer would be
        // null.
        const auto sidecar = juce::JSON::parse (DawEngine::getSidecarFile (project()).loadFileAsString());
        EXPECT_NE (sidecar.getDynamicObject(), nullptr) << "round " << round;
    }

    // The next open removes what the kills left behind.
    ASSERT_TRUE (daw->openProject (project()));
    EXPECT_FALSE (hasTemporaries (snapshotFolder (project().getParentDirectory())));
}
