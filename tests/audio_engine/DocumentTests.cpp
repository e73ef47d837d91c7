/*
 * These tests check that an edit survives the way to disk and back, and that a bad file or a
 * failed save does no harm. A seeded builder fills edits with varied content, which is saved,
 * loaded and saved again for comparison as text and as bytes. Other tests feed the loader foreign,
 * cut or damaged documents and expect either a refusal with a message or a repair in memory that
 * leaves the file alone. The rest cover saves that cannot finish and the flag for unsaved changes.
 */
#include "AudioEngineTestSupport.h"

#include <sys/resource.h>
#include <csignal>

namespace audio_engine::test
{
namespace
{
// Builds an edit of random shape in which every kind of element and many properties hold
// non-default values.
class RandomEditBuilder
{
public:
    // The edit is held by reference and must outlive the builder. The seed alone fixes the
    // sequence of draws, so a failing shape can be built again.
    RandomEditBuilder (Edit& e, juce::File wav, int seed) : edit (e), sourceFile (std::move (wav)), random (seed) {}

    // Tracks come first because the input device settings below need a first track to point to; at
    // least two are made.
    void build()
    {
        // The count is drawn once, in the initialiser. Drawn in the condition, it would change on
        // each pass.
        for (int i = 0, n = 2 + random.nextInt (5); i < n; ++i)
            addTrack (nullptr, 0);

        auto& transport = edit.getTransport();
        transport.setPosition (random.nextDouble() * 30.0);
        // The start falls in 0 to 8 and the end in 4 to 12, so the range can arrive reversed, for
        // example 7 with 5.
        transport.setLoopRange ({ 8.0 * random.nextDouble(), 4.0 + 8.0 * random.nextDouble() });
        transport.looping = random.nextBool();

        edit.getTempoSequence().getTempo (0)->setBpm (60.0 + random.nextInt (120), false);
        edit.getInputDeviceState().setTarget ("In 1-2", 0, edit.getAllTracks().getFirst()->itemID, false, nullptr);
        edit.getInputDeviceState().setArmed ("In 1-2", edit.getAllTracks().getFirst()->itemID, true, nullptr);
        edit.getMasterVolumePlugin()->setVolumeDb (-3.5f);
    }

private:
    Edit& edit;
    juce::File sourceFile;
    // One generator serves the whole build, so adding, removing or reordering a draw changes what
    // follows for the same seed.
    juce::Random random;

    // Times lie between 0 and 40 seconds in steps of 0.01: a draw of 0.12345 gives 493.8, rounded
    // to 494, thus 4.94.
    double randomTime() { return juce::roundToInt (random.nextDouble() * 4000.0) / 100.0; }

    // Adds one track and, if it is a folder, its children by recursion. Folders occur only at
    // depths 0 and 1, so nesting ends with audio tracks at depth 2.
    void addTrack (Track* parent, int depth)
    {
        // The list is taken before the new track exists, so a track cannot pick itself as its
        // output below.
        auto tracks = edit.getAllTracks();
        if (depth < 2 && random.nextInt (4) == 0)
        {
            auto folder = edit.insertNewFolderTrack ({ parent, nullptr });
            decorateTrack (*folder);
            // A folder gets one to three children, so none is left empty.
            for (int i = 0, n = 1 + random.nextInt (3); i < n; ++i)
                addTrack (folder.get(), depth + 1);
            return;
        }

        auto track = edit.insertNewAudioTrack ({ parent, nullptr });
        decorateTrack (*track);
        for (int i = 0, n = random.nextInt (5); i < n; ++i)
            random.nextBool() ? addAudioClip (*track) : addMidiClip (*track);

        // The picked track may be a folder, in which case the cast gives null and the output stays
        // as it was. The feedback check has to come before routing, since it asks about a
        // connection not yet made.
        if (! tracks.isEmpty() && random.nextBool())
            if (auto* target = dynamic_cast<AudioTrack*> (tracks[random.nextInt (tracks.size())]))
                if (! edit.wouldCreateFeedbackLoop (*track, *target))
                    track->getOutput().setOutputToTrack (target);
    }

    // Serves folders and audio tracks alike, and relies on both starting with a volume and pan
    // plugin at index 0.
    void decorateTrack (Track& track)
    {
        // Quotes, angle brackets and an ampersand need escaping in XML, and the last word needs a
        // proper text encoding, so each track name exercises both.
        track.setName ("T" + juce::String (random.nextInt (1000)) + " \"<&>\" ünï");
        track.setMute (random.nextBool());
        track.setSolo (random.nextBool());

        auto& list = track.getPluginList();
        auto* volume = dynamic_cast<VolumeAndPanPlugin*> (list[0]);
        volume->setVolumeDb ((float) (random.nextInt (30) - 20));
        volume->setPan ((float) (random.nextDouble() * 2.0 - 1.0));
        // The two times are drawn independently, so the second point may lie before the first and
        // the curve has to order them itself.
        volume->volParam->getCurve().addPoint (randomTime(), (float) random.nextDouble(), (float) random.nextDouble() - 0.5f,
                                               &edit.getUndoManager());
        volume->volParam->getCurve().addPoint (randomTime(), (float) random.nextDouble(), 0.0f, &edit.getUndoManager());

        if (random.nextBool())
        {
            auto send = edit.getPluginCache().createNewPlugin ("auxsend");
            // The settings are applied to the object that insertPlugin returns, the one that is in
            // the list.
            auto* inserted = dynamic_cast<AuxSendPlugin*> (list.insertPlugin (send, 1));
            inserted->setBusNumber (random.nextInt (4));
            inserted->setGainDb (-6.0f);
            inserted->setEnabled (false);
        }
        if (random.nextInt (3) == 0)
        {
            auto ret = edit.getPluginCache().createNewPlugin ("auxreturn");
            dynamic_cast<AuxReturnPlugin*> (list.insertPlugin (ret, -1))->setBusNumber (random.nextInt (4));
        }
        if (random.nextInt (3) == 0)
        {
            // Unlike the sends and returns, this plugin is given as a bare tree. Its state, window
            // position and description child must come through saving and loading just as they
            // stand.
            juce::ValueTree vst ("PLUGIN");
            vst.setProperty ("type", "vst", nullptr);
            vst.setProperty ("state", "QUJDREVGRw==", nullptr);
            vst.setProperty ("windowX", random.nextInt (500), nullptr);
            juce::ValueTree description ("PLUGINDESCRIPTION");
            description.setProperty ("name", "Some Synth", nullptr);
            description.setProperty ("uniqueId", "1a2b3c", nullptr);
            vst.appendChild (description, nullptr);
            // Inserting at 0 moves the volume plugin away from the front, so this must come after
            // it was looked up by index.
            list.insertPlugin (vst, 0);
        }
    }

    // Sets fixed, mostly unusual values on one clip so that a property lost on saving or loading
    // shows up in the comparison.
    void addAudioClip (AudioTrack& track)
    {
        // The start is kept in a variable because both ends of the range need the same draw.
        auto start = randomTime();
        auto clip = insertWaveClip (track, "audio", sourceFile, { { start, start + 1.0 + randomTime() }, 0.25 });
        clip->setGainDB (-4.5f);
        clip->setFadeIn (0.1);
        clip->setFadeOut (0.2);
        clip->setFadeInType (2);
        clip->setFadeOutType (4);
        clip->setAutoCrossfade (true);
        clip->setIsReversed (random.nextBool());
        clip->setAutoTempo (true);
        clip->setTimeStretchMode (StretchModes::rubberbandDefault);
        clip->setWarpTime (true);
        clip->setPitchChange (2.0);
        clip->setProxyAllowed (false);
        clip->setSpeedRatio (1.5);
        clip->setLoopRange ({ 0.1, 0.6 });
        // These two are written straight into the tree, so the test also covers properties that do
        // not pass through a setter here.
        clip->state.setProperty ("groupID", "7", nullptr);
        clip->state.setProperty ("linkID", "9", nullptr);
        // This creates the markers at both ends, which gives the inserted one neighbours on either
        // side.
        clip->getWarpTimeManager().removeAllMarkers();
        clip->getWarpTimeManager().insertMarker ({ 0.5, 0.6 });
    }

    void addMidiClip (AudioTrack& track)
    {
        auto start = randomTime();
        auto clip = track.insertMIDIClip ("midi", { start, start + 2.0 + randomTime() });
        auto& list = clip->getSequence();
        list.setMidiChannel (1 + random.nextInt (16), nullptr);
        for (int i = 0, n = random.nextInt (8); i < n; ++i)
        {
            // Pitches run from 30 to 89, starts from 0 to 7.75 beats, lengths from 0.25 to 2 beats
            // and velocities from 1 to 127. Quarter steps are exact in binary, so they do not pick
            // up rounding in the text.
            auto* note = list.addNote (30 + random.nextInt (60), random.nextInt (32) * 0.25, 0.25 + random.nextInt (8) * 0.25,
                                       1 + random.nextInt (127), random.nextInt (8), nullptr);
            note->setMute (random.nextInt (5) == 0, nullptr);
        }
        // Controller values are kept on a 14-bit scale: a 7-bit value of 64 becomes 64 * 128 =
        // 8192. The pitch wheel value below uses the same scale directly.
        list.addControllerEvent (1.5, 7, 64 * 128, nullptr);
        list.addControllerEvent (2.0, MidiControllerEvent::pitchWheelType, 12000, nullptr);
    }
};

// Records a failure with the loader's message but still returns null, because a fatal assertion
// needs a function without a return value. Callers must check the result before using it.
std::unique_ptr<Edit> loadOrFail (Engine& engine, const juce::File& file)
{
    juce::String error;
    auto loaded = loadEditFromFile (engine, file, Edit::Role::forEditing, &error);
    EXPECT_NE (loaded, nullptr) << error;
    return loaded;
}
} // namespace

TEST_F (EngineTest, RandomEditsSurviveSaveAndLoadAndSaveAgainByteForByte)
{
    auto wav = writeWav ("Audio/source.wav", 2.0);

    for (int seed = 1; seed <= 25; ++seed)
    {
        // Names the seed in a failure message, which is enough to rebuild the same edit.
        SCOPED_TRACE ("seed " + std::to_string (seed));
        // A fresh edit for each seed keeps content from the previous round out of the comparison.
        // The same file is overwritten each time.
        edit = createEmptyEdit (*engine, editFile());
        RandomEditBuilder (*edit, wav, seed).build();

        ASSERT_TRUE (saveEditToFile (*edit, editFile()));
        auto loaded = loadOrFail (*engine, editFile());
        ASSERT_NE (loaded, nullptr);

        // The trees are compared as text first. The counts then show that the loaded edit also
        // built its track and plugin objects from that tree.
        EXPECT_EQ (toXmlText (loaded->state), toXmlText (edit->state));
        EXPECT_EQ (loaded->getAllTracks().size(), edit->getAllTracks().size());
        EXPECT_EQ (loaded->getAllPlugins().size(), edit->getAllPlugins().size());

        auto secondFile = temp.file ("second.tolvanedit");
        ASSERT_TRUE (saveEditToFile (*loaded, secondFile));
        juce::MemoryBlock first, second;
        editFile().loadFileAsData (first);
        secondFile.loadFileAsData (second);
        // Raw bytes are compared so that a change in order, number format or header between two
        // saves also counts as a failure.
        EXPECT_TRUE (first == second);
    }
}

TEST_F (EngineTest, LoadedViewsReadTheSavedValues)
{
    auto wav = writeWav ("Audio/source.wav", 2.0);
    auto* track = addAudioTrack();
    track->setName ("Bass");
    auto clip = insertWaveClip (*track, "take", wav, { { 1.0, 2.5 }, 0.5 });
    clip->setGainDB (-6.0f);
    clip->setSpeedRatio (2.0);
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (track->getPluginList()[0]);
    volume->setVolumeDb (-12.0f);
    volume->volParam->getCurve().addPoint (1.0, 0.5f, 0.0f, nullptr);
    // The range is given reversed on purpose; it must read back as 2.0 to 4.0.
    edit->getTransport().setLoopRange ({ 4.0, 2.0 });
    ASSERT_TRUE (saveEditToFile (*edit, editFile()));

    auto loaded = loadOrFail (*engine, editFile());
    ASSERT_NE (loaded, nullptr);
    // Ids are part of the document, so those of the original edit find the same items in the
    // loaded one.
    auto* loadedTrack = dynamic_cast<AudioTrack*> (loaded->findTrackForID (track->itemID));
    ASSERT_NE (loadedTrack, nullptr);
    EXPECT_EQ (loadedTrack->getName(), "Bass");
    auto* loadedClip = dynamic_cast<WaveAudioClip*> (loaded->findClipForID (clip->itemID));
    ASSERT_NE (loadedClip, nullptr);
    EXPECT_EQ (loadedClip->getPosition().getStart(), 1.0);
    EXPECT_EQ (loadedClip->getPosition().getOffset(), 0.5);
    EXPECT_FLOAT_EQ (loadedClip->getGainDB(), -6.0f);
    EXPECT_EQ (loadedClip->getSpeedRatio(), 2.0);
    // The tree keeps the relative reference, while the getter on the next line resolves it to the
    // full path.
    EXPECT_EQ (loadedClip->state["source"].toString(), "Audio/source.wav");
    EXPECT_EQ (loadedClip->getCurrentSourceFile(), wav);
    auto* loadedVolume = dynamic_cast<VolumeAndPanPlugin*> (loadedTrack->getPluginList()[0]);
    // The parameter holds a fader position, not decibels, so the value goes through a conversion
    // both ways and needs a tolerance.
    EXPECT_NEAR (loadedVolume->getVolumeDb(), -12.0f, 1e-4);
    EXPECT_NEAR (loadedVolume->volParam->getCurrentValue(), dbToFaderPosition (-12.0f), 1e-6);
    EXPECT_EQ (loadedVolume->volParam->getCurve().getNumPoints(), 1);
    EXPECT_EQ (loaded->getTransport().getLoopRange(), (TimeRange { 2.0, 4.0 }));
    // The stored counter must lie above the ids in use, or an item created after loading could
    // take the id of an existing one.
    EXPECT_GT (EditItemID::fromVar (loaded->state["nextItemID"]).getRawID(), clip->itemID.getRawID());
}

// A new edit must already hold one tempo, a time signature and a master volume, since code
// elsewhere in these tests uses them without adding them. Creating that skeleton must not count as
// an unsaved change.
TEST_F (EngineTest, EmptyEditHasTheDocumentSkeleton)
{
    EXPECT_EQ (edit->state["schema"].toString(), "tolvan-edit");
    EXPECT_TRUE (edit->state["projectID"].toString().matchesWildcard ("*/*", true));
    EXPECT_EQ (edit->getAllTracks().size(), 0);
    EXPECT_EQ (edit->getTempoSequence().getNumTempos(), 1);
    EXPECT_EQ (edit->getTempoSequence().getTempo (0)->getBpm(), 120.0);
    EXPECT_EQ (edit->getTempoSequence().getTimeSig (0)->getNumerator(), 4);
    ASSERT_EQ (edit->getMasterPluginList().size(), 1);
    ASSERT_NE (edit->getMasterVolumePlugin(), nullptr);
    EXPECT_FLOAT_EQ (edit->getMasterVolumePlugin()->getVolumeDb(), 0.0f);
    EXPECT_EQ (edit->editFileRetriever(), editFile());
    EXPECT_FALSE (edit->hasChangedSinceSaved());
    EXPECT_EQ (edit->getLength(), 0.0);
}

TEST_F (EngineTest, LoaderRefusesWhatIsNotOurDocumentAndLeavesTheFileUntouched)
{
    juce::MemoryBlock binary;
    // Appends the first byte of the counter, which on a little-endian machine runs through all 256
    // byte values 16 times, zero bytes included.
    for (int i = 0; i < 4096; ++i)
        binary.append (&i, 1);

    ASSERT_TRUE (saveEditToFile (*edit, editFile()));
    // A valid document is the base for the version and cutting cases, so each differs from an
    // acceptable file in one respect only.
    auto good = editFile().loadFileAsString();

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
    };
    // The last cut ends 20 characters after the start of schemaVersion. The attribute with its
    // value takes 17, so the version itself is still readable and the document must be refused for
    // being incomplete.
    const std::vector<Case> cases {
        { "empty file", [] (const juce::File& f) { f.replaceWithText ({}); } },
        { "binary file", [&] (const juce::File& f) { f.replaceWithData (binary.getData(), binary.getSize()); } },
        { "XML of another kind", [] (const juce::File& f) { f.replaceWithText ("<?xml version=\"1.0\"?>\n<PROJECT version=\"3\"><TRACK/></PROJECT>\n"); } },
        { "foreign EDIT without schema", [] (const juce::File& f) { f.replaceWithText ("<EDIT appVersion=\"Waveform 12\"><MASTERVOLUME/></EDIT>"); } },
        { "newer schemaVersion", [&] (const juce::File& f) { f.replaceWithText (good.replace ("schemaVersion=\"1\"", "schemaVersion=\"2\"")); } },
        { "truncated document", [&] (const juce::File& f) { f.replaceWithText (good.substring (0, good.length() * 2 / 3)); } },
        { "cut inside the root's start tag", [&] (const juce::File& f) { f.replaceWithText (good.substring (0, good.indexOf ("schemaVersion") + 20)); } },
        { "text file", [] (const juce::File& f) { f.replaceWithText ("just some words\n"); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = temp.file ("refused.tolvanedit");
        c.write (file);
        juce::MemoryBlock before;
        file.loadFileAsData (before);
        // The time is compared as well as the bytes, because rewriting the same content would
        // leave the bytes equal.
        auto modified = file.getLastModificationTime();

        juce::String error;
        EXPECT_EQ (loadEditFromFile (*engine, file, Edit::Role::forEditing, &error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());

        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_TRUE (before == after);
        EXPECT_EQ (file.getLastModificationTime(), modified);
    }

    juce::String error;
    // A missing file is refused like a bad one, and trying to load it must not create it.
    EXPECT_EQ (loadEditFromFile (*engine, temp.file ("missing.tolvanedit"), Edit::Role::forEditing, &error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (temp.file ("missing.tolvanedit").exists());
}

TEST_F (EngineTest, LoaderJudgesContentNotTheExtension)
{
    ASSERT_TRUE (saveEditToFile (*edit, temp.file ("a.weird")));
    EXPECT_NE (loadEditFromFile (*engine, temp.file ("a.weird")), nullptr);
}

// Each fault in the text below has its own check further down. The document must load with the
// faults mended and the remaining content kept.
TEST_F (EngineTest, LoaderRepairsDamagedDocuments)
{
    // The counter of 3 lies below the ids 5 and 6, which are both used twice. The loop range is
    // reversed, the tempo is too high, the clip has a negative length and offset, and the master
    // list is empty.
    auto text = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>
<EDIT schema="tolvan-edit" schemaVersion="1" nextItemID="3">
  <TRANSPORT loopStart="9" loopEnd="3"/>
  <TEMPOSEQUENCE><TEMPO startBeat="0" bpm="900"/></TEMPOSEQUENCE>
  <MASTERPLUGINS/>
  <AUDIOTRACK id="5" name="a">
    <PLUGINS/>
    <AUDIOCLIP id="6" start="1" length="-2" offset="-1" source="/nowhere/missing.wav">
      <WARPTIME><WARPMARKERS>
        <WARPMARKER sourceTime="2" warpTime="2"/>
        <WARPMARKER sourceTime="0" warpTime="0"/>
        <WARPMARKER sourceTime="1" warpTime="3"/>
        <WARPMARKER sourceTime="3" warpTime="4"/>
      </WARPMARKERS></WARPTIME>
    </AUDIOCLIP>
  </AUDIOTRACK>
  <AUDIOTRACK id="5" name="b"><MIDICLIP id="6" start="0" length="1"/></AUDIOTRACK>
</EDIT>
)");
    auto file = temp.file ("damaged.tolvanedit");
    file.replaceWithText (text);
    // Read back instead of compared with the string above, since replaceWithText may convert line
    // endings.
    auto written = file.loadFileAsString();

    auto loaded = loadEditFromFile (*engine, file);
    ASSERT_NE (loaded, nullptr);
    // Repairs stay in memory: they do not mark the edit as changed, and the file keeps its damaged
    // text until someone saves.
    EXPECT_FALSE (loaded->hasChangedSinceSaved());
    EXPECT_EQ (file.loadFileAsString(), written);

    auto tracks = loaded->getAllTracks();
    ASSERT_EQ (tracks.size(), 2);
    EXPECT_NE (tracks[0]->itemID, tracks[1]->itemID);
    // The first holder of a duplicate id keeps it and the later one gets a new id.
    EXPECT_EQ (tracks[0]->itemID.getRawID(), 5u);
    auto* first = dynamic_cast<AudioTrack*> (tracks[0]);
    auto* second = dynamic_cast<AudioTrack*> (tracks[1]);
    ASSERT_EQ (first->getClips().size(), 1);
    ASSERT_EQ (second->getClips().size(), 1);
    EXPECT_NE (first->getClips()[0]->itemID, second->getClips()[0]->itemID);
    EXPECT_NE (second->getClips()[0]->itemID, tracks[0]->itemID);

    auto* clip = dynamic_cast<WaveAudioClip*> (first->getClips()[0].get());
    EXPECT_EQ (clip->getPosition().getLength(), 0.0);
    EXPECT_EQ (clip->getPosition().getOffset(), 0.0);
    // A missing source does not cost the clip its place: it loads with an audio file that reports
    // itself invalid.
    EXPECT_FALSE (clip->getAudioFile().isValid());

    auto markers = clip->getWarpTimeManager().getMarkers();
    // In source order the warp times are 0, 3, 2 and 4. The marker at source 2 would run backwards
    // from 3 to 2, so it is dropped and the sources 0, 1 and 3 remain.
    ASSERT_EQ (markers.size(), 3);
    EXPECT_EQ (markers[0].sourceTime, 0.0);
    EXPECT_EQ (markers[1].sourceTime, 1.0);
    EXPECT_EQ (markers[2].sourceTime, 3.0);

    // The tree itself must hold the limited value, 300 in place of 900, not just the getter's
    // result.
    EXPECT_EQ ((double) loaded->getTempoSequence().getTempo (0)->getState()["bpm"], 300.0);
    EXPECT_EQ (loaded->getTempoSequence().getNumTimeSigs(), 1);
    ASSERT_NE (loaded->getMasterVolumePlugin(), nullptr);
    EXPECT_EQ (loaded->getTransport().getLoopRange(), (TimeRange { 3.0, 9.0 }));
    EXPECT_TRUE (second->getClips()[0]->isMidi());

    std::set<uint64_t> ids;
    // Inserting into the set reports false for an id already seen, so this finds duplicates among
    // the plugins.
    for (auto* plugin : loaded->getAllPlugins())
        EXPECT_TRUE (ids.insert (plugin->itemID.getRawID()).second);
    // Read before createNewItemID is called, as that call may advance the counter. The highest id
    // in the text is 6, so the counter must have risen from 3 to at least 7.
    auto next = EditItemID::fromVar (loaded->state["nextItemID"]).getRawID();
    // The set is ordered, so its last element is the largest plugin id; 6 stands for the ids
    // written in the text.
    EXPECT_GT (loaded->createNewItemID().getRawID(), std::max<uint64_t> (*ids.rbegin(), 6));
    EXPECT_GE (next, 7u);
    EXPECT_TRUE (logLines.joinIntoString ("\n").contains ("duplicate ids"));
}

TEST_F (EngineTest, FailingSaveKeepsTheOldDocumentAndReportsFailure)
{
    addAudioTrack();
    ASSERT_TRUE (saveEditToFile (*edit, editFile()));
    juce::MemoryBlock original;
    editFile().loadFileAsData (original);
    // The forty extra tracks make the new document much larger than the old one, so the size limit
    // below is reached while writing.
    for (int i = 0; i < 40; ++i)
        addAudioTrack();

    auto unchanged = [&] {
        juce::MemoryBlock now;
        editFile().loadFileAsData (now);
        return now == original;
    };

    juce::String error;
    // The target's parent is a regular file.
    EXPECT_FALSE (saveEditToFile (*edit, editFile().getChildFile ("inner.tolvanedit"), &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (unchanged());

    // The target is an existing folder (empty, so a plain rename would replace it).
    auto folder = temp.file ("folder.tolvanedit");
    folder.createDirectory();
    // The existing folder must be refused and still be a folder afterwards.
    EXPECT_FALSE (saveEditToFile (*edit, folder));
    EXPECT_TRUE (folder.isDirectory());

    // Writing stops half-way (file size limit): the old document must survive.
    struct rlimit oldLimit {};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and the save can report it.
    auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = oldLimit;
    // Only the soft limit is lowered, so the old value can be put back. The 64 spare bytes let the
    // new document get past the old one's size before it fails.
    small.rlim_cur = (rlim_t) original.getSize() + 64;
    setrlimit (RLIMIT_FSIZE, &small);
    auto saved = saveEditToFile (*edit, editFile(), &error);
    // The limit applies to the whole process, so it is lifted before any check runs; a failing
    // check may itself need to write.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved);
    EXPECT_TRUE (unchanged());
    // A failed save must leave the edit marked as changed, or the user's work would look stored.
    EXPECT_TRUE (edit->hasChangedSinceSaved());
    // The half-written data must not stay behind as a temporary file.
    EXPECT_EQ (temp.path().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST_F (EngineTest, ChangedFlagFollowsChangesSavesAndLoads)
{
    EXPECT_FALSE (edit->hasChangedSinceSaved());
    auto* track = addAudioTrack();
    EXPECT_TRUE (edit->hasChangedSinceSaved());
    ASSERT_TRUE (saveEditToFile (*edit, editFile()));
    EXPECT_FALSE (edit->hasChangedSinceSaved());

    // A plugin setting counts as a change to the edit just as a new track does.
    dynamic_cast<VolumeAndPanPlugin*> (track->getPluginList()[0])->setPan (0.5f);
    EXPECT_TRUE (edit->hasChangedSinceSaved());
    ASSERT_TRUE (saveEditToFile (*edit, editFile()));

    addClip (*track, 0, 1)->setName ("x");
    EXPECT_TRUE (edit->hasChangedSinceSaved());
    edit->getUndoManager().undo();
    // Undo is a change too: the flag follows activity since the save and must not clear because of
    // it.
    EXPECT_TRUE (edit->hasChangedSinceSaved());

    auto loaded = loadEditFromFile (*engine, editFile());
    ASSERT_NE (loaded, nullptr);
    // Building the objects of a loaded edit touches its tree, but that must not show as an unsaved
    // change.
    EXPECT_FALSE (loaded->hasChangedSinceSaved());
}
} // namespace audio_engine::test
