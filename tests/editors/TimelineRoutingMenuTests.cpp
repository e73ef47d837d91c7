/*
 * Checks the routing and automation-parameter menus without opening a window. A build function
 * turns the current edit into a menu model, the test compares its lines, and handleMenuChoice()
 * applies an id from that model to the engine. Tests often change the edit between these two
 * steps, as happens while a menu is open, and expect the choice to reach the target it showed or
 * to be dropped with a warning. Ids are therefore looked up in the model passed in, and a fresh
 * model is needed to see new ticks.
 */
#include "tests/editors/TimelineTestSupport.h"

using namespace tolvan::test;

// Expected lines are written as id, text and an optional tick mark, with "--" for a separator. Ids
// start at 100 for devices, 200 for submix groups, 500 for MIDI source tracks and 1000 for audio
// tracks, plus the index within that kind; 1 stands for None or Master.
class TimelineRoutingMenuTest : public TimelineTest
{
protected:
    using MenuModel = TimelineComponent::MenuModel;

    AudioTrack* auxTrack (const juce::String& name = "Aux") { return daw->addAuxReturn (name, -1); }

    juce::StringArray deviceLines (const juce::StringArray& names, const juce::String& current = {})
    {
        juce::StringArray lines;
        // The separator belongs to the device block, so a machine without devices gets neither.
        if (! names.isEmpty())
            lines.add ("--");
        for (int j = 0; j < names.size(); ++j)
            lines.add (juce::String (100 + j) + " " + names[j] + (names[j] == current ? " [ticked]" : ""));
        return lines;
    }
};

//==============================================================================
TEST_F (TimelineRoutingMenuTest, InputMenusListTheTrackKindsSources)
{
    auto* audio = audioTrack ("A");
    auto* m1 = midiTrack ("M1");
    auto* m2 = midiTrack ("M2");
    const auto audioInputs = daw->getAudioInputDeviceNames();
    const auto midiInputs = daw->getMidiInputDeviceNames();

    // The device names come from the machine running the test, so the expected list is built from
    // the engine's own answer. Joining the lines compares the whole menu at once, including its
    // order.
    juce::StringArray expected { "1 None [ticked]" };
    expected.addArray (deviceLines (audioInputs));
    EXPECT_EQ (join (menuLines (timeline->buildInputRoutingMenu (*audio))), join (expected));

    // Other MIDI tracks first (edit order), then the MIDI inputs.
    const auto others = daw->getMidiTracksExcept (m1);
    // With M1 left out, M2 is the sole other MIDI track and gets index 0, hence id 500 below.
    ASSERT_EQ (others.size(), 1);
    expected = { "1 None [ticked]", "--", "500 MIDI: M2" };
    expected.addArray (deviceLines (midiInputs));
    EXPECT_EQ (join (menuLines (timeline->buildInputRoutingMenu (*m1))), join (expected));

    // A track taking MIDI from another ticks that source, not "None".
    auto menu = timeline->buildInputRoutingMenu (*m1);
    int changes = 0;
    timeline->onTracksChanged = [&] { ++changes; };
    timeline->handleMenuChoice (menu, 500);
    EXPECT_EQ (daw->getTrackInfo (m1->itemID).midiSourceTrackId, m2->itemID);
    // One choice reports exactly one change, even though it affects the input of one track and the
    // use of another.
    EXPECT_EQ (changes, 1);
    // Ticks are set when the model is built, so the old one would still show None as ticked.
    menu = timeline->buildInputRoutingMenu (*m1);
    EXPECT_FALSE (menu.find (1)->ticked);
    EXPECT_TRUE (menu.find (500)->ticked);

    // M2 now feeds M1, so M1 is no source M2 may take MIDI from.
    EXPECT_EQ (itemWithText (timeline->buildInputRoutingMenu (*m2), "MIDI: M1"), nullptr);

    // None has to clear a MIDI track source as well as a device.
    timeline->handleMenuChoice (menu, 1);
    EXPECT_EQ (daw->getTrackInputName (*m1), "None");
}

TEST_F (TimelineRoutingMenuTest, DeviceChoicesUseTheNameTheMenuShowed)
{
    auto* audio = audioTrack ("A");
    const auto inputs = daw->getAudioInputDeviceNames();
    if (inputs.isEmpty())
        GTEST_SKIP() << "no audio inputs on this device";

    auto menu = timeline->buildInputRoutingMenu (*audio);
    timeline->handleMenuChoice (menu, 100);
    EXPECT_EQ (daw->getTrackInputName (*audio), inputs[0]);
    EXPECT_TRUE (timeline->buildInputRoutingMenu (*audio).find (100)->ticked);

    // A name that no longer exists is refused by the engine and changes nothing.
    menu.items.back().value = "No Such Device";
    timeline->handleMenuChoice (menu, menu.items.back().id);
    EXPECT_EQ (daw->getTrackInputName (*audio), inputs[0]);
}

TEST_F (TimelineRoutingMenuTest, MidiSourceThatVanishedDoesNothing)
{
    auto* m1 = midiTrack ("M1");
    auto* m2 = midiTrack ("M2");
    const auto menu = timeline->buildInputRoutingMenu (*m1);
    daw->deleteTrack (*m2);
    // M3 now takes the place M2 had, and a fresh menu would give it id 500. The old choice must
    // not land on it.
    midiTrack ("M3");
    timeline->handleMenuChoice (menu, 500);
    EXPECT_FALSE (daw->getTrackInfo (m1->itemID).midiSourceTrackId.isValid());
    // The name is still known after the track is gone because the menu carries it.
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: track 'M2' no longer exists."));
}

//==============================================================================
TEST_F (TimelineRoutingMenuTest, OutputMenuTicksTheCurrentDestination)
{
    auto* c = audioTrack ("C");
    auto* b = audioTrack ("B");
    auto* a = audioTrack ("A");
    auto* group = daw->addSubmixGroup ("G", nullptr);
    // Edit order: G, A, B, C (new tracks go first).
    const auto tracks = timeline->getAudioTracks();
    // The group is not in this list, so the audio tracks count from 0: A is 0, B is 1 and C is 2.
    ASSERT_EQ (tracks, (juce::Array<AudioTrack*> { a, b, c }));

    // A does not list itself, but its index stays reserved. The ids therefore start at 1001 here
    // and do not close the gap.
    EXPECT_EQ (join (menuLines (timeline->buildOutputRoutingMenu (*a))),
               join ({ "1 Out: Master [ticked]", "--", "200 Submix: G", "--", "1001 -> B", "1002 -> C" }));

    // Going into a group changes the track's parent folder, while going to a track sets its
    // output. The tick has to reflect both kinds of destination.
    timeline->handleMenuChoice (timeline->buildOutputRoutingMenu (*a), 200);
    EXPECT_EQ (a->getParentFolderTrack(), group);
    EXPECT_EQ (join (menuLines (timeline->buildOutputRoutingMenu (*a))),
               join ({ "1 Out: Master", "--", "200 Submix: G [ticked]", "--", "1001 -> B", "1002 -> C" }));

    timeline->handleMenuChoice (timeline->buildOutputRoutingMenu (*a), 1002);
    EXPECT_EQ (a->getOutput().getOutputTrack(), c);
    EXPECT_TRUE (timeline->buildOutputRoutingMenu (*a).find (1002)->ticked);

    timeline->handleMenuChoice (timeline->buildOutputRoutingMenu (*a), 1);
    // Master must undo both: the output track chosen last and the group the track was put in
    // before.
    EXPECT_EQ (a->getOutput().getOutputTrack(), nullptr);
    EXPECT_EQ (a->getParentFolderTrack(), nullptr);
    EXPECT_TRUE (timeline->buildOutputRoutingMenu (*a).find (1)->ticked);
}

TEST_F (TimelineRoutingMenuTest, OutputMenusNeverOfferADestinationThatLeadsBack)
{
    auto* c = audioTrack ("C");
    auto* b = audioTrack ("B");
    auto* a = audioTrack ("A");
    ASSERT_TRUE (daw->routeTrackOutput (*a, b));
    ASSERT_TRUE (daw->routeTrackOutput (*b, c));

    // C's output path would come back through A and B; B's through A.
    EXPECT_EQ (join (menuLines (timeline->buildOutputRoutingMenu (*c))), join ({ "1 Out: Master [ticked]" }));
    EXPECT_EQ (join (menuLines (timeline->buildOutputRoutingMenu (*b))),
               join ({ "1 Out: Master", "--", "1002 -> C [ticked]" }));

    // A loop closed while the menu was open is refused when the answer comes.
    auto* d = audioTrack ("D");
    const auto menu = timeline->buildOutputRoutingMenu (*d);
    const auto* toA = itemWithText (menu, "-> A");
    ASSERT_NE (toA, nullptr);
    // The chain is now A to B to C to D, and D to A would close it.
    ASSERT_TRUE (daw->routeTrackOutput (*c, d));
    timeline->handleMenuChoice (menu, toA->id);
    EXPECT_EQ (d->getOutput().getOutputTrack(), nullptr);
    // A still exists, so the choice passes the menu's own lookup and is turned down by the routing
    // check, which logs under its own category.
    EXPECT_TRUE (logged (ActivityLog::Warn, "Routing", "Blocked feedback loop: 'A' already feeds 'D'."));
}

TEST_F (TimelineRoutingMenuTest, AuxOutputListsNeitherItselfNorOtherAuxTracks)
{
    auto* audio = audioTrack ("A");
    auto* x = auxTrack ("X");
    auxTrack ("Y");
    auto* group = daw->addSubmixGroup ("G", nullptr);

    // The menu is built once and used for all checks, since item pointers refer to entries within
    // it.
    const auto menu = timeline->buildOutputRoutingMenu (*x);
    for (const auto* item : menu.allItems())
    {
        EXPECT_NE (item->text, "-> X");
        EXPECT_NE (item->text, "-> Y");
    }
    // The audio track sends to X's bus, so it feeds X and is not offered either; the group is.
    EXPECT_EQ (itemWithText (menu, "-> A"), nullptr);
    ASSERT_NE (itemWithText (menu, "Submix: G"), nullptr);
    timeline->handleMenuChoice (menu, itemWithText (menu, "Submix: G")->id);
    // The parent is checked because an aux return has to end up in the group just as an ordinary
    // track does.
    EXPECT_EQ (x->getParentFolderTrack(), group) << "an aux goes into a group through the aux routing";
    juce::ignoreUnused (audio);
}

TEST_F (TimelineRoutingMenuTest, ATrackAddedWhileTheMenuIsOpenNeverShiftsTheTarget)
{
    auto* c = audioTrack ("C");
    auto* b = audioTrack ("B");
    auto* a = audioTrack ("A");
    const auto menu = timeline->buildOutputRoutingMenu (*a);
    ASSERT_EQ (menu.find (1002)->text, "-> C");

    audioTrack ("New"); // goes first: every index moves by one
    // Index 2 was C when the menu was built and is B now. Resolving 1002 against the current list
    // would send A to the wrong track.
    ASSERT_EQ (timeline->getAudioTracks()[2], b);
    timeline->handleMenuChoice (menu, 1002);
    EXPECT_EQ (a->getOutput().getOutputTrack(), c);

    const auto stale = timeline->buildOutputRoutingMenu (*a);
    // The id is read out before B is deleted, while the entry can still be found by its text.
    const auto toB = itemWithText (stale, "-> B")->id;
    daw->deleteTrack (*b);
    timeline->handleMenuChoice (stale, toB);
    // The dropped choice leaves A on its earlier output and does not fall back to Master.
    EXPECT_EQ (a->getOutput().getOutputTrack(), c);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: track 'B' no longer exists."));

    const auto forA = timeline->buildOutputRoutingMenu (*a);
    daw->deleteTrack (*a);
    // Master needs no target track, so here it is the menu's subject, A, that must be found to be
    // gone.
    timeline->handleMenuChoice (forA, 1);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: track 'A' no longer exists."));
}

TEST_F (TimelineRoutingMenuTest, RoutingBoxesOpenTheirMenus)
{
    auto* a = audioTrack ("A");
    timeline->tracksChanged();
    const auto& row = rowFor (a);
    // The box positions are computed from the row exactly as given, including its indent, so the
    // clicks do not depend on fixed coordinates.
    const auto layout = timeline::layoutHeader (row.y, row.height, row.indent(), row.isAux, row.isFolder, row.isMaster);
    // On a header without these boxes, the clicks would land on something else and the test would
    // say nothing about menus.
    ASSERT_TRUE (layout.showsRoutingBoxes);
    click (layout.input.getCentreX(), layout.input.getCentreY());
    click (layout.output.getCentreX(), layout.output.getCentreY());
    ASSERT_EQ (shownMenus.size(), 2u);
    EXPECT_EQ (shownMenus[0].kind, MenuModel::Kind::inputRouting);
    EXPECT_EQ (shownMenus[1].kind, MenuModel::Kind::outputRouting);
    EXPECT_EQ (shownMenus[1].subject, a->itemID);
}

//==============================================================================
TEST_F (TimelineRoutingMenuTest, AutomatableParametersComeFaderFirstAndOnlyOnce)
{
    auto* track = audioTrack();
    auto* reverb = daw->insertStockPlugin (&track->getPluginList(), "Reverb", -1);
    ASSERT_NE (reverb, nullptr);
    const auto parameters = timeline->getAutomatableParameters (track, false);
    // Two fader parameters plus at least one from the reverb.
    ASSERT_GE (parameters.size(), 3u);
    auto* fader = daw->getFaderPlugin (track);
    EXPECT_EQ (&parameters[0]->getPlugin(), fader);
    EXPECT_EQ (&parameters[1]->getPlugin(), fader);
    int fromFader = 0, fromReverb = 0;
    for (const auto& p : parameters)
    {
        fromFader += &p->getPlugin() == fader ? 1 : 0;
        fromReverb += &p->getPlugin() == reverb ? 1 : 0;
    }
    // The fader is put in front of the list. A count of two shows that its parameters are not
    // added again when the track's plug-ins are gone through.
    EXPECT_EQ (fromFader, 2);
    EXPECT_EQ (fromReverb, reverb->getAutomatableParameters().size());

    // The master has no track object; a null track together with true selects it.
    const auto master = timeline->getAutomatableParameters (nullptr, true);
    ASSERT_GE (master.size(), 2u);
    EXPECT_EQ (&master[0]->getPlugin(), (audio_engine::Plugin*) daw->edit->getMasterVolumePlugin());
    EXPECT_EQ (master[0]->paramID, "volume");
    EXPECT_EQ (master[1]->paramID, "pan");
}

TEST_F (TimelineRoutingMenuTest, ParameterMenuSwitchesTheLanesParameter)
{
    auto* track = audioTrack();
    auto* reverb = daw->insertStockPlugin (&track->getPluginList(), "Reverb", -1);
    const auto parameters = timeline->getAutomatableParameters (track, false);
    auto& lanes = timeline->automationLanes[track->itemID];
    lanes.shown = true;
    // Two lanes are set up by hand; the last argument of the menu builder picks which of them a
    // choice will change.
    lanes.params = { parameters[0], parameters[1] };

    const auto menu = timeline->buildAutoParamMenu (track, false, 1);
    ASSERT_EQ (menu.allItems().size(), parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto* item = menu.find (100 + (int) i);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->text, parameters[i]->getPlugin().getName() + " : " + parameters[i]->getParameterName());
        EXPECT_FALSE (item->ticked);
    }

    // With n parameters the ids run from 100 to 99 + n, so 99 and last + 1 below are the nearest
    // invalid ones.
    const auto last = 100 + (int) parameters.size() - 1;
    timeline->handleMenuChoice (menu, last);
    EXPECT_EQ (lanes.params[1], parameters.back());
    EXPECT_EQ (lanes.params[0], parameters[0]);

    timeline->handleMenuChoice (menu, 99);
    timeline->handleMenuChoice (menu, last + 1);
    // Lane 2 does not exist in a set of two, so even a valid id must neither write past the end
    // nor add a lane.
    timeline->handleMenuChoice (timeline->buildAutoParamMenu (track, false, 2), 100);
    EXPECT_EQ (lanes.params, (std::vector<audio_engine::AutomatableParameter::Ptr> { parameters[0], parameters.back() }))
        << "ids out of range and lanes beyond the set change nothing";

    // A parameter whose plug-in left the track while the menu was open is not taken.
    const auto stale = timeline->buildAutoParamMenu (track, false, 0);
    // The text is taken before the plug-in is removed, to compare it with the warning afterwards.
    // The parameter objects themselves stay alive through the pointers held in the list, so being
    // alive is not enough for a choice to be accepted.
    const auto name = stale.find (last)->text;
    track->getPluginList().removePlugin (*reverb);
    timeline->handleMenuChoice (stale, last);
    EXPECT_EQ (lanes.params[0], parameters[0]);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: parameter '" + name + "' no longer exists."));

    // The master's lanes.
    timeline->masterAutomationLanes.params = { timeline->getAutomatableParameters (nullptr, true)[0] };
    const auto masterMenu = timeline->buildAutoParamMenu (nullptr, true, 0);
    timeline->handleMenuChoice (masterMenu, 101);
    EXPECT_EQ (timeline->masterAutomationLanes.params[0]->paramID, "pan");
}

TEST_F (TimelineRoutingMenuTest, LaneNameClickOpensTheParameterMenu)
{
    auto* track = audioTrack();
    timeline->tracksChanged();
    // Choice 2 of the header menu shows a lane. It is applied directly, so it does not count among
    // the shown menus.
    timeline->handleMenuChoice (timeline->buildTrackHeaderMenu (*track), 2);
    // The new lane needs a row before its position can be asked for.
    timeline->tracksChanged();
    // x 100 lies in the header, left of the clip area that begins at 258, and 0 picks the track's
    // first lane.
    click (100, middleOf (track, 0));
    ASSERT_EQ (shownMenus.size(), 1u);
    EXPECT_EQ (shownMenus[0].kind, MenuModel::Kind::automationParameter);
    EXPECT_EQ (shownMenus[0].index, 0);
    EXPECT_FALSE (shownMenus[0].master);
}
