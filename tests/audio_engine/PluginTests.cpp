/*
 * Covers the rules of the plug-in layer through its public calls: the fader scale, parameters
 * bound to state, curves, plug-in lists, the type registry, MIDI arrays and stretch mode names.
 * Tests that need an edit take a track from the fixture and reach its plug-ins through the track's
 * list, where the volume plug-in comes first. Changes are then checked from another side, such as
 * the state tree, undo, or a saved and reloaded file. The MIDI, fader and mode tests need no
 * engine.
 */
#include "AudioEngineTestSupport.h"
#include "audio_engine/playback/TimeStretcher.h"

namespace audio_engine::test
{
TEST (FaderLawTest, PositionsAndDecibels)
{
    struct Case { float position, dB; };
    // From 0.5 upwards the cases lie on a line of 120 dB per unit through 0 dB at 0.8: (0.85 -
    // 0.8) * 120 = 6 and (0.5 - 0.8) * 120 = -36. At 0 that line would give -96, but the bottom
    // position means -100.
    const Case cases[] = { { 0.8f, 0.0f }, { 0.85f, 6.0f }, { 1.0f, 24.0f }, { 0.5f, -36.0f }, { 0.0f, -100.0f } };
    for (auto& c : cases)
    {
        EXPECT_NEAR (faderPositionToDb (c.position), c.dB, 1e-4) << c.position;
        EXPECT_NEAR (dbToFaderPosition (c.dB), c.position, 1e-6) << c.dB;
    }
    // Out of range decibels clip: the line would give about -0.017 for -98 dB and 1.13 for 40 dB.
    EXPECT_EQ (dbToFaderPosition (-98.0f), 0.0f);
    EXPECT_EQ (dbToFaderPosition (40.0f), 1.0f);
}

TEST_F (EngineTest, ParametersFollowTheirStatePropertiesThroughUndo)
{
    auto* track = addAudioTrack();
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (track->getPluginList()[0]);
    auto& um = edit->getUndoManager();

    EXPECT_FLOAT_EQ (volume->volParam->getCurrentValue(), 0.8f);
    // A transaction of its own, so that the undo below takes back the fader move and nothing
    // before it.
    um.beginNewTransaction ("fader");
    volume->setVolumeDb (6.0f);
    EXPECT_NEAR (volume->volParam->getCurrentValue(), 0.85f, 1e-6);
    EXPECT_NEAR ((float) volume->state["volume"], 0.85f, 1e-6);
    // Undo changes only the tree; the parameter and the decibel getter have to follow it back to
    // 0.8 and 0 dB.
    um.undo();
    EXPECT_FLOAT_EQ (volume->volParam->getCurrentValue(), 0.8f);
    EXPECT_FLOAT_EQ (volume->getVolumeDb(), 0.0f);

    volume->state.setProperty ("pan", -0.5f, nullptr);   // a direct tree edit
    EXPECT_FLOAT_EQ (volume->panParam->getCurrentValue(), -0.5f);
    EXPECT_FLOAT_EQ (volume->getPan(), -0.5f);
    // Pan clips to its range, so 3.0 is stored as 1.0.
    volume->setPan (3.0f);
    EXPECT_FLOAT_EQ (volume->getPan(), 1.0f);

    ASSERT_EQ (volume->getAutomatableParameters().size(), 2);
    EXPECT_EQ (volume->getAutomatableParameterByID ("pan"), volume->panParam);
    EXPECT_EQ (volume->volParam->getValueRange().end, 1.0f);
}

TEST_F (EngineTest, AutomationCurvePointsAndInterpolation)
{
    auto* track = addAudioTrack();
    auto* pan = dynamic_cast<VolumeAndPanPlugin*> (track->getPluginList()[0])->panParam;
    auto& curve = pan->getCurve();
    EXPECT_FALSE (pan->isAutomationActive());

    // addPoint returns the index where the point landed. The point at 0.0 goes in front of the one
    // at 2.0, so both calls give 0; the order is now (0, -1), (2, 1), (2, 0).
    EXPECT_EQ (curve.addPoint (2.0, 1.0f, 0.0f, nullptr), 0);
    EXPECT_EQ (curve.addPoint (0.0, -1.0f, 0.0f, nullptr), 0);
    EXPECT_EQ (curve.addPoint (2.0, 0.0f, 0.0f, nullptr), 2);   // equal time: after the existing point
    EXPECT_TRUE (pan->isAutomationActive());
    EXPECT_EQ (curve.getState()["paramID"].toString(), "pan");

    EXPECT_FLOAT_EQ (curve.getValueAt (-1.0), -1.0f);
    EXPECT_FLOAT_EQ (curve.getValueAt (1.0), 0.0f);     // linear
    EXPECT_FLOAT_EQ (curve.getValueAt (9.0), 0.0f);     // after the last: its value

    curve.setCurveValue (0, 1.0f, nullptr);
    // Midpoint of a Bezier raised by 0.35 in normalised value: y = 0.5 + 0.5 * 0.35 -> value 0.35.
    EXPECT_NEAR (curve.getValueAt (1.0), 0.35f, 1e-5);
    // The mirror image: y = 0.5 - 0.5 * 0.35 = 0.325, and -1 + 2 * 0.325 = -0.35.
    curve.setCurveValue (0, -1.0f, nullptr);
    EXPECT_NEAR (curve.getValueAt (1.0), -0.35f, 1e-5);
    curve.setCurveValue (0, 5.0f, nullptr);
    EXPECT_EQ (curve.getPoint (0).curve, 1.0f);

    // Moving in time can change the index, so the new one is returned: the first point passes both
    // points at 2.0 and becomes number 2. Indices held from before are stale.
    EXPECT_EQ (curve.movePoint (0, 3.0, 0.5f, nullptr), 2);
    EXPECT_EQ (curve.getPoint (2).time, 3.0);
    EXPECT_EQ (curve.getPoint (0).time, 2.0);
    curve.removePoint (0, nullptr);
    EXPECT_EQ (curve.getNumPoints(), 2);
}

TEST_F (EngineTest, PluginListInsertRemoveAndMasterVolumeProtection)
{
    auto& master = edit->getMasterPluginList();
    auto* masterVolume = edit->getMasterVolumePlugin();
    // The master volume refuses removal both through its list and through the plug-in itself.
    EXPECT_FALSE (master.removePlugin (*masterVolume));
    EXPECT_FALSE (masterVolume->deleteFromParent());
    EXPECT_EQ (master.getOwnerTrack(), nullptr);
    EXPECT_EQ (masterVolume->getOwnerList(), &master);

    // The cache creates a plug-in without placing it: until it is inserted in a list it is not in
    // the edit and cannot be found by its id.
    auto extra = edit->getPluginCache().createNewPlugin ("volume");
    EXPECT_FALSE (extra->isInEdit());
    EXPECT_EQ (edit->findPluginForID (extra->itemID), nullptr);
    // A second volume plug-in ahead of the master volume: a lookup by type or by position would
    // now return the wrong one.
    master.insertPlugin (extra, 0);
    EXPECT_EQ (master.indexOf (extra.get()), 0);
    EXPECT_EQ (edit->getMasterVolumePlugin(), masterVolume);   // only the one flagged as the master volume
    EXPECT_TRUE (master.removePlugin (*extra));
    EXPECT_EQ (master.indexOf (extra.get()), -1);
    EXPECT_FALSE (extra->isInEdit());

    EXPECT_EQ (edit->getPluginCache().createNewPlugin ("nonsense"), nullptr);

    auto* track = addAudioTrack();
    auto all = edit->getAllPlugins();
    // Two plug-ins that a new track brings along, plus the master volume; the extra one was
    // removed again.
    ASSERT_EQ (all.size(), 3);
    EXPECT_EQ (all.getLast(), masterVolume);   // master list last
    EXPECT_EQ (all[0]->getOwnerTrack(), track);
}

TEST_F (EngineTest, UnknownTypesKeepTheirStateAndCopiesGetFreshIDs)
{
    auto* track = addAudioTrack();
    // A type the registry does not know, with text, a flag and a child tree, all of which must be
    // kept as they are.
    juce::ValueTree vst ("PLUGIN");
    vst.setProperty ("type", "vst", nullptr);
    vst.setProperty ("state", "AAECAw==", nullptr);
    vst.setProperty ("enabled", false, nullptr);
    vst.appendChild (juce::ValueTree ("PLUGINDESCRIPTION").setProperty ("name", "Synth", nullptr), nullptr);

    auto* plugin = track->getPluginList().insertPlugin (vst, 1);
    ASSERT_NE (plugin, nullptr);
    EXPECT_NE (dynamic_cast<UnknownPlugin*> (plugin), nullptr);
    EXPECT_EQ (plugin->getPluginType(), "vst");
    EXPECT_FALSE (plugin->isEnabled());
    EXPECT_TRUE (plugin->itemID.isValid());
    EXPECT_EQ (plugin->state["state"].toString(), "AAECAw==");
    EXPECT_EQ (plugin->state.getChildWithName ("PLUGINDESCRIPTION")["name"].toString(), "Synth");

    // The state passed in already carries the first plug-in's id. Keeping it would give two
    // plug-ins the same id and make lookups ambiguous.
    auto* again = track->getPluginList().insertPlugin (plugin->state, -1);
    EXPECT_NE (again->itemID, plugin->itemID);
    // The track's own two plus the two inserted here.
    EXPECT_EQ (track->getPluginList().size(), 4);

    ASSERT_TRUE (saveEditToFile (*edit, editFile()));
    auto loaded = loadEditFromFile (*engine, editFile());
    auto* loadedPlugin = loaded->findPluginForID (plugin->itemID);
    ASSERT_NE (loadedPlugin, nullptr);
    // Comparing the whole XML covers the id, the flag, the text and the child tree in one go.
    EXPECT_EQ (toXmlText (loadedPlugin->state), toXmlText (plugin->state));
}

TEST_F (EngineTest, RegistryIgnoresRepeatedNamesAndBuildsRegisteredTypes)
{
    auto& manager = engine->getPluginManager();
    EXPECT_TRUE (manager.isTypeRegistered ("volume"));
    EXPECT_TRUE (manager.isTypeRegistered ("level"));
    EXPECT_TRUE (manager.isTypeRegistered ("auxsend"));
    EXPECT_TRUE (manager.isTypeRegistered ("auxreturn"));

    int calls = 0;
    // The repeated name is refused and logged, and the first factory stays. This one would build
    // an UnknownPlugin and count its calls, so either check below would reveal it.
    manager.registerBuiltInType ("volume", [&] (const PluginCreationInfo& info) { ++calls; return Plugin::Ptr (new UnknownPlugin (info)); });
    EXPECT_TRUE (logLines.joinIntoString ("\n").contains ("already registered"));
    auto made = edit->getPluginCache().createNewPlugin ("volume");
    EXPECT_NE (dynamic_cast<VolumeAndPanPlugin*> (made.get()), nullptr);
    EXPECT_EQ (calls, 0);

    auto send = edit->getPluginCache().createNewPlugin ("auxsend");
    auto* aux = dynamic_cast<AuxSendPlugin*> (send.get());
    ASSERT_NE (aux, nullptr);
    aux->setGainDb (-100.0f);
    // The send level is stored as a fader position, so the -100 dB floor becomes exactly 0 and
    // reads back as -100.
    EXPECT_EQ ((float) aux->state["sendLevel"], 0.0f);
    EXPECT_EQ (aux->getGainDb(), -100.0f);
}

TEST (MidiMessageArrayTest, MergeSortAndCapacity)
{
    MidiMessageArray a, b;
    a.reserve (3);
    b.reserve (4);
    a.addMidiMessage (juce::MidiMessage::noteOn (1, 60, 0.5f), 0.2);
    b.addMidiMessage (juce::MidiMessage::noteOn (1, 61, 0.5f), 0.1);
    b.addMidiMessage (juce::MidiMessage::noteOn (1, 62, 0.5f), 0.05);
    b.addMidiMessage (juce::MidiMessage::noteOn (1, 63, 0.5f), 0.3);
    b.isAllNotesOff = true;

    // Two free places for three messages: 61 and 62 fit, and 63 is dropped and counted. The
    // all-notes-off flag is carried over too.
    a.mergeFrom (b);
    ASSERT_EQ (a.size(), 3);
    EXPECT_TRUE (a.isAllNotesOff);
    EXPECT_EQ (a[1].message.getNoteNumber(), 61);   // appended in stored order, not re-sorted
    EXPECT_EQ (a.getNumDropped(), 1);

    a.sortByTimestamp();
    EXPECT_EQ (a[0].message.getNoteNumber(), 62);

    juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    MidiMessageArray c;
    c.reserve (4);
    // Nine data bytes plus the two SysEx framing bytes make 11. The message is refused although
    // four places are free, so its size decides here, not the capacity.
    EXPECT_FALSE (c.addMidiMessage (juce::MidiMessage::createSysExMessage (sysex, sizeof (sysex)), 0.0));
    c.clear();
    EXPECT_FALSE (c.isAllNotesOff);
}

TEST (MidiMessageArrayTest, EngineCapacityStableSortAndSelfMerge)
{
    MidiMessageArray a;
    EXPECT_EQ (a.getCapacity(), MidiMessageArray::defaultCapacity);

    const double times[] = { 0.3, 0.1, 0.3, 0.0, 0.1 };
    for (int i = 0; i < 5; ++i)
        a.addMidiMessage (juce::MidiMessage::noteOn (1, 60 + i, 0.5f), times[i]);
    // Notes 61 and 64 share 0.1, and 60 and 62 share 0.3; each pair has to come out in the order
    // it was added.
    a.sortByTimestamp();
    const int expectedNotes[] = { 63, 61, 64, 60, 62 };   // equal times keep their order
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (a[i].message.getNoteNumber(), expectedNotes[i]) << i;

    // Merging an array into itself must take the count before appending, since the end moves with
    // each message. The five sorted notes are repeated from index 5, starting with 63.
    a.mergeFrom (a);   // doubles once, not forever
    EXPECT_EQ (a.size(), 10);
    EXPECT_EQ (a[5].message.getNoteNumber(), 63);

    a.reserve (4);   // never below the current size
    // The request for 4 is raised to the 10 messages held. That leaves the array full, so the next
    // add is refused and counted.
    EXPECT_EQ (a.getCapacity(), 10);
    EXPECT_FALSE (a.addMidiMessage (juce::MidiMessage::noteOff (1, 60), 0.0));
    EXPECT_EQ (a.getNumDropped(), 1);
    a.resetNumDropped();
    EXPECT_EQ (a.getNumDropped(), 0);
}

TEST (TimeStretcherTest, ModeNames)
{
    EXPECT_EQ (TimeStretcher::getPossibleModes().size(), 4);
    EXPECT_EQ (TimeStretcher::getNameOfMode (TimeStretcher::rubberbandDefault), "Rubber Band (Default)");
    // The lookup ignores case.
    EXPECT_EQ (TimeStretcher::findModeByName ("soundtouch (better)"), TimeStretcher::soundtouchBetter);
    // An unlisted name gives two answers: findModeByName returns nothing, so the caller can tell,
    // while getModeFromName falls back to disabled.
    EXPECT_FALSE (TimeStretcher::findModeByName ("Elastique Pro").has_value());
    EXPECT_EQ (TimeStretcher::getModeFromName ("Elastique Pro"), TimeStretcher::disabled);
    EXPECT_EQ (TimeStretcher::defaultMode, 3);
}
} // namespace audio_engine::test
