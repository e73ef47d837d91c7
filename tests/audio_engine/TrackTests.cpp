/*
 * Builds small track trees in an Edit and checks placement, moving, limits, mute and solo, output
 * routing, deletion and feedback detection. A track's place in the tree matters beyond its order:
 * a folder is the default destination of its children, passes its mute and solo down, and takes
 * them along when it is moved or deleted. Tree order is mostly checked by joining track names into
 * one string. Default names number audio tracks and folders separately by creation, so the string
 * shows where each track ended up.
 */
#include "AudioEngineTestSupport.h"

namespace audio_engine::test
{
namespace
{
// Keeps the order of the array, so one string comparison checks both which tracks are there and
// how they are sorted.
juce::StringArray namesOf (const juce::Array<Track*>& tracks)
{
    juce::StringArray names;
    for (auto* t : tracks)
        names.add (t->getName());
    return names;
}
} // namespace

TEST_F (EngineTest, InsertPointsPlaceTracksAndNewTracksHoldVolumeThenMeter)
{
    auto* t1 = addAudioTrack();
    auto* t2 = addAudioTrack();                 // no preceding: first
    auto* f1 = addFolder (nullptr, t1);         // after t1
    auto* c1 = addAudioTrack (f1);              // first in folder
    auto* c2 = addAudioTrack (f1, c1);          // after c1 in folder
    auto* c0 = addAudioTrack (f1, t2);          // preceding not in the folder: first in folder

    // The full list goes depth first, with a folder ahead of its children. c0 was created last and
    // is Track 5, yet it leads the folder.
    EXPECT_EQ (namesOf (edit->getAllTracks()).joinIntoString (","), "Track 2,Track 1,Folder 1,Track 5,Track 3,Track 4");
    EXPECT_EQ (namesOf (edit->getTopLevelTracks()).joinIntoString (","), "Track 2,Track 1,Folder 1");
    // The flag decides whether tracks inside folders count: five audio tracks in all, but only t1
    // and t2 at the top level.
    EXPECT_EQ (getTracksOfType<AudioTrack> (*edit, true).size(), 5);
    EXPECT_EQ (getTracksOfType<AudioTrack> (*edit, false).size(), 2);
    EXPECT_EQ (getTracksOfType<FolderTrack> (*edit, true).getFirst(), f1);
    EXPECT_EQ (c0->getIndexInParent(), 0);
    EXPECT_EQ (c2->getIndexInParent(), 2);
    EXPECT_EQ (f1->getChildTracks().size(), 3);

    // Folders get the same two plug-ins as audio tracks. Other tests rely on this order when they
    // take the volume from index 0 or find an added plug-in at index 2.
    for (auto* track : { (Track*) t1, (Track*) f1 })
    {
        auto& list = track->getPluginList();
        ASSERT_EQ (list.size(), 2);
        EXPECT_EQ (list[0]->getPluginType(), "volume");
        EXPECT_EQ (list[1]->getPluginType(), "level");
        EXPECT_FLOAT_EQ (dynamic_cast<VolumeAndPanPlugin*> (list[0])->getVolumeDb(), 0.0f);
        EXPECT_EQ (list.getOwnerTrack(), track);
    }
}

TEST_F (EngineTest, TrackCountIsLimited)
{
    for (int i = 0; i < engine->getEngineBehaviour().getMaxNumTracks(); ++i)
        ASSERT_NE (addAudioTrack(), nullptr);
    // Folders share the limit with audio tracks: once audio tracks alone have used it up, a folder
    // is refused as well. Both calls return null.
    EXPECT_EQ (addAudioTrack(), nullptr);
    EXPECT_EQ (addFolder(), nullptr);
}

TEST_F (EngineTest, MoveTrackKeepsTheObjectAndRefusesAFolderIntoItself)
{
    auto* outer = addFolder();
    auto* inner = addFolder (outer);
    auto* a = addAudioTrack (inner);
    auto* b = addAudioTrack (nullptr, outer);

    EXPECT_FALSE (edit->moveTrack (*outer, { outer, nullptr }));
    // Here the new parent is a child of outer, so the check has to follow the whole chain of
    // ancestors and not just compare the two tracks.
    EXPECT_FALSE (edit->moveTrack (*outer, { inner, a }));
    EXPECT_EQ (inner->getParentFolderTrack(), outer);

    // Holds a reference across the move. The lookup by ID must then return this same object, not a
    // new one built from the moved state.
    Track::Ptr keep (b);
    ASSERT_TRUE (edit->moveTrack (*b, { inner, a }));
    EXPECT_EQ (b->getParentFolderTrack(), inner);
    EXPECT_EQ (edit->findTrackForID (keep->itemID), b);
    EXPECT_EQ (namesOf (edit->getAllTracks()).joinIntoString (","), "Folder 1,Folder 2,Track 1,Track 2");

    ASSERT_TRUE (edit->moveTrack (*a, { inner, b }));   // reorder within the folder
    EXPECT_EQ (namesOf (inner->getChildTracks()).joinIntoString (","), "Track 2,Track 1");
    // A folder without a preceding track means first place in that folder.
    ASSERT_TRUE (edit->moveTrack (*a, { inner, nullptr }));
    EXPECT_EQ (namesOf (inner->getChildTracks()).joinIntoString (","), "Track 1,Track 2");

    // With neither parent nor preceding track, inner becomes the first top-level track, ahead of
    // the folder it came from, and a stays inside it.
    ASSERT_TRUE (edit->moveTrack (*inner, {}));
    EXPECT_EQ (namesOf (edit->getTopLevelTracks()).joinIntoString (","), "Folder 2,Folder 1");
    EXPECT_EQ (a->getParentFolderTrack(), inner);
}

TEST_F (EngineTest, NamesKeepSixtyFourCharactersAndMuteSoloReachChildren)
{
    auto* folder = addFolder();
    auto* child = addAudioTrack (folder);
    auto* other = addAudioTrack (nullptr, folder);

    child->setName (juce::String::repeatedString ("x", 70));
    EXPECT_EQ (child->getName().length(), 64);

    folder->setMute (true);
    // Passing true includes the ancestors' mute, passing false asks for the track's own switch
    // only.
    EXPECT_TRUE (child->isMuted (true));
    EXPECT_FALSE (child->isMuted (false));
    EXPECT_FALSE (other->isMuted (true));

    // Solo spreads both ways, unlike the mute checked above: the folder counts as soloed through
    // its child, while the track outside it does not.
    child->setSolo (true);
    EXPECT_TRUE (folder->isSolo (true));    // a descendant is soloed
    EXPECT_FALSE (folder->isSolo (false));
    EXPECT_FALSE (other->isSolo (true));
    // Cleared first, so that the last check can only pass through the folder's solo.
    child->setSolo (false);
    folder->setSolo (true);
    EXPECT_TRUE (child->isSolo (true));    // an ancestor is soloed
}

TEST_F (EngineTest, OutputRoutingAndDefaultDestinations)
{
    auto* folder = addFolder();
    auto* inFolder = addAudioTrack (folder);
    auto* top = addAudioTrack (nullptr, folder);
    auto* bus = addAudioTrack (nullptr, top);

    EXPECT_EQ (inFolder->getOutput().getDestinationTrack(), folder);
    EXPECT_EQ (top->getOutput().getDestinationTrack(), nullptr);   // the master
    EXPECT_TRUE (top->getOutput().usesDefaultOutput());

    top->getOutput().setOutputToTrack (bus);
    EXPECT_EQ (top->getOutput().getDestinationTrack(), bus);
    EXPECT_TRUE (top->getOutput().outputsToDestTrack (*bus));
    EXPECT_FALSE (top->getOutput().usesDefaultOutput());

    top->getOutput().setOutputToTrack (top);   // itself: refused
    // The refused call leaves the earlier destination in place instead of falling back to the
    // default.
    EXPECT_EQ (top->getOutput().getDestinationTrack(), bus);

    // A track moved into a folder with its output reset sums into that folder.
    top->getOutput().setOutputToDefault();
    ASSERT_TRUE (edit->moveTrack (*top, { folder, inFolder }));
    EXPECT_EQ (top->getOutput().getDestinationTrack(), folder);
}

TEST_F (EngineTest, DeleteTrackResetsOutputsAndInputDestinations)
{
    auto* folder = addFolder();
    auto* inner = addAudioTrack (folder);
    auto* a = addAudioTrack (nullptr, folder);
    auto* b = addAudioTrack (nullptr, a);
    // This destination is a child of the deleted folder, so the deletion has to clean up for the
    // folder's descendants too. The route from b to a involves no deleted track and must survive.
    a->getOutput().setOutputToTrack (inner);
    b->getOutput().setOutputToTrack (a);
    auto& inputs = edit->getInputDeviceState();
    inputs.setTarget ("In 1-2", 0, inner->itemID, false, nullptr);
    // The same input feeds inner and b, so the deletion must drop one destination and keep the
    // other.
    inputs.setTarget ("In 1-2", 0, b->itemID, false, nullptr, 1);
    inputs.setTarget ("MIDI", 2, inner->itemID, false, nullptr);

    // Taken before the deletion, so that the restored destination can be compared by ID and not
    // through a pointer to a deleted track.
    auto innerID = inner->itemID;
    // Keeps the setup out of the transaction, so that undo brings back only what the deletion
    // removed: the tracks, the routing and the input destinations.
    edit->getUndoManager().beginNewTransaction ("delete");
    edit->deleteTrack (folder);
    EXPECT_TRUE (a->getOutput().usesDefaultOutput());
    EXPECT_FALSE (a->state.hasProperty ("outputTrackID"));
    EXPECT_EQ (b->getOutput().getDestinationTrack(), a);
    ASSERT_EQ (inputs.getDestinations ("In 1-2").size(), 1);
    EXPECT_EQ (inputs.getDestinations ("In 1-2")[0].targetID, b->itemID);
    EXPECT_TRUE (inputs.getDestinations ("MIDI").isEmpty());

    edit->getUndoManager().undo();
    EXPECT_EQ (a->getOutput().getDestinationTrack()->itemID, innerID);
    EXPECT_EQ (inputs.getDestinations ("In 1-2").size(), 2);
}

TEST_F (EngineTest, FeedbackLoopsAreFound)
{
    auto* folder = addFolder();
    auto* child = addAudioTrack (folder);
    auto* a = addAudioTrack (nullptr, folder);
    auto* b = addAudioTrack (nullptr, a);
    auto* c = addAudioTrack (nullptr, b);
    b->getOutput().setOutputToTrack (c);

    // The question is whether sending the first track into the second would close a circle. A
    // track sent into itself is the shortest one.
    EXPECT_TRUE (edit->wouldCreateFeedbackLoop (*a, *a));
    EXPECT_TRUE (edit->wouldCreateFeedbackLoop (*c, *b));      // b already feeds c
    // The path a, b, c ends there and never returns to a.
    EXPECT_FALSE (edit->wouldCreateFeedbackLoop (*a, *b));
    EXPECT_TRUE (edit->wouldCreateFeedbackLoop (*folder, *child));   // child sums into folder
    EXPECT_FALSE (edit->wouldCreateFeedbackLoop (*child, *a));

    // Aux buses: b sends to bus 2, a returns it; routing a into b closes the loop.
    b->getPluginList().insertPlugin (edit->getPluginCache().createNewPlugin ("auxsend"), -1);
    // Index 2, because a new track already holds volume and level and -1 appends after them.
    dynamic_cast<AuxSendPlugin*> (b->getPluginList()[2])->setBusNumber (2);
    a->getPluginList().insertPlugin (edit->getPluginCache().createNewPlugin ("auxreturn"), -1);
    dynamic_cast<AuxReturnPlugin*> (a->getPluginList()[2])->setBusNumber (2);
    // The circle runs from a to b, over bus 2 and back into a, with no track output leading back.
    EXPECT_TRUE (edit->wouldCreateFeedbackLoop (*a, *b));
    // With the return on bus 3, the send on bus 2 no longer reaches a.
    dynamic_cast<AuxReturnPlugin*> (a->getPluginList()[2])->setBusNumber (3);
    EXPECT_FALSE (edit->wouldCreateFeedbackLoop (*a, *b));
}
} // namespace audio_engine::test
