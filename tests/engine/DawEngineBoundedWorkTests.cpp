// Work that stored input could make unbounded: absurd clip times on load, huge names, and long renders
// that a termination request must end.
#include "engine/TrackNaming.h"
#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"
#include "tests/engine/DawEngineExportTestSupport.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvan::test;

namespace
{
// The engine and temporary folder come from the base fixture. The class only gives these tests a
// suite name of their own.
class BoundedWorkTest : public DawEngineRenderTest {};

// Only the clip's times are bad. The rest has to be a loadable project, or opening would fail
// before the clip is reached. The three values differ in kind: a start near the top of the double
// range, a merely huge length, and an offset that is not a number.
const char* const absurdLengthDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<EDIT schema="tolvan-edit" schemaVersion="1" nextItemID="10">
  <TRANSPORT loopStart="0" loopEnd="0"/>
  <TEMPOSEQUENCE><TEMPO startBeat="0" bpm="120"/><TIMESIG numerator="4" denominator="4"/></TEMPOSEQUENCE>
  <MASTERPLUGINS><PLUGIN type="volume" id="1"/></MASTERPLUGINS>
  <AUDIOTRACK id="5" name="Long">
    <PLUGINS/>
    <MIDICLIP id="6" name="forever" start="1e300" length="1e12" offset="nan"><SEQUENCE/></MIDICLIP>
  </AUDIOTRACK>
</EDIT>
)";
} // namespace

TEST_F (BoundedWorkTest, AbsurdClipTimesAreLimitedOnLoadAndTheRepairIsLogged)
{
    const auto document = temp.file ("Long/Long.tolvan");
    document.getParentDirectory().createDirectory();
    ASSERT_TRUE (tolvan::writeTextSafely (document, absurdLengthDocument));

    // Emptied first, so that the message searched for below can only come from this load.
    ActivityLog::getInstance().clear();
    ASSERT_TRUE (daw->openProject (document));
    audio_engine::Clip* clip = nullptr;
    for (auto* track : daw->edit->getAllTracks())
        if (auto* audioTrack = dynamic_cast<AudioTrack*> (track); audioTrack != nullptr && ! audioTrack->getClips().isEmpty())
            clip = audioTrack->getClips()[0].get();
    ASSERT_NE (clip, nullptr);
    const auto limit = audio_engine::EditDocument::maxTimeSeconds;
    EXPECT_LE (clip->getPosition().getStart(), limit);
    EXPECT_LE (clip->getPosition().getLength(), limit);
    // NaN is neither above nor below any limit, so the offset is checked for being finite and not
    // against a maximum.
    EXPECT_TRUE (std::isfinite (clip->getPosition().getOffset()));

    bool logged = false;
    for (const auto& entry : ActivityLog::getInstance().getEntries())
        logged = logged || entry.message.contains ("hours were limited");
    EXPECT_TRUE (logged);
}

TEST_F (BoundedWorkTest, NamesAreCutWhereTracksAndGroupsAreMade)
{
    const auto huge = juce::String::repeatedString ("n", 200000);
    auto* track = daw->addTrack (huge, nullptr, DawEngine::audio);
    ASSERT_NE (track, nullptr);
    EXPECT_LE (track->getName().length(), tolvan::track_naming::maxNameLength);
    EXPECT_TRUE (track->getName().startsWith ("nnnn"));
    auto* second = daw->addTrack (huge, nullptr, DawEngine::audio);
    EXPECT_LE (second->getName().length(), tolvan::track_naming::maxNameLength);
    // Both tracks were asked for with the same text, so cutting alone would give them equal names.
    // The suffix that tells them apart must also fit within the limit.
    EXPECT_NE (second->getName(), track->getName()) << "a cut name is still made unique";
    auto* group = daw->addSubmixGroup (huge, nullptr);
    EXPECT_EQ (group->getName().length(), tolvan::track_naming::maxNameLength);
}

// In a child that handles termination signals as the program does: SIGTERM during a long export makes
// the export give up within a few seconds, and no temporary file stays behind.
TEST_F (BoundedWorkTest, ATerminationRequestEndsALongExportAndLeavesNoTemporary)
{
    addSineTrack ("tone", 0.0, 1.0, 0.5f);
    auto* silent = daw->addTrack ("Long", nullptr, DawEngine::midi);
    // 4 * 3600 = 14400 s against a tone of one second, so the render is still running when the
    // signal arrives.
    daw->createMidiClip (*silent, { 0.0, 4.0 * 3600.0 }, "four hours"); // the export runs past its end
    const auto exports = temp.file ("exports");
    exports.createDirectory();

    int pipeFds[2];
    ASSERT_EQ (::pipe (pipeFds), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::close (pipeFds[0]);
        // Installed before the ready byte is written. Otherwise SIGTERM could arrive under its
        // default action and kill the child, and WIFEXITED below would be false.
        tolvan::platform::quitOnTerminationSignals ([] {});
        [[maybe_unused]] auto ready = ::write (pipeFds[1], "r", 1);
        DawEngine::ExportMasterOptions options;
        options.destinationPath = exports.getChildFile ("long.wav").getFullPathName();
        options.normaliseMode = 0;
        // The exit code is turned round: 0 means the export gave up, 1 that it finished. _exit
        // skips the destructors and exit handlers the child inherited from the parent's test
        // process.
        const bool exported = daw->exportMaster (options);
        ::_exit (exported ? 1 : 0);
    }
    ::close (pipeFds[1]);
    char ready = 0;
    // Waits for the child. The parent has closed its own write end, so a child that dies early
    // gives 0 bytes and a failure here, not a hang.
    ASSERT_EQ (::read (pipeFds[0], &ready, 1), 1);
    ::close (pipeFds[0]);
    juce::Thread::sleep (500); // well into the render

    const auto sentAt = juce::Time::getMillisecondCounter();
    ::kill (child, SIGTERM);
    int status = 0;
    for (;;)
    {
        // Polled without blocking so that the 20 s deadline can be enforced. The unsigned
        // subtraction stays right when the millisecond counter wraps.
        if (::waitpid (child, &status, WNOHANG) == child)
            break;
        if (juce::Time::getMillisecondCounter() - sentAt > 20000)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            FAIL() << "the export did not stop on SIGTERM";
        }
        juce::Thread::sleep (10);
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - sentAt, 10000u);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the export reported success";
    // Any file counts, so a partial long.wav fails the test just as a leftover temporary would.
    EXPECT_TRUE (exports.findChildFiles (juce::File::findFiles, false, "*").isEmpty());
}
