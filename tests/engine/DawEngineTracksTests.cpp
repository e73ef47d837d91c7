/*
 * Drives one DawEngine through adding, grouping, moving, deleting, copying and routing mixer
 * tracks, then checks plug-in chains, track order, outputs and log text. The tests share the
 * fixture's `daw` and the activity log. lastLogLine() shows just the newest entry, so it has to be
 * read straight after the call it belongs to. New tracks, groups and aux returns go to the top of
 * their kind, so the expected orders run opposite to creation. ChannelCopyTest adds a WAV writer
 * and a project switch for the duplicate and clipboard tests.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using tolvan::test::DawEngineTest;
using DE = DawEngine;
using namespace audio_engine;

// Plug-in types in processing order for a plain audio track. "volume" occurs twice, as the trim at
// index 0 and the fader at index 2, so position and not type tells them apart.
const juce::StringArray audioChannelChain { "volume", "acestep_64bit_mix_bus", "volume", "level", "auxsend" };

TEST_F (DawEngineTest, NewAudioTrackHasTheFullChannelChainAndASilentSendToBusZero)
{
    // An empty name asks the engine for a numbered default, here "Audio 1".
    auto* track = daw->addTrack ("", nullptr, DE::audio);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getName(), "Audio 1");
    EXPECT_EQ (lastLogLine(), "Added track: Audio 1");

    const auto& list = track->getPluginList();
    EXPECT_EQ (typesOf (list), audioChannelChain);

    // Index 4 is the "auxsend" entry of the chain. The cast gives null for another type, and the
    // ASSERT then stops the test before the pointer is used.
    auto* send = dynamic_cast<AuxSendPlugin*> (list[4]);
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (send->getBusNumber(), 0);
    EXPECT_FALSE (send->isEnabled());
    // An upper bound accepts whatever floor value the engine uses for silence, as long as it is
    // -100 dB or lower.
    EXPECT_LE (send->getGainDb(), -100.0f);

    // The mix bus has to carry the ID of the track it sits on, since MIDI routes refer to tracks
    // by ID.
    auto* mixBus = daw->findMixBusPlugin (list);
    ASSERT_NE (mixBus, nullptr);
    EXPECT_EQ (mixBus->getMidiOwnerTrackId(), track->itemID);
    EXPECT_GE (mixBus->getMidiOwnerSlot(), 0);

    EXPECT_EQ (daw->getTrimPlugin (track), list[0]);
    EXPECT_EQ (daw->getFaderPlugin (track), list[2]);
}

TEST_F (DawEngineTest, MidiTrackHoldsItsInstrumentAtIndexTwoAsAFixedPlugin)
{
    // The instrument type is registered before the track is added, so that it exists when the
    // chain is built.
    registerStandInInstrument();
    auto* track = daw->addTrack ("", nullptr, DE::midi);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getName(), "MIDI 1");

    const auto& list = track->getPluginList();
    // The instrument at index 2 shifts the fader to 3 and the send to 5. Code that uses the audio
    // track's indexes on a MIDI track would hit the wrong plug-in.
    EXPECT_EQ (typesOf (list), juce::StringArray ({ "volume", "acestep_64bit_mix_bus", "4osc", "volume", "level", "auxsend" }));
    EXPECT_EQ (daw->getTrackInfo (track->itemID).instrumentPluginId, list[2]->itemID);
    EXPECT_TRUE (daw->isFixedChannelPlugin (list[2], track));
    EXPECT_TRUE (daw->isMidiTrack (track));
}

TEST_F (DawEngineTest, FirstAuxReturnIsBusZeroAndReusesTheSendsTracksAlreadyHold)
{
    // This track exists before the bus and already holds a send to bus 0, so creating bus 0 must
    // find that send instead of adding another.
    auto* track = daw->addTrack ("Vox", nullptr, DE::audio);
    // A bus number of -1 takes the next number: 0 here and 1 for "Hall" below.
    auto* aux = daw->addAuxReturn ("", -1);
    ASSERT_NE (aux, nullptr);
    EXPECT_EQ (aux->getName(), "AUX 1");
    EXPECT_EQ (lastLogLine(), "Added empty Aux Return bus #0: AUX 1");
    EXPECT_EQ (typesOf (aux->getPluginList()), juce::StringArray ({ "auxreturn", "acestep_64bit_mix_bus", "volume", "level" }));
    EXPECT_EQ (daw->getTrackInfo (aux->itemID).kind, DE::aux);
    EXPECT_EQ (daw->getOrCreateAuxSend (aux, 0), nullptr) << "aux returns have no sends";

    // Sends are counted by walking the whole list, because the single pointer from findAuxSend
    // could not reveal a duplicate.
    int sendsToBusZero = 0;
    for (auto* plugin : track->getPluginList().getPlugins())
        if (auto* send = dynamic_cast<AuxSendPlugin*> (plugin); send != nullptr && send->getBusNumber() == 0)
            ++sendsToBusZero;
    EXPECT_EQ (sendsToBusZero, 1);

    // The next bus gets the next number and a send on every channel, groups included.
    auto* group = daw->addSubmixGroup ("", nullptr);
    auto* second = daw->addAuxReturn ("Hall", -1);
    // Buses 0 and 1 are taken, so the next number is 2.
    EXPECT_EQ (daw->getNextAuxBusNumber(), 2);
    EXPECT_NE (daw->findAuxSend (track, 1), nullptr);
    EXPECT_NE (daw->findAuxSend (group, 1), nullptr);
    EXPECT_EQ (daw->findAuxSend (aux, 1), nullptr);

    const auto buses = daw->getAuxBuses();
    ASSERT_EQ (buses.size(), 2u);
    EXPECT_EQ (buses[0].track, second) << "new aux returns go to the top";
    EXPECT_EQ (buses[0].busNumber, 1);
    // Array comparison is order-sensitive: the newest aux comes first, and the main mixer list
    // leaves aux returns out.
    EXPECT_EQ (daw->getAuxTracks(), juce::Array<AudioTrack*> ({ second, aux }));
    EXPECT_EQ (daw->getMainMixerTracks(), juce::Array<Track*> ({ group, track }));
}

TEST_F (DawEngineTest, SubmixGroupsAreNamedColouredAndChained)
{
    // Both an empty name and the bare default "Submix Group" get a number, giving 1 and 2. A
    // custom name is kept as typed, even when it repeats.
    auto* first = daw->addSubmixGroup ("", nullptr);
    auto* second = daw->addSubmixGroup ("Submix Group", nullptr);
    auto* customA = daw->addSubmixGroup ("Drums", nullptr);
    auto* customB = daw->addSubmixGroup ("Drums", nullptr);

    EXPECT_EQ (first->getName(), "Submix Group 1");
    EXPECT_EQ (second->getName(), "Submix Group 2");
    EXPECT_EQ (customA->getName(), "Drums");
    EXPECT_EQ (customB->getName(), "Drums");
    EXPECT_EQ (lastLogLine(), "Added Submix Group: Drums");
    // A group starts without an aux send, unlike an audio track. No aux bus exists at this point.
    EXPECT_EQ (typesOf (first->getPluginList()), juce::StringArray ({ "volume", "acestep_64bit_mix_bus", "volume", "level" }));

    // The sixteen opaque colours a group may get. Which group gets which entry is left open; just
    // membership and distinctness are checked.
    const juce::Array<juce::uint32> palette { 0xff10b981, 0xff8b5cf6, 0xfff59e0b, 0xffec4899, 0xff3b82f6, 0xff14b8a6,
                                              0xfff97316, 0xffa855f7, 0xff84cc16, 0xffef4444, 0xff06b6d4, 0xffeab308,
                                              0xff6366f1, 0xffd946ef, 0xff22c55e, 0xff0ea5e9 };
    std::set<juce::uint32> used;
    for (auto* group : { first, second, customA, customB })
    {
        const auto argb = daw->getSubmixColour (group).getARGB();
        EXPECT_TRUE (palette.contains (argb));
        // insert() returns false in `second` when the value is already in the set, so a repeated
        // colour fails here.
        EXPECT_TRUE (used.insert (argb).second) << "colours stay distinct while the palette lasts";
    }
}

TEST_F (DawEngineTest, WithThePaletteUsedUpColoursComeFromRandomHues)
{
    // Sixteen groups take up all sixteen palette entries, which forces the next pick onto the
    // random path.
    for (int i = 0; i < 16; ++i)
        daw->addSubmixGroup ("", nullptr);

    // The hue is random, so just saturation, brightness and alpha can be checked. The tolerance
    // covers rounding to 8-bit channels: 0.9 * 255 is 229.5, and 230 / 255 reads back as about
    // 0.902.
    const auto colour = daw->pickSubmixColour();
    EXPECT_NEAR (colour.getSaturation(), 0.72f, 0.01f);
    EXPECT_NEAR (colour.getBrightness(), 0.9f, 0.01f);
    EXPECT_EQ (colour.getAlpha(), 255);
}

TEST_F (DawEngineTest, GroupingTracksRoutesThemIntoANewGroup)
{
    auto* a = daw->addTrack ("A", nullptr, DE::audio);
    auto* b = daw->addTrack ("B", nullptr, DE::audio);
    auto* aux = daw->addAuxReturn ("", -1);

    // With nothing but an aux return in the list there is nothing to group, so the call returns
    // null and logs a warning.
    EXPECT_EQ (daw->groupTracksIntoSubmix ("Bus", { aux }), nullptr);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_EQ (lastLogLine(), "Use right-click 'Add aux to submix...' to add an Aux Return to an existing Submix Group.");

    // Null and aux entries are skipped, not treated as errors: four entries go in, two tracks are
    // grouped, and the log counts two.
    auto* group = daw->groupTracksIntoSubmix ("Bus", { a, nullptr, aux, b });
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (lastLogLine(), "Grouped 2 tracks into Submix Group: Bus");
    EXPECT_EQ (a->getParentFolderTrack(), group);
    EXPECT_EQ (b->getParentFolderTrack(), group);
    EXPECT_EQ (aux->getParentFolderTrack(), nullptr);
    // A track inside a group reports the group's name as its destination.
    EXPECT_EQ (daw->getOutputDestinationName (*a), "Bus");
}

TEST_F (DawEngineTest, MoveTrackFollowsItsPlacementRules)
{
    // Added in reverse, because each new track goes to the top; the list then reads A, B, C.
    auto* c = daw->addTrack ("C", nullptr, DE::audio);
    auto* b = daw->addTrack ("B", nullptr, DE::audio);
    auto* a = daw->addTrack ("A", nullptr, DE::audio);
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "A", "B", "C" }));

    // The third argument picks the side of the target, false for after and true for before. The
    // fourth asks to go inside the target group.
    EXPECT_TRUE (daw->moveTrack (*a, c, false, false));
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "B", "C", "A" }));
    EXPECT_EQ (lastLogLine(), "Reordered 'A'");

    // A move that would change nothing returns false, and so does a track aimed at itself.
    EXPECT_FALSE (daw->moveTrack (*a, c, false, false)) << "already there";
    EXPECT_FALSE (daw->moveTrack (*a, a, true, false));

    // Into a group: first among its tracks, output reset to the group.
    auto* group = daw->addSubmixGroup ("G", nullptr);
    // "Inner" is in the group first, so the order "B", "Inner" below shows that a track moved in
    // goes to the front.
    auto* inner = daw->addTrack ("Inner", group, DE::audio);
    // B gets an explicit output before the move. Without it, usesDefaultOutput() would be true
    // from the start and the reset would go unproved.
    b->getOutput().setOutputToTrack (c);
    EXPECT_TRUE (daw->moveTrack (*b, group, false, true));
    EXPECT_EQ (lastLogLine(), "Reordered 'B' into Submix 'G'");
    EXPECT_EQ (namesOf (group->getChildTracks()), juce::StringArray ({ "B", "Inner" }));
    EXPECT_TRUE (b->getOutput().usesDefaultOutput());

    // A group dropped on a track inside another group lands beside that other group at the top level.
    auto* other = daw->addSubmixGroup ("H", nullptr);
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "H", "G", "C", "A" }));
    // H starts ahead of G. Aimed after Inner, it ends up directly after G, the group that holds
    // Inner.
    EXPECT_TRUE (daw->moveTrack (*other, inner, false, false));
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "G", "H", "C", "A" }));

    // A group never goes into itself; no target takes a track to the end of the top level.
    EXPECT_FALSE (daw->moveTrack (*group, inner, true, true));
    // Inner leaves G, so the top level grows from four names to five.
    EXPECT_TRUE (daw->moveTrack (*inner, nullptr, false, false));
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "G", "H", "C", "A", "Inner" }));
}

TEST_F (DawEngineTest, AuxTracksMoveOnlyAmongAuxTracks)
{
    auto* track = daw->addTrack ("T", nullptr, DE::audio);
    auto* aux1 = daw->addAuxReturn ("", -1);
    auto* aux2 = daw->addAuxReturn ("", -1);
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "AUX 2", "AUX 1", "T" }));

    // The split holds both ways: an aux cannot be placed beside a plain track, nor a plain track
    // beside an aux.
    EXPECT_FALSE (daw->moveTrack (*aux1, track, true, false));
    EXPECT_FALSE (daw->moveTrack (*track, aux1, true, false));

    // The entry count is taken after the two refused moves, so it covers the successful move
    // alone. The last log line could not show that nothing was added.
    const auto entries = ActivityLog::getInstance().getEntries().size();
    EXPECT_TRUE (daw->moveTrack (*aux1, aux2, true, false));
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "AUX 1", "AUX 2", "T" }));
    EXPECT_EQ (ActivityLog::getInstance().getEntries().size(), entries) << "aux moves are not logged";
}

TEST_F (DawEngineTest, DeletingKeepsTheLastTrackAndCleansUpAfterTheDeletedOne)
{
    // The fixture starts without tracks, so this one is the last remaining track and cannot be
    // deleted.
    auto* only = daw->addTrack ("Only", nullptr, DE::audio);
    EXPECT_FALSE (daw->deleteTrack (*only));
    EXPECT_EQ (lastLogLine(), "Cannot delete the last remaining track.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);

    auto* aux = daw->addAuxReturn ("", -1);
    auto* receiver = daw->addTrack ("Receiver", nullptr, DE::audio);

    // The receiver takes its MIDI from the track about to go.
    auto* receiverBus = daw->findMixBusPlugin (receiver->getPluginList());
    // The MIDI source is held in two places, the track info and the receiver's mix bus plug-in.
    // Both are set here because deletion has to clear both.
    daw->getTrackInfo (receiver->itemID).midiSourceTrackId = only->itemID;
    setMidiRouteSource (*receiverBus, only->itemID);
    // This creates an insertsBypassed entry for the track, which gives the later count of zero
    // something to prove.
    daw->setInsertsBypassed (only, true);
    // The ID is copied now because the track pointer must not be used once the track is deleted.
    const auto onlyId = only->itemID;

    EXPECT_TRUE (daw->deleteTrack (*only));
    EXPECT_EQ (lastLogLine(), "Deleted track: Only");
    // count() looks up an ID without adding it, so the check leaves the map as deletion left it.
    EXPECT_EQ (daw->trackInfo.count (onlyId), 0u);
    EXPECT_EQ (daw->insertsBypassed.count (onlyId), 0u);
    EXPECT_FALSE (daw->getTrackInfo (receiver->itemID).midiSourceTrackId.isValid());
    EXPECT_FALSE (receiverBus->getMidiSourceTrackId().isValid());
    // A source slot of -1 stands for no MIDI source.
    EXPECT_EQ (receiverBus->getMidiSourceSlot(), -1);

    // Aux returns count as tracks for this rule: the last plain track can go while an aux remains,
    // and then the aux is the one that must stay.
    EXPECT_TRUE (daw->deleteTrack (*receiver));
    EXPECT_FALSE (daw->deleteTrack (*aux)) << "the aux bus is now the last track";
}

TEST_F (DawEngineTest, DeletingAGroupLeavesItsTracksAtTheTopLevel)
{
    auto* group = daw->addSubmixGroup ("G", nullptr);
    daw->addTrack ("One", group, DE::audio);
    daw->addTrack ("Two", group, DE::audio);
    // Kept for the colour lookup after deletion, when `group` is no longer usable.
    const auto groupId = group->itemID;

    EXPECT_TRUE (daw->deleteSubmixGroup (*group));
    EXPECT_EQ (lastLogLine(), "Deleted Submix Group: G");
    EXPECT_EQ (daw->submixColours.count (groupId), 0u);
    // The names are sorted first, so the test leaves open in which order the freed tracks land.
    auto names = topLevelNames();
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "One", "Two" }));
}

//==============================================================================
class ChannelCopyTest : public DawEngineTest
{
protected:
    // Writes a mono 16-bit sine of 4800 samples at 48 kHz, 0.1 seconds, and returns the same file.
    // The parent folder is created first because the output stream does not create it.
    juce::File writeSineWav (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The writer owns the stream and finishes the WAV header when it is destroyed at the end
        // of the function, so the caller gets a complete file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, 4800);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    // Replaces the project with an empty edit in another folder, as opening another project would.
    void switchToProjectIn (const juce::File& folder)
    {
        // The old edit is destroyed before its successor is made, so track and clip pointers taken
        // earlier are invalid after this call.
        daw->edit.reset();
        daw->edit = createEmptyEdit (*daw->engine, folder.getChildFile ("Other.tolvan"));
        // The edit is built directly here, so the master chain has to be added by hand.
        daw->ensureMasterChain();
    }
};

TEST_F (ChannelCopyTest, DuplicateCopiesKindLoraAndClipsWithFreshIds)
{
    auto* source = daw->addTrack ("Lead", nullptr, DE::aiAudio);
    daw->getTrackInfo (source->itemID).loraPath = "/loras/a.safetensors";
    daw->getTrackInfo (source->itemID).loraScale = 0.5;
    auto clip = source->insertMIDIClip ("Riff", { 1.0, 3.0 });
    clip->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);
    // The source fader leaves its default so that 0 dB on the copy proves plug-in settings are not
    // carried over.
    daw->setFaderDb (source, -6.0f, false);

    auto* copy = daw->duplicateTrack (*source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getName(), "Lead (Copy)");
    EXPECT_EQ (lastLogLine(), "Duplicated track: Lead");
    // The copy sits directly below its source, whereas a newly added track goes to the top.
    EXPECT_EQ (copy->getIndexInParent(), source->getIndexInParent() + 1);

    const auto& info = daw->getTrackInfo (copy->itemID);
    EXPECT_EQ (info.kind, DE::aiAudio);
    EXPECT_EQ (info.loraPath, "/loras/a.safetensors");
    EXPECT_DOUBLE_EQ (info.loraScale, 0.5);
    EXPECT_EQ (typesOf (copy->getPluginList()), audioChannelChain);
    EXPECT_FLOAT_EQ (daw->getFaderDb (copy), 0.0f) << "a fresh chain, not the source's settings";

    ASSERT_EQ (copy->getClips().size(), 1);
    // Items are looked up by ID within an edit, so a clip that shared its source's ID would make
    // such lookups ambiguous.
    EXPECT_NE (copy->getClips()[0]->itemID, clip->itemID);
    EXPECT_EQ (dynamic_cast<MidiClip*> (copy->getClips()[0].get())->getSequence().getNotes().size(), 1);
}

TEST_F (ChannelCopyTest, PastedChannelGoesAfterTheTargetOrIntoAGroup)
{
    auto* source = daw->addTrack ("Keys", nullptr, DE::audio);
    // Pasting before anything was copied returns null.
    EXPECT_EQ (daw->pasteChannel (source), nullptr) << "empty clipboard";
    ASSERT_TRUE (daw->copyChannel (*source));
    EXPECT_EQ (lastLogLine(), "Copied channel 'Keys'");

    auto* pasted = daw->pasteChannel (source);
    ASSERT_NE (pasted, nullptr);
    EXPECT_EQ (pasted->getName(), "Keys (Copy)");
    EXPECT_EQ (lastLogLine(), "Pasted channel 'Keys (Copy)'");
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "Keys", "Keys (Copy)" }));

    auto* group = daw->addSubmixGroup ("G", nullptr);
    // A group as the target takes the pasted channel inside, instead of getting it as a neighbour.
    auto* intoGroup = daw->pasteChannel (group);
    EXPECT_EQ (intoGroup->getParentFolderTrack(), group);
}

TEST_F (ChannelCopyTest, PastedAuxChannelBecomesTheNextBusWhereverItWasAimed)
{
    auto* track = daw->addTrack ("T", nullptr, DE::audio);
    // An explicit bus number of 3 leaves 0 to 2 unused.
    auto* aux = daw->addAuxReturn ("Verb", 3);
    daw->copyChannel (*aux);

    auto* pasted = daw->pasteChannel (track);
    ASSERT_NE (pasted, nullptr);
    EXPECT_EQ (pasted->getName(), "Verb (Paste)");
    EXPECT_EQ (lastLogLine(), "Pasted Aux channel 'Verb (Paste)'");
    // The pasted bus gets 3 + 1 = 4, not the first gap at 0. It is at the front because new aux
    // returns go to the top, even though the paste was aimed at a plain track.
    EXPECT_EQ (daw->getAuxBuses().front().busNumber, 4);
    EXPECT_EQ (pasted->getParentFolderTrack(), nullptr);
}

TEST_F (ChannelCopyTest, MediaOfACopiedChannelStillResolveInAnotherProject)
{
    const auto projectA = temp.file ("Song A");
    const auto media = writeSineWav (projectA.getChildFile ("Audio/Imported Samples/kick.wav"));
    // Gives the edit a project file inside "Song A", the folder against which clip sources are
    // stored as relative paths.
    daw->edit->editFileRetriever = [projectA] { return projectA.getChildFile ("Song A.tolvan"); };

    auto* track = daw->addTrack ("Drums", nullptr, DE::audio);
    auto clip = insertWaveClip (*track, "kick", media, { { 0.0, 0.1 }, 0.0 });
    ASSERT_NE (clip, nullptr);
    // A precondition: with an absolute path stored, the paste would resolve anywhere and the test
    // would prove nothing.
    ASSERT_FALSE (juce::File::isAbsolutePath (clip->state[IDs::source].toString())) << "stored relative to project A";

    daw->copyChannel (*track);
    switchToProjectIn (temp.file ("Song B"));
    daw->addTrack ("Anchor", nullptr, DE::audio);

    auto* pasted = daw->pasteChannel (nullptr);
    ASSERT_NE (pasted, nullptr);
    ASSERT_EQ (pasted->getClips().size(), 1);
    auto* pastedClip = dynamic_cast<AudioClipBase*> (pasted->getClips()[0].get());
    ASSERT_NE (pastedClip, nullptr);
    // Resolved through the new edit. A relative reference carried over unchanged would be looked
    // up from the "Song B" folder and miss the file.
    EXPECT_EQ (daw->edit->resolveSourceReference (pastedClip->state[IDs::source].toString()), media);
}

//==============================================================================
TEST_F (DawEngineTest, RoutingRefusesEveryFeedbackLoop)
{
    auto* a = daw->addTrack ("A", nullptr, DE::audio);
    auto* b = daw->addTrack ("B", nullptr, DE::audio);

    EXPECT_FALSE (daw->routeTrackOutput (*a, a));
    EXPECT_EQ (lastLogLine(), "Blocked feedback loop: cannot route track to itself.");

    EXPECT_TRUE (daw->routeTrackOutput (*a, b));
    EXPECT_EQ (lastLogLine(), "A -> B");
    EXPECT_EQ (daw->getOutputDestinationName (*a), "B");

    EXPECT_FALSE (daw->routeTrackOutput (*b, a)) << "B -> A would close A -> B -> A";
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    // Just the two track names are required in the warning; its exact wording stays open.
    EXPECT_TRUE (lastLogLine().contains ("'A'") && lastLogLine().contains ("'B'"));
    // A refused route must leave the output as it was.
    EXPECT_TRUE (b->getOutput().usesDefaultOutput());

    // A group cannot be routed into a group inside it.
    auto* outer = daw->addSubmixGroup ("Outer", nullptr);
    auto* inner = daw->addSubmixGroup ("Inner", outer);
    EXPECT_FALSE (daw->routeTrackOutput (*outer, inner));
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_EQ (inner->getParentFolderTrack(), outer);
    EXPECT_EQ (outer->getParentFolderTrack(), nullptr);
}

TEST_F (DawEngineTest, RoutingMovesTracksIntoAndOutOfGroups)
{
    auto* a = daw->addTrack ("A", nullptr, DE::audio);
    auto* b = daw->addTrack ("B", nullptr, DE::audio);
    auto* group = daw->addSubmixGroup ("Bus", nullptr);

    // Routing to a group makes the track its child, while routing to a plain track sets an output
    // and leaves no parent.
    EXPECT_TRUE (daw->routeTrackOutput (*a, group));
    EXPECT_EQ (lastLogLine(), "A -> Bus");
    EXPECT_EQ (a->getParentFolderTrack(), group);

    // Routing to another track takes the track out of its group.
    EXPECT_TRUE (daw->routeTrackOutput (*a, b));
    EXPECT_EQ (a->getParentFolderTrack(), nullptr);
    EXPECT_EQ (a->getOutput().getOutputTrack(), b);

    // A null destination means the master. The log calls it "Master Bus", but
    // getOutputDestinationName gives "Master".
    EXPECT_TRUE (daw->routeTrackOutput (*a, nullptr));
    EXPECT_EQ (lastLogLine(), "A -> Master Bus");
    EXPECT_TRUE (a->getOutput().usesDefaultOutput());
    EXPECT_EQ (daw->getOutputDestinationName (*a), "Master");

    auto* aux = daw->addAuxReturn ("", -1);
    // The general routing call also accepts an aux return and assigns it to the group. The aux
    // then takes on the group's colour, and a null group undoes the assignment.
    EXPECT_TRUE (daw->routeTrackOutput (*aux, group));
    EXPECT_EQ (lastLogLine(), "Aux 'AUX 1' -> Submix Group 'Bus'");
    EXPECT_EQ (daw->getSubmixOfAux (aux), group);
    EXPECT_EQ (daw->getSubmixColour (aux), daw->getSubmixColour (group));
    EXPECT_TRUE (daw->routeAuxToSubmix (*aux, nullptr));
    EXPECT_EQ (lastLogLine(), "AUX 1 -> Master Bus");
    EXPECT_EQ (daw->getSubmixOfAux (aux), nullptr);
}
} // namespace
