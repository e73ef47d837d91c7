/*
 * Checks that item ids stay unique, and that references to them stay right, while an edit is
 * copied, pasted, undone and redone. Two helpers gather the "id" properties of a state tree, and
 * the copy and undo tests run them over a subtree or the whole edit. The undo tests name a
 * transaction before each change, so that one undo or redo call covers exactly one change. They
 * then look items up by id, since an object may have left the edit in between.
 */
#include "AudioEngineTestSupport.h"

#include <set>

namespace audio_engine::test
{
namespace
{
// Visits the node itself and then its children recursively, so ids at any depth count. The
// multiset keeps repeated ids, which the uniqueness check relies on.
void collectIDs (const juce::ValueTree& tree, std::multiset<uint64_t>& ids)
{
    if (tree.hasProperty ("id"))
        ids.insert (EditItemID::fromProperty (tree, "id").getRawID());
    for (auto child : tree)
        collectIDs (child, ids);
}

// Copying into a set drops repeats, so the sizes differ when an id occurs twice: ids 5, 5, 7 give
// 2 against 3.
bool allUnique (const juce::ValueTree& tree)
{
    std::multiset<uint64_t> ids;
    collectIDs (tree, ids);
    return std::set<uint64_t> (ids.begin(), ids.end()).size() == ids.size();
}
} // namespace

TEST (EditItemIDTest, ParsesPrintsAndOrders)
{
    // This is 2^64 - 1, the largest raw id; parsing through a signed 64-bit integer would not hold
    // it.
    auto id = EditItemID::fromString ("18446744073709551615");
    EXPECT_EQ (id.getRawID(), 18446744073709551615ull);
    EXPECT_EQ (id.toString(), "18446744073709551615");
    EXPECT_FALSE (EditItemID::fromString ("").isValid());
    EXPECT_FALSE (EditItemID::fromString ("12abc").isValid());
    EXPECT_FALSE (EditItemID().isValid());
    // The order is numeric: compared as text, "10" would come before "2".
    EXPECT_LT (EditItemID::fromRawID (2), EditItemID::fromRawID (10));
    EXPECT_EQ (std::hash<EditItemID>() (EditItemID::fromRawID (7)), std::hash<EditItemID>() (EditItemID::fromRawID (7)));
}

TEST_F (EngineTest, RemappedCopiesHaveFreshIDsAndRewrittenInternalReferences)
{
    auto* folder = addFolder();
    auto* inner = addAudioTrack (folder);
    auto* routed = addAudioTrack (folder, inner);
    auto* outside = addAudioTrack (nullptr, folder);
    // Sets up three kinds of reference: one within the folder, one leading out of it, and one from
    // the input device state to a track in it.
    routed->getOutput().setOutputToTrack (inner);
    inner->getOutput().setOutputToTrack (outside);
    edit->getInputDeviceState().setTarget ("In 1-2", 0, inner->itemID, false, nullptr);

    auto copy = folder->state.createCopy();
    juce::ValueTree holder ("HOLDER");
    // Both copies hang under one holder so that a single remap covers them; the destination's
    // target can then follow the new id of the copied inner track.
    holder.appendChild (copy, nullptr);
    auto destination = edit->getInputDeviceState().state.getChild (0).createCopy();
    holder.appendChild (destination, nullptr);
    EditItemID::remapIDs (holder, *edit);

    std::multiset<uint64_t> oldIDs, newIDs;
    collectIDs (folder->state, oldIDs);
    collectIDs (copy, newIDs);
    EXPECT_EQ (oldIDs.size(), newIDs.size());
    for (auto id : newIDs)
        EXPECT_EQ (oldIDs.count (id), 0u);
    EXPECT_TRUE (allUnique (copy));

    auto copiedInner = copy.getChild (1);
    auto copiedRouted = copy.getChild (2);
    EXPECT_EQ (copiedRouted["outputTrackID"].toString(), copiedInner["id"].toString());
    EXPECT_EQ (copiedInner["outputTrackID"].toString(), outside->itemID.toString());   // leaves the subtree: kept
    EXPECT_EQ (destination.getChild (0)["targetID"].toString(), copiedInner["id"].toString());

    // The copy is a valid part of the edit once added.
    edit->state.appendChild (copy, &edit->getUndoManager());
    EXPECT_TRUE (allUnique (edit->state));
    // Folder, inner, routed and outside make 4 tracks, and the copied folder with its two children
    // adds 3.
    EXPECT_EQ (edit->getAllTracks().size(), 7);
}

TEST_F (EngineTest, InsertClipCopyRemapsOnlyWhenNeeded)
{
    auto* track = addAudioTrack();
    auto* clip = addClip (*track, 1.0, 2.0);
    auto copy = insertClipCopy (*track, clip->state);
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->itemID, clip->itemID);

    // The state is copied before the clip is removed. Once it is gone its id is free, so the paste
    // may keep it.
    auto cut = copy->state.createCopy();
    auto cutID = copy->itemID;
    copy->removeFromParent();
    copy = nullptr;
    auto pasted = insertClipCopy (*track, cut);
    ASSERT_NE (pasted, nullptr);
    EXPECT_EQ (pasted->itemID, cutID);

    juce::ValueTree foreign ("MIDICLIP");
    foreign.setProperty ("id", "999999", nullptr);
    auto fromElsewhere = insertClipCopy (*track, foreign);
    ASSERT_NE (fromElsewhere, nullptr);
    // No item here uses 999999, yet the paste must not keep it; a smaller id shows that a new one
    // was given.
    EXPECT_LT (fromElsewhere->itemID.getRawID(), 999999u);
    EXPECT_EQ (insertClipCopy (*track, juce::ValueTree ("PLUGIN")), nullptr);
}

TEST_F (EngineTest, UndoAndRedoGiveClipsBackUnderTheirIDs)
{
    auto& um = edit->getUndoManager();
    auto* track = addAudioTrack();
    auto* other = addAudioTrack (nullptr, track);

    um.beginNewTransaction ("insert");
    // Starts at 1.0 with length 4.0, so it ends at 5.0, the end expected again once the split is
    // undone.
    auto clipID = addClip (*track, 1.0, 4.0)->itemID;
    um.beginNewTransaction ("move");
    // This reference keeps the clip object alive after its removal, so the test can check that
    // undo brings back the same object.
    Clip::Ptr clip = edit->findClipForID (clipID);
    clip->moveTo (*other);
    EXPECT_EQ (clip->getTrack(), other);
    EXPECT_EQ (edit->findClipForID (clipID), clip.get());

    um.beginNewTransaction ("split");
    // Cuts 1.0-5.0 into 1.0-3.0, which stays with the clip, and 3.0-5.0 under a new id.
    auto right = split (*clip, 3.0);
    ASSERT_NE (right, nullptr);
    auto rightID = right->itemID;
    right = nullptr;

    um.beginNewTransaction ("delete");
    clip->removeFromParent();
    EXPECT_FALSE (clip->isInEdit());
    EXPECT_EQ (edit->findClipForID (clipID), nullptr);

    um.undo();   // delete
    EXPECT_EQ (edit->findClipForID (clipID), clip.get());
    EXPECT_EQ (clip->getPosition().getEnd(), 3.0);
    um.undo();   // split
    EXPECT_EQ (edit->findClipForID (rightID), nullptr);
    EXPECT_EQ (clip->getPosition().getEnd(), 5.0);
    um.undo();   // move
    EXPECT_EQ (clip->getTrack(), track);
    um.undo();   // insert
    EXPECT_EQ (edit->findClipForID (clipID), nullptr);
    EXPECT_EQ (track->getClips().size(), 0);

    // The redos replay insert, move, split and delete in that order, one per call.
    um.redo();
    EXPECT_NE (edit->findClipForID (clipID), nullptr);
    um.redo();
    EXPECT_EQ (edit->findClipForID (clipID)->getTrack(), other);
    um.redo();
    ASSERT_NE (edit->findClipForID (rightID), nullptr);
    EXPECT_EQ (edit->findClipForID (rightID)->getPosition().getStart(), 3.0);
    um.redo();
    EXPECT_EQ (edit->findClipForID (clipID), nullptr);

    // Undo never makes the counter hand out an id again.
    um.undo();
    um.undo();
    // The two undos took back the delete and the split, so rightID is no longer in the edit; a
    // counter rolled back with them could return it here.
    auto fresh = edit->createNewItemID();
    EXPECT_GT (fresh, rightID);
    EXPECT_TRUE (allUnique (edit->state));
}

TEST_F (EngineTest, UndoAndRedoGivePluginsBack)
{
    auto& um = edit->getUndoManager();
    auto* track = addAudioTrack();
    auto& list = track->getPluginList();

    um.beginNewTransaction ("insert");
    auto send = edit->getPluginCache().createNewPlugin ("auxsend");
    auto* inserted = list.insertPlugin (send, 1);
    EXPECT_EQ (inserted, send.get());
    EXPECT_EQ (list.indexOf (send.get()), 1);
    EXPECT_EQ (send->getOwnerTrack(), track);

    um.beginNewTransaction ("move");
    // Inserting a plugin already in the list moves it. Index -1 means the end, which is 2 in this
    // list of three.
    list.insertPlugin (send, -1);
    EXPECT_EQ (list.indexOf (send.get()), 2);

    um.beginNewTransaction ("remove");
    EXPECT_TRUE (list.removePlugin (*send));
    EXPECT_EQ (list.indexOf (send.get()), -1);
    EXPECT_EQ (edit->findPluginForID (send->itemID), nullptr);

    um.undo();
    EXPECT_EQ (list.indexOf (send.get()), 2);
    EXPECT_EQ (edit->findPluginForID (send->itemID), send.get());
    um.undo();
    EXPECT_EQ (list.indexOf (send.get()), 1);
    um.undo();
    // The two plugins the track started with remain.
    EXPECT_EQ (list.size(), 2);
    um.redo();
    EXPECT_EQ (list.indexOf (send.get()), 1);
    EXPECT_EQ (list[1]->getPluginType(), "auxsend");
}

TEST_F (EngineTest, UndoAndRedoGiveTracksBackUnderTheirIDs)
{
    auto& um = edit->getUndoManager();
    auto* folder = addFolder();
    auto* a = addAudioTrack (folder);
    auto* b = addAudioTrack (nullptr, folder);
    // Ids are noted now because the later lookups must not depend on track pointers from before
    // the delete.
    auto aID = a->itemID, bID = b->itemID, folderID = folder->itemID;
    addClip (*a, 0.0, 1.0);

    um.beginNewTransaction ("move");
    ASSERT_TRUE (edit->moveTrack (*b, { folder, a }));
    EXPECT_EQ (b->getParentFolderTrack(), folder);

    um.beginNewTransaction ("delete");
    edit->deleteTrack (folder);
    // The second track was moved into the folder, so deleting the folder takes all three tracks.
    EXPECT_EQ (edit->getAllTracks().size(), 0);
    EXPECT_EQ (edit->findTrackForID (aID), nullptr);

    um.undo();
    ASSERT_NE (edit->findTrackForID (folderID), nullptr);
    auto* restoredA = dynamic_cast<AudioTrack*> (edit->findTrackForID (aID));
    ASSERT_NE (restoredA, nullptr);
    EXPECT_EQ (restoredA->getClips().size(), 1);
    EXPECT_EQ (restoredA->getParentFolderTrack()->itemID, folderID);
    // The same number of plugins a new audio track starts with: undo must not add a second default
    // set.
    EXPECT_EQ (restoredA->getPluginList().size(), 2);

    um.undo();
    EXPECT_EQ (edit->findTrackForID (bID)->getParentFolderTrack(), nullptr);
    // With the move undone the second track is back at the top level, beside the folder and its
    // one child.
    EXPECT_EQ (edit->getAllTracks().size(), 3);
    um.redo();
    um.redo();
    EXPECT_EQ (edit->getAllTracks().size(), 0);
}
} // namespace audio_engine::test
