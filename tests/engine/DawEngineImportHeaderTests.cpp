// Audio and MIDI files whose headers lie: every one is refused with a clear error, nothing escapes
// from decoding, and the import leaves nothing behind.
#include "tests/engine/DawEngineClipTestSupport.h"

#include "platform/SafeFileWrite.h"

namespace tolvan::test
{
namespace
{
// A canonical PCM WAV header with the given fields and `dataBytes` bytes of silence after it.
juce::MemoryBlock wavWithHeader (juce::uint32 rate, juce::uint16 channels, juce::uint16 bits, juce::uint32 claimedDataBytes,
                                 size_t dataBytes)
{
    juce::MemoryOutputStream out;
    // Bytes per frame: 2 channels of 16 bits give 4, and no channels give 0.
    const auto blockAlign = (juce::uint16) (channels * bits / 8);
    out.write ("RIFF", 4);
    // The RIFF size covers everything after its first 8 bytes: 36 bytes of header plus the claimed
    // data. The sum is unsigned, so a claim of 0x7ffffff0 gives 0x80000014 without signed
    // overflow, and the cast keeps those bits.
    out.writeInt ((int) (36 + claimedDataBytes));
    out.write ("WAVEfmt ", 8);
    // 16 is the length of a plain PCM format chunk, and the 1 after it is the PCM format tag.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    // Writes the claimed length, while the next line writes the real one. A header lies about its
    // data when the two differ.
    out.writeInt ((int) claimedDataBytes);
    out.writeRepeatedByte (0, dataBytes);
    return out.getMemoryBlock();
}

struct HeaderCase
{
    const char* name;
    juce::MemoryBlock bytes;
    const char* reason; // part of the logged error
};

class ImportHeaderTest : public ClipEditTest {};
} // namespace

TEST_F (ImportHeaderTest, MalformedAudioHeadersAreRefusedWithAClearErrorAndLeaveNothing)
{
    // The last row keeps 30 bytes of a 44-byte header, which cuts it inside the format chunk,
    // before the data chunk begins.
    const HeaderCase cases[] = {
        { "one hertz", wavWithHeader (1, 2, 16, 4000, 4000), "sample rate (1 Hz)" },
        { "zero hertz", wavWithHeader (0, 2, 16, 4000, 4000), "" },
        { "999 hertz", wavWithHeader (999, 1, 16, 4000, 4000), "sample rate (999 Hz)" },
        { "800 kHz", wavWithHeader (800000, 2, 16, 4000, 4000), "sample rate (800000 Hz)" },
        { "no channels", wavWithHeader (44100, 0, 16, 4000, 4000), "" },
        { "200 channels", wavWithHeader (44100, 200, 16, 4000, 4000), "" },
        { "a length the file does not hold", wavWithHeader (44100, 2, 16, 0x7ffffff0, 4000), "more than the file holds" },
        { "truncated after the format", wavWithHeader (44100, 2, 16, 4000, 0).getSize() > 30 ? juce::MemoryBlock (wavWithHeader (44100, 2, 16, 4000, 0).getData(), 30) : juce::MemoryBlock(), "" },
    };

    auto* track = audioTrack();
    const auto folder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples);
    // Counts everything in the import folder, subfolders included, so that a leftover from any
    // case shows at the end.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size();

    for (const auto& headerCase : cases)
    {
        SCOPED_TRACE (headerCase.name);
        const auto file = media (juce::String (headerCase.name).replaceCharacter (' ', '_') + ".wav");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (tolvan::writeFileSafely (file, headerCase.bytes).wasOk());

        // Each case starts with an empty log, or a reason logged for an earlier file could satisfy
        // this one.
        ActivityLog::getInstance().clear();
        // The last argument asks for the source to be deleted after the import. The file must
        // survive all the same, since the import is refused.
        EXPECT_FALSE (daw->importFileToTrack (file, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, true));
        EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
        EXPECT_TRUE (lastLogLine().contains (file.getFileName())) << lastLogLine();
        // The reason may stand in an earlier entry than the last one, so the whole log is
        // searched.
        bool reasonLogged = false;
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            reasonLogged = reasonLogged || entry.message.contains (headerCase.reason);
        EXPECT_TRUE (reasonLogged) << lastLogLine();
        EXPECT_TRUE (file.existsAsFile()) << "a refused source is never deleted";
    }

    // Checked once after the loop: none of the refused files may have left a clip on the shared
    // track.
    EXPECT_EQ (track->getClips().size(), 0);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size(), before);
}

TEST_F (ImportHeaderTest, AFailedMidiImportLeavesNoCopyInTheMidiFolder)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    const auto midiFolder = daw->getProjectSubfolder (DawEngine::ProjectSubfolder::midi);

    const auto broken = media ("broken.mid");
    broken.getParentDirectory().createDirectory();
    // The text opens with MThd, the mark of a MIDI file, but no valid header length or fields
    // follow it, so the failure comes from parsing.
    ASSERT_TRUE (tolvan::writeTextSafely (broken, "MThd but nothing else"));
    EXPECT_FALSE (daw->importFileToTrack (broken, *track, 0.0, DawEngine::ProjectSubfolder::midi, false));
    EXPECT_EQ (lastLogLine(), "Could not parse MIDI file: broken.mid");
    // Whatever the import placed in the project's MIDI folder must be gone once parsing fails,
    // while the source stays.
    EXPECT_TRUE (midiFolder.findChildFiles (juce::File::findFiles, false).isEmpty());
    EXPECT_TRUE (broken.existsAsFile());
}
} // namespace tolvan::test
