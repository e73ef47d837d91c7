/*
 * Checks the timeline's right-click menus as data: the build functions return a model, its lines
 * are compared as text, and handleMenuChoice() carries out an item id against that model. A model
 * can outlive the edit it was built from, so several tests change the edit between building and
 * choosing, and expect a vanished target to be logged and ignored. The fixture's presentMenu
 * collects models instead of opening popups; the last test removes it to drive a real popup by
 * keyboard.
 */
#include "tests/editors/TimelineTestSupport.h"
#include "tests/support/PixelChecks.h"

using namespace tolvan::test;

class TimelineTrackMenuTest : public TimelineTest
{
protected:
    using FolderTrack = audio_engine::FolderTrack;
    using MenuModel = TimelineComponent::MenuModel;

    // Keeps click and paste times unrounded. The test that inserts a MIDI clip turns snapping on
    // for itself.
    TimelineTrackMenuTest() { timeline->snapEnabled = false; }

    AudioTrack* auxTrack (const juce::String& name = "Aux") { return daw->addAuxReturn (name, -1); }
};

//==============================================================================
TEST_F (TimelineTrackMenuTest, TrackHeaderModelForEachTrackKind)
{
    auto* audio = audioTrack ("A");
    auto* midi = midiTrack ("M");
    auto* aux = auxTrack ("X");
    auto* clip = waveClip (*audio, 1.0, 1.0);

    // The setups run in list order and their state carries over, so a case must undo what an
    // earlier one left behind. The strings use the format of menuLines().
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        AudioTrack* track;
        juce::StringArray expected;
    };
    const std::vector<Case> cases {
        { "an audio track, nothing selected", [] {}, audio,
          { "20 Generate Audio...", "--", "7 Rename Track...", "1 Paste Clip at Playhead (Ctrl+V) (disabled)",
            "2 Add Stacked Automation Lane", "6 Create Submix Group (1 selected)", "3 Duplicate Track",
            "4 Render Track in Place (New Track Below)", "--", "5 Delete Track (Del)" } },
        { "a MIDI track while busy, three tracks selected, an audio clip copied",
          [&]
          {
              // Being busy disables the generate items and marks their text, while the editing
              // items stay enabled.
              timeline->isAiBusy = [] { return true; };
              // The clicked track is among the three, so both the group and the delete item count
              // 3.
              timeline->selectedTrackIds = { audio->itemID, midi->itemID, aux->itemID };
              // Paste stays disabled because an audio clip does not fit a MIDI track.
              daw->copyClip (*clip);
          },
          midi,
          { "20 Generate Audio... (AI Busy) (disabled)", "21 Generate MIDI... (AI Busy) (disabled)", "--",
            "7 Rename Track...", "1 Paste Clip at Playhead (Ctrl+V) (disabled)", "2 Add Stacked Automation Lane",
            "6 Create Submix Group (3 selected)", "3 Duplicate Track", "4 Render Track in Place (New Track Below)", "--",
            "5 Delete 3 Selected Tracks (Del)" } },
        { "an aux track with no groups",
          [&]
          {
              // An empty callback counts as not busy.
              timeline->isAiBusy = nullptr;
              timeline->selectedTrackIds.clear();
          },
          aux,
          { "20 Generate Audio...", "--", "7 Rename Track...", "1 Paste Clip at Playhead (Ctrl+V) (disabled)",
            "2 Add Stacked Automation Lane", "> Add aux to submix...", "  9999 (No Submix Groups yet) (disabled)",
            "3 Duplicate Track", "4 Render Track in Place (New Track Below)", "--", "5 Delete Track (Del)" } },
        { "an aux track inside the second of two groups",
          [&]
          {
              // The newest group is listed first, so G2 gets id 200 and G1 gets 201. Routing the
              // aux ticks its group and adds item 199, which the case without groups does not
              // have.
              daw->addSubmixGroup ("G1", nullptr);
              auto* g2 = daw->addSubmixGroup ("G2", nullptr);
              daw->routeAuxToSubmix (*aux, g2);
          },
          aux,
          { "20 Generate Audio...", "--", "7 Rename Track...", "1 Paste Clip at Playhead (Ctrl+V) (disabled)",
            "2 Add Stacked Automation Lane", "> Add aux to submix...", "  200 G2 [ticked]", "  201 G1",
            "199 Remove Aux from Submix (Route to Master)", "3 Duplicate Track", "4 Render Track in Place (New Track Below)",
            "--", "5 Delete Track (Del)" } },
    };

    for (const auto& c : cases)
    {
        // Names the case in a failure, since the menu text alone does not tell which setup was
        // active.
        SCOPED_TRACE (c.what);
        c.setUp();
        // The model is built after setUp(), because its texts and enabled states are fixed at that
        // moment.
        EXPECT_EQ (join (menuLines (timeline->buildTrackHeaderMenu (*c.track))), join (c.expected));
    }

    // The same clip that was refused on the MIDI track enables the item here, so the state depends
    // on clip and track together.
    daw->copyClip (*clip);
    EXPECT_TRUE (timeline->buildTrackHeaderMenu (*audio).find (1)->enabled) << "an audio clip pastes onto an audio track";
}

TEST_F (TimelineTrackMenuTest, LaneAndGroupHeaderModels)
{
    auto* audio = audioTrack ("A");
    auto* midi = midiTrack ("M");
    auto* group = daw->addSubmixGroup ("G", nullptr);

    EXPECT_EQ (join (menuLines (timeline->buildLaneMenu (*audio, 2.0))),
               join ({ "20 Generate Audio...", "--", "1 Paste Clip Here (Ctrl+V) (disabled)" }));
    // The MIDI lane adds the MIDI generator and the clip insertion, and the insertion stays
    // enabled while busy.
    timeline->isAiBusy = [] { return true; };
    EXPECT_EQ (join (menuLines (timeline->buildLaneMenu (*midi, 2.0))),
               join ({ "20 Generate Audio... (AI Busy) (disabled)", "21 Generate MIDI... (AI Busy) (disabled)", "--",
                       "1 Paste Clip Here (Ctrl+V) (disabled)", "2 Insert 4-Bar MIDI Clip Here" }));
    EXPECT_EQ (join (menuLines (timeline->buildGroupHeaderMenu (*group))),
               join ({ "1 Rename Submix Group...", "2 Add Stacked Automation Lane", "--", "3 Delete Submix Group (Del)" }));
}

TEST_F (TimelineTrackMenuTest, RightClicksOpenTheHeaderLaneAndGroupMenus)
{
    auto* audio = audioTrack ("A");
    auto* group = daw->addSubmixGroup ("G", nullptr);
    timeline->tracksChanged();

    // x 60 is inside the track header, as the time area begins at x 258. The second click is at
    // 258 + 52 * 5 = 518, which must come back as 5.0 s.
    click (60, middleOf (audio), right());
    click (xAt (5.0), middleOf (audio), right());
    click (60, middleOf (group), right());
    ASSERT_EQ (shownMenus.size(), 3u);
    EXPECT_EQ (shownMenus[0].kind, MenuModel::Kind::trackHeader);
    EXPECT_EQ (shownMenus[0].subject, audio->itemID);
    EXPECT_EQ (shownMenus[1].kind, MenuModel::Kind::lane);
    EXPECT_NEAR (shownMenus[1].time, 5.0, 0.02);
    EXPECT_EQ (shownMenus[2].kind, MenuModel::Kind::groupHeader);
    EXPECT_EQ (shownMenus[2].subject, group->itemID);
}

//==============================================================================
TEST_F (TimelineTrackMenuTest, StackedLanesCycleThroughTheParameters)
{
    auto* track = audioTrack();
    // Adds parameters beyond volume and pan, so the track has a longer list to cycle through.
    daw->insertStockPlugin (&track->getPluginList(), "Reverb", -1);
    auto* group = daw->addSubmixGroup ("G", nullptr);

    // Tracks and submix groups must follow the same lane rules, so both go through one loop.
    for (auto* owner : { (Track*) track, (Track*) group })
    {
        const auto parameters = timeline->getAutomatableParameters (owner, false);
        ASSERT_GE (parameters.size(), 2u);
        // Volume and pan must lead the list, as the order of the parameters decides which lane is
        // added next.
        EXPECT_EQ (parameters[0]->paramID, "volume");
        EXPECT_EQ (parameters[1]->paramID, "pan");
        const auto menu = owner == track ? timeline->buildTrackHeaderMenu (*track) : timeline->buildGroupHeaderMenu (*group);
        // Runs once more than there are parameters to reach the wrap-around: with two parameters,
        // the three choices give volume, pan, volume. One model serves for all the choices.
        for (size_t k = 0; k <= parameters.size(); ++k)
            timeline->handleMenuChoice (menu, 2);
        auto& lanes = timeline->automationLanes[owner->itemID];
        EXPECT_TRUE (lanes.shown);
        ASSERT_EQ (lanes.params.size(), parameters.size() + 1);
        for (size_t k = 0; k < lanes.params.size(); ++k)
            EXPECT_EQ (lanes.params[k], parameters[k % parameters.size()]) << k;
    }
}

TEST_F (TimelineTrackMenuTest, CreateSubmixGroupTakesTheSelectedNonAuxTracksOrTheClickedOne)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* c = audioTrack ("C");
    auto* aux = auxTrack ("X");
    int changes = 0;
    timeline->onTracksChanged = [&] { ++changes; };

    // With no tracks selected, the group takes the clicked track alone.
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*a), 6);
    ASSERT_EQ (daw->getSubmixGroups().size(), 1);
    EXPECT_EQ (a->getParentFolderTrack(), daw->getSubmixGroups()[0]);
    EXPECT_EQ (changes, 1);

    // The clicked track B is part of the selection, so C must land in the same new group.
    timeline->selectedTrackIds = { b->itemID, c->itemID, aux->itemID };
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*b), 6);
    ASSERT_EQ (daw->getSubmixGroups().size(), 2);
    auto* second = b->getParentFolderTrack();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (c->getParentFolderTrack(), second);
    EXPECT_EQ (aux->getParentFolderTrack(), nullptr) << "aux tracks are left out";
}

// The index in an item id is valid only for the moment the menu was built, so the choice has to be
// resolved through the model and not through the current group list.
TEST_F (TimelineTrackMenuTest, AuxIntoASubmixFollowsTheGroupItShowedEvenWhenTracksChangeMeanwhile)
{
    auto* aux = auxTrack ("X");
    auto* g1 = daw->addSubmixGroup ("G1", nullptr);
    auto* g2 = daw->addSubmixGroup ("G2", nullptr);
    const auto menu = timeline->buildTrackHeaderMenu (*aux);
    const auto* offered = itemWithText (menu, "G2");
    ASSERT_NE (offered, nullptr);
    // Submix items are numbered from 200, so the rest of the id is the group's index when the menu
    // was built.
    const auto index = offered->id - 200;
    ASSERT_EQ (daw->getSubmixGroups()[index], g2);

    // A group and a track added while the menu is open shift the indices; the answer still names G2.
    daw->addSubmixGroup ("New", nullptr);
    audioTrack ("Added");
    // Makes sure the index really points to another group now; otherwise a plain index lookup
    // would pass the test too.
    ASSERT_NE (daw->getSubmixGroups()[index], g2);
    timeline->handleMenuChoice (menu, offered->id);
    EXPECT_EQ (aux->getParentFolderTrack(), g2);

    // Needs a new model, because item 199 is offered only once the aux is inside a submix.
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*aux), 199);
    EXPECT_EQ (aux->getParentFolderTrack(), nullptr);

    const auto stale = timeline->buildTrackHeaderMenu (*aux);
    // The id is taken before the group goes, and the warning below can still name G1 because the
    // model kept its name.
    const auto g1Id = itemWithText (stale, "G1")->id;
    daw->deleteSubmixGroup (*g1);
    timeline->handleMenuChoice (stale, g1Id);
    EXPECT_EQ (aux->getParentFolderTrack(), nullptr);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: submix group 'G1' no longer exists."));
}

TEST_F (TimelineTrackMenuTest, DuplicateRenderPasteAndDeleteTracks)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* clip = waveClip (*a, 0.0, 1.0, 0.0, "One");
    int changes = 0;
    timeline->onTracksChanged = [&] { ++changes; };

    // Duplicating brings 2 tracks to 3 and rendering in place brings them to 4. Each reports one
    // change, hence 2.
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*a), 3);
    EXPECT_EQ (timeline->getAudioTracks().size(), 3);
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*a), 4);
    EXPECT_EQ (timeline->getAudioTracks().size(), 4);
    EXPECT_EQ (changes, 2);

    daw->copyClip (*clip);
    // The header menu has no time of its own, so its paste starts at the playhead.
    daw->edit->getTransport().setPosition (3.0);
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*b), 1);
    ASSERT_EQ (b->getClips().size(), 1);
    EXPECT_NEAR (b->getClips()[0]->getPosition().getStart(), 3.0, 1e-9);
    EXPECT_EQ (timeline->selectedClipId, b->getClips()[0]->itemID);

    // The lane menu carries the clicked time, so this paste goes to 6.0 while the playhead is
    // still at 3.0.
    timeline->handleMenuChoice (timeline->buildLaneMenu (*b, 6.0), 1);
    ASSERT_EQ (b->getClips().size(), 2);
    EXPECT_NEAR (b->getClips()[1]->getPosition().getStart(), 6.0, 1e-9);

    // The pastes left a clip selected; clearing it leaves only the track selection for the
    // deletion.
    timeline->clearSelection();
    timeline->selectedTrackIds = { a->itemID };
    // A is selected and B is clicked, so both go and 2 of the 4 tracks remain.
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*b), 5);
    EXPECT_EQ (timeline->getAudioTracks().size(), 2) << "the selection plus the clicked track";
    // The tracks are gone, so a and b are only compared as pointers and must not be read any more.
    EXPECT_FALSE (timeline->getAudioTracks().contains (a));
    EXPECT_FALSE (timeline->getAudioTracks().contains (b));
}

TEST_F (TimelineTrackMenuTest, GenerateMidiRangesAndInsertedClips)
{
    auto* midi = midiTrack ("M");
    AudioTrack* generatedOn = nullptr;
    audio_engine::TimeRange range;
    timeline->onGenerateMidi = [&] (AudioTrack* t, audio_engine::TimeRange r)
    {
        generatedOn = t;
        range = r;
    };
    AudioTrack* audioOn = nullptr;
    // A non-null marker that is never dereferenced. The later check for nullptr then proves that
    // the callback passed null, not that it failed to run.
    Clip* audioClip = reinterpret_cast<Clip*> (1);
    timeline->onGenerateAudio = [&] (AudioTrack* t, Clip* c)
    {
        audioOn = t;
        audioClip = c;
    };

    // A 0.2 s selection: the lane menu uses 16 beats from the click, the header the selection.
    timeline->selectionStartBeats = 4.0;
    timeline->selectionEndBeats = 4.4;
    // 16 beats are 8 s, so a click at 3.0 gives the range 3.0 to 11.0 despite the selection.
    timeline->handleMenuChoice (timeline->buildLaneMenu (*midi, 3.0), 21);
    EXPECT_EQ (generatedOn, midi);
    EXPECT_NEAR (range.start, 3.0, 1e-9);
    EXPECT_NEAR (range.end, 11.0, 1e-9);
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*midi), 21);
    EXPECT_NEAR (range.start, 2.0, 1e-9);
    EXPECT_NEAR (range.end, 2.2, 1e-9);

    // Audio can be generated from a MIDI track's menu as well. The lane menu has no clip to pass,
    // so the callback gets null.
    timeline->handleMenuChoice (timeline->buildLaneMenu (*midi, 3.0), 20);
    EXPECT_EQ (audioOn, midi);
    EXPECT_EQ (audioClip, nullptr);

    MidiClip* opened = nullptr;
    timeline->onOpenMidiClip = [&] (MidiClip* c) { opened = c; };
    // With a grid of one beat, the click at 2.7 s is beat 5.4, which snaps to beat 5, or 2.5 s.
    timeline->snapEnabled = true;
    timeline->gridBeats = 1.0;
    timeline->handleMenuChoice (timeline->buildLaneMenu (*midi, 2.7), 2);
    ASSERT_EQ (midi->getClips().size(), 1);
    auto* inserted = dynamic_cast<MidiClip*> (midi->getClips()[0].get());
    // Inserting also opens the new clip through the callback and selects it, so both must refer to
    // the clip in the track.
    EXPECT_EQ (opened, inserted);
    EXPECT_EQ (inserted->getName(), "MIDI Clip");
    EXPECT_NEAR (inserted->getPosition().getStart(), 2.5, 1e-9) << "the snapped click time";
    EXPECT_NEAR (inserted->getPosition().getLength(), 8.0, 1e-9) << "16 beats at 120 bpm";
    EXPECT_EQ (timeline->selectedClipId, inserted->itemID);
}

TEST_F (TimelineTrackMenuTest, DeletingAGroupClearsItsSelectionAndVanishedTargetsDoNothing)
{
    auto* a = audioTrack ("A");
    auto* group = daw->groupTracksIntoSubmix ("G", { a });
    timeline->selectedGroupId = group->itemID;
    int changes = 0;
    timeline->onTracksChanged = [&] { ++changes; };

    // Kept for a second choice after the group is deleted.
    const auto menu = timeline->buildGroupHeaderMenu (*group);
    timeline->handleMenuChoice (menu, 3);
    EXPECT_TRUE (daw->getSubmixGroups().isEmpty());
    // The id has to be cleared along with the group, or later commands would act on a group that
    // no longer exists.
    EXPECT_FALSE (timeline->selectedGroupId.isValid());
    EXPECT_EQ (changes, 1);

    // Choosing from the old model must neither add a lane nor report a change, so the count stays
    // at 1.
    timeline->handleMenuChoice (menu, 2);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: submix group 'G' no longer exists."));
    EXPECT_EQ (changes, 1);

    auto* gone = audioTrack ("Gone");
    auto* other = audioTrack ("Other");
    // Both models are built before the deletion, so the choices below refer to a track that has
    // since left the edit.
    const auto header = timeline->buildTrackHeaderMenu (*gone);
    const auto lane = timeline->buildLaneMenu (*gone, 1.0);
    daw->deleteTrack (*gone);
    timeline->handleMenuChoice (header, 3);
    timeline->handleMenuChoice (lane, 2);
    // The two are A, which outlived its group, and Other. Duplicating would have made a third.
    EXPECT_EQ (timeline->getAudioTracks().size(), 2) << "nothing duplicated";
    EXPECT_TRUE (other->getClips().isEmpty());
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: track 'Gone' no longer exists."));
}

//==============================================================================
TEST_F (TimelineTrackMenuTest, ThePopupShowsTheModelAndHandsTheChosenItemToTheHandler)
{
    auto* track = midiTrack ("Keys");
    // Without this callback the timeline opens a real popup.
    timeline->presentMenu = nullptr;
    // The component needs its own window on the desktop before it can show, take the focus and
    // open the popup.
    timeline->addToDesktop (0);
    timeline->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return timeline->isShowing(); }));
    AudioTrack* generatedFor = nullptr;
    timeline->onGenerateAudio = [&] (AudioTrack* t, Clip*) { generatedFor = t; };
    auto& modal = *juce::ModalComponentManager::getInstance();

    // A popup closes at once while no window of this program has the focus, and other programs on the
    // shared test display may take it: each attempt takes the focus back first.
    bool chosen = false;
    // A step that times out moves on to the next attempt, and the loop ends early once the
    // callback has run.
    for (int attempt = 0; attempt < 5 && ! chosen; ++attempt)
    {
        timeline->toFront (true);
        timeline->grabKeyboardFocus();
        if (! runUntil ([] { return juce::Process::isForegroundProcess(); }, 2000))
            continue;
        timeline->showTrackHeaderContextMenu (*track, { 300, 200 });
        // The window can exist before it is visible, so both are awaited before keys are sent.
        if (! runUntil ([&] { return modal.getNumModalComponents() > 0 && modal.getModalComponent (0)->isShowing(); }, 2000))
            continue;
        auto* window = modal.getModalComponent (0);
        EXPECT_EQ (timeline->lastMenu.kind, MenuModel::Kind::trackHeader);
        // Taken before the keys, because Return closes the menu.
        keepSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "TOLVAN_MENU_SNAPSHOT");

        // Down highlights the first item, "Generate Audio...", and Return chooses it.
        window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The choice arrives through the message loop after the key press, so the callback is
        // awaited.
        chosen = runUntil ([&] { return generatedFor != nullptr; }, 2000);
        // If the keys had no effect, the popup is still open; the next attempt must start without
        // a modal window, as it takes the one at index 0.
        juce::PopupMenu::dismissAllActiveMenus();
        runUntil ([&] { return modal.getNumModalComponents() == 0; }, 2000);
    }
    ASSERT_TRUE (chosen);
    EXPECT_EQ (generatedFor, track);
    // Takes the window off the desktop before the fixture destroys the timeline.
    timeline->removeFromDesktop();
}
