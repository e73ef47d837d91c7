/*
 * Checks the JSON side-car that lies beside a saved project document: what a save writes into it,
 * and what opening the project restores, replaces by defaults or ignores. Tests set state on
 * `daw`, save to `document`, usually replace the project with newProject (true), then open the
 * document and look at trackInfo, clipDetectedTempos, autoDownbeatAlign or nodeGraph. Hand-written
 * JSON goes in between the save and the open, because the save writes a side-car of its own. Track
 * pointers belong to the edit that made them, so after reopening the tracks are looked up again by
 * name or item id.
 */
#include "tests/engine/DawEngineTestSupport.h"

#include <limits>

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
// The base constructor deletes the startup aux return. newProject (true) runs after it and brings
// "AUX 1" back, so track counts and positions here include that track.
class DawEngineSideCarTest : public DawEngineTest
{
protected:
    // The project as the facade makes it, "AUX 1" included.
    DawEngineSideCarTest() { daw->newProject (true); }

    juce::File document = temp.file ("Song/Song.tolvan");
    // ".json" is appended to the whole document name. The older name replaces the extension
    // instead, giving "Song.acestep.json".
    juce::File sidecar = temp.file ("Song/Song.tolvan.json");

    // Reads the file anew on each call, so a test sees the latest save. Text that does not parse
    // gives a void var, whose members are void too.
    juce::var savedJson() const { return juce::JSON::parse (sidecar.loadFileAsString()); }

    // Saves, replaces the side-car by `json` and opens the project again.
    void reopenWithSidecar (const juce::String& json)
    {
        // Saving first brings the document's tracks in line with the current edit. The replacement
        // has to come second, or this save would overwrite it. A failed ASSERT leaves this helper
        // only; the calling test goes on.
        ASSERT_TRUE (daw->saveProjectAs (document));
        sidecar.replaceWithText (json);
        daw->newProject (true);
        ASSERT_TRUE (daw->openProject (document));
    }

    // `true` searches inside folder tracks as well. Aux returns are AudioTracks too, so "AUX 1" is
    // in the result.
    juce::Array<AudioTrack*> audioTracks() const { return getTracksOfType<AudioTrack> (*daw->edit, true); }

    // Gives the first match, so a test needs distinct names. The pointer is good until the edit is
    // replaced.
    AudioTrack* trackNamed (const juce::String& name) const
    {
        for (auto* track : audioTracks())
            if (track->getName() == name)
                return track;
        return nullptr;
    }

    // Looks with find() because getTrackInfo would add the absent record and hide what the test
    // wants to see. Null means either that no track has the name or that the track has no record.
    const DawEngine::TrackInfo* infoOf (const juce::String& name) const
    {
        auto* track = trackNamed (name);
        if (track == nullptr)
            return nullptr;
        auto found = daw->trackInfo.find (track->itemID);
        return found != daw->trackInfo.end() ? &found->second : nullptr;
    }
};
} // namespace

TEST_F (DawEngineSideCarTest, WrittenFormHasTheMembersInOrderAndCrLfLines)
{
    auto* track = daw->addTrack ("Lead", nullptr, DawEngine::audio);
    auto& info = daw->getTrackInfo (track->itemID);
    info.loraPath = "/l/a.safetensors";
    info.loraScale = 0.5;
    // Too large for 32 bits, so narrowing on the way to the file would change it.
    info.lastSeed = 1234567890123;
    // Inserted in reverse order, so the check below tells sorting by key from insertion order.
    daw->clipDetectedTempos["b.wav"] = 128.0;
    daw->clipDetectedTempos["a.wav"] = 90.0;
    daw->autoDownbeatAlign = true;
    ASSERT_TRUE (daw->saveProjectAs (document));

    const auto text = sidecar.loadFileAsString();
    // With each CRLF pair taken out, a line feed that is left had no carriage return before it.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CRLF";
    EXPECT_GT (text.indexOf ("\"version\""), -1);
    const char* order[] = { "\"version\"", "\"bpm\"", "\"sampleRate\"", "\"autoDownbeatAlign\"", "\"nodeGraph\"", "\"clipDetectedTempos\"", "\"tracks\"" };
    // Starting at -1 makes an absent key fail as well: indexOf gives -1 for it, which is not
    // greater than `last`.
    int last = -1;
    for (auto* key : order)
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_LT (text.indexOf ("a.wav"), text.indexOf ("b.wav"));

    const auto json = savedJson();
    EXPECT_EQ (json["version"].toString(), "6.0");
    EXPECT_DOUBLE_EQ ((double) json["bpm"], 120.0);
    EXPECT_TRUE ((bool) json["autoDownbeatAlign"]);
    EXPECT_TRUE (json["nodeGraph"].isObject());

    const auto tracks = json["tracks"];
    ASSERT_TRUE (tracks.isArray());
    ASSERT_EQ (tracks.size(), audioTracks().size()) << "one record per audio track, aux returns included";
    // Found by name, so no place in the list is assumed. Without a match `lead` stays void and the
    // name check fails.
    juce::var lead;
    for (int i = 0; i < tracks.size(); ++i)
        if (tracks[i]["name"].toString() == "Lead")
            lead = tracks[i];
    EXPECT_EQ (lead["name"].toString(), "Lead");
    EXPECT_EQ ((juce::int64) lead["lastSeed"], 1234567890123);
    EXPECT_DOUBLE_EQ ((double) lead["loraScale"], 0.5);
    EXPECT_EQ (lead["loraPath"].toString(), "/l/a.safetensors");
}

TEST_F (DawEngineSideCarTest, AfterASaveEveryAudioTrackHasAnEntry)
{
    auto* track = daw->addTrack ("Plain", nullptr, DawEngine::audio);
    // With the record erased, an entry found afterwards comes from the save. count() looks without
    // inserting.
    daw->trackInfo.erase (track->itemID);
    ASSERT_TRUE (daw->saveProjectAs (document));
    EXPECT_EQ (daw->trackInfo.count (track->itemID), 1u);
}

TEST_F (DawEngineSideCarTest, RoundTripRestoresKindsLoraSeedsTemposAndFlag)
{
    auto* ai = daw->addTrack ("AI", nullptr, DawEngine::aiAudio);
    // These values differ from the defaults of a new record (scale 1.0, seed -1), so a record made
    // afresh instead of read would fail below.
    daw->getTrackInfo (ai->itemID).loraPath = "x.safetensors";
    daw->getTrackInfo (ai->itemID).loraScale = 0.25;
    daw->getTrackInfo (ai->itemID).lastSeed = 77;
    daw->clipDetectedTempos["clip.wav"] = 140.0;
    daw->autoDownbeatAlign = true;
    ASSERT_TRUE (daw->saveProjectAs (document));

    daw->newProject (true);
    // Set to the opposite of the saved value, so `true` after opening has to come from the
    // side-car.
    daw->autoDownbeatAlign = false;
    ASSERT_TRUE (daw->openProject (document));

    const auto* info = infoOf ("AI");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->kind, DawEngine::aiAudio);
    EXPECT_EQ (info->loraPath, "x.safetensors");
    EXPECT_DOUBLE_EQ (info->loraScale, 0.25);
    EXPECT_EQ (info->lastSeed, 77);
    EXPECT_EQ (daw->clipDetectedTempos.at ("clip.wav"), 140.0);
    EXPECT_TRUE (daw->autoDownbeatAlign);
    ASSERT_NE (infoOf ("AUX 1"), nullptr);
    EXPECT_EQ (infoOf ("AUX 1")->kind, DawEngine::aux);
}

TEST_F (DawEngineSideCarTest, RecordsFollowTheirTrackByIdWhenTracksMove)
{
    auto* first = daw->addTrack ("First", nullptr, DawEngine::audio);
    auto* second = daw->addTrack ("Second", nullptr, DawEngine::aiAudio);
    daw->getTrackInfo (second->itemID).lastSeed = 5;
    ASSERT_TRUE (daw->saveProjectAs (document));

    // Move "Second" before "First" in the document behind the facade's back.
    auto xml = juce::parseXML (document);
    ASSERT_NE (xml, nullptr);
    auto tree = juce::ValueTree::fromXml (*xml);
    // getChildWithProperty searches direct children only, which is where both tracks stand.
    // indexOf gives -1 for a child that was not found, hence the two checks before the move.
    const auto firstIndex = tree.indexOf (tree.getChildWithProperty (IDs::id, first->itemID.toVar()));
    const auto secondIndex = tree.indexOf (tree.getChildWithProperty (IDs::id, second->itemID.toVar()));
    ASSERT_GE (firstIndex, 0);
    ASSERT_GE (secondIndex, 0);
    // The side-car is left as saved, so its records keep the old order. Matching by place would
    // hand "First" the aiAudio kind and seed 5.
    tree.moveChild (secondIndex, firstIndex, nullptr);
    ASSERT_TRUE (tree.createXml()->writeTo (document));

    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (document));
    ASSERT_NE (infoOf ("Second"), nullptr);
    EXPECT_EQ (infoOf ("Second")->kind, DawEngine::aiAudio);
    EXPECT_EQ (infoOf ("Second")->lastSeed, 5);
    ASSERT_NE (infoOf ("First"), nullptr);
    EXPECT_EQ (infoOf ("First")->kind, DawEngine::audio);
    // "First" was saved without a seed of its own, so it shows the default -1.
    EXPECT_EQ (infoOf ("First")->lastSeed, -1);
}

TEST_F (DawEngineSideCarTest, RecordsWithoutIdsAreMatchedByPosition)
{
    daw->addTrack ("One", nullptr, DawEngine::audio);
    daw->addTrack ("Two", nullptr, DawEngine::audio);
    // Two records for three tracks (AUX 1 last), names never compared.
    ASSERT_EQ (audioTracks().getLast()->getName(), "AUX 1");
    // Names are taken from the actual order, so the test does not depend on where addTrack puts a
    // track.
    const auto first = audioTracks()[0]->getName();
    const auto second = audioTracks()[1]->getName();
    // Record 0 goes to the first track: kind 3, scale 2, seed 9. Record 1 goes to the second and
    // holds just a seed, so its kind becomes the default 0. No record is left for the third track.
    reopenWithSidecar (R"({"tracks":[{"name":"zzz","kind":3,"loraPath":"p","loraScale":2,"lastSeed":9},{"lastSeed":4}]})");

    ASSERT_NE (infoOf (first), nullptr);
    EXPECT_EQ (infoOf (first)->kind, 3);
    EXPECT_EQ (infoOf (first)->loraPath, "p");
    EXPECT_EQ (infoOf (first)->loraScale, 2.0);
    EXPECT_EQ (infoOf (first)->lastSeed, 9);
    ASSERT_NE (infoOf (second), nullptr);
    EXPECT_EQ (infoOf (second)->kind, 0);
    EXPECT_EQ (infoOf (second)->lastSeed, 4);
    EXPECT_EQ (infoOf ("AUX 1"), nullptr) << "extra tracks get no entry";
    // The aux predicate looks at the track's aux return, so it holds without a record.
    EXPECT_TRUE (daw->isAuxTrack (trackNamed ("AUX 1")));
}

TEST_F (DawEngineSideCarTest, MalformedSidecarsAreReadTolerantly)
{
    daw->addTrack ("One", nullptr, DawEngine::audio);
    // `downbeat` is the flag after opening, having been true before, and `tempos` is the number of
    // entries kept. In the case with 5 and "x", these take places 0 and 1, so "One" gets default
    // kind 0 in either place. In the case with id "999999", "One" comes first and gets nothing,
    // since an unknown id is not retried by place.
    const struct
    {
        const char* json;
        bool downbeat;
        size_t tempos;
        int oneKind; // -1: no entry
    } cases[] = {
        { "not json at all", true, 0, -1 },           // unparsable: nothing read, the flag kept
        { "[1,2,3]", true, 0, -1 },                   // not an object
        { "{}", false, 0, -1 },                       // an object without the key switches the flag off
        { R"({"autoDownbeatAlign":1})", true, 0, -1 },
        { R"({"tracks":{"0":{"kind":3}}})", false, 0, -1 }, // "tracks" not an array
        { R"({"tracks":[5,"x",{"kind":1}]})", false, 0, 0 }, // non-object elements give the defaults
        { R"({"clipDetectedTempos":{"a":19.9,"b":20,"c":300,"d":300.5,"e":"abc","f":"120"}})", false, 3, -1 },
        { R"({"clipDetectedTempos":[120]})", false, 0, -1 },
        { R"({"tracks":[{"id":"999999","kind":3},{"kind":1}]})", false, 0, -1 }, // unknown id: skipped, no position fallback
    };

    for (const auto& c : cases)
    {
        // Set for each case, because one that switches the flag off would otherwise carry over to
        // the next. Starting at true also tells "kept" from "switched off".
        daw->autoDownbeatAlign = true;
        reopenWithSidecar (c.json);
        EXPECT_EQ (daw->autoDownbeatAlign, c.downbeat) << c.json;
        EXPECT_EQ (daw->clipDetectedTempos.size(), c.tempos) << c.json;
        const auto* one = infoOf ("One");
        // Stored kinds run from 0 to 3, so -1 can stand for a track without a record.
        EXPECT_EQ (one == nullptr ? -1 : one->kind, c.oneKind) << c.json;
    }
    EXPECT_EQ (daw->clipDetectedTempos.count ("b"), 0u) << "the last case cleared them";
}

TEST_F (DawEngineSideCarTest, TemposInRangeAreKeptIncludingNumericTexts)
{
    // The accepted range is 20 to 300 with both ends included: 19.9 and 300.5 drop out, 20 and 300
    // stay. Text counts if it is a number, so "120" stays and "abc" goes.
    reopenWithSidecar (R"({"clipDetectedTempos":{"a":19.9,"b":20,"c":300,"d":300.5,"e":"abc","f":"120"}})");
    EXPECT_EQ (daw->clipDetectedTempos.size(), 3u);
    EXPECT_EQ (daw->clipDetectedTempos.at ("b"), 20.0);
    EXPECT_EQ (daw->clipDetectedTempos.at ("c"), 300.0);
    EXPECT_EQ (daw->clipDetectedTempos.at ("f"), 120.0);
}

TEST_F (DawEngineSideCarTest, MissingSidecarKeepsTheDownbeatFlag)
{
    ASSERT_TRUE (daw->saveProjectAs (document));
    // No side-car is a different case from "{}": an object without the key switches the flag off,
    // no file leaves it alone.
    sidecar.deleteFile();
    daw->autoDownbeatAlign = true;
    ASSERT_TRUE (daw->openProject (document));
    EXPECT_TRUE (daw->autoDownbeatAlign);
}

TEST_F (DawEngineSideCarTest, OldSidecarNameIsReadButNeverWritten)
{
    ASSERT_TRUE (daw->saveProjectAs (document));
    // With the current side-car gone, the old name is the one left to read.
    sidecar.deleteFile();
    // withFileExtension replaces ".tolvan", which gives "Song.acestep.json".
    const auto old = document.withFileExtension (".acestep.json");
    old.replaceWithText (R"({"autoDownbeatAlign":true})");
    daw->autoDownbeatAlign = false;
    ASSERT_TRUE (daw->openProject (document));
    EXPECT_TRUE (daw->autoDownbeatAlign);

    ASSERT_TRUE (daw->saveProject());
    EXPECT_TRUE (sidecar.existsAsFile());
    // The same text as before shows that the save left the old file alone and wrote the new name
    // beside it.
    EXPECT_EQ (old.loadFileAsString(), R"({"autoDownbeatAlign":true})");
}

TEST_F (DawEngineSideCarTest, NodeGraphRoundTripsAndFallsBackToThePreset)
{
    // Sets just the preset number. The nodes stay as they are, so their count can be compared
    // after opening.
    daw->nodeGraph.activePreset = NativeNodeGraph::samAudioSeparate;
    const auto nodesBefore = daw->nodeGraph.nodes.size();
    ASSERT_GT (nodesBefore, 0u) << "a new project holds the audio preset";
    // A title the preset does not have, which marks these nodes as read from the file.
    daw->nodeGraph.nodes[0].title = "Renamed";
    ASSERT_TRUE (daw->saveProjectAs (document));
    // The preset is an int in memory but is stored by name.
    EXPECT_EQ (savedJson()["nodeGraph"]["activePreset"].toString(), "sam_audio_separate");

    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (document));
    EXPECT_EQ (daw->nodeGraph.activePreset, (int) NativeNodeGraph::samAudioSeparate);
    ASSERT_EQ (daw->nodeGraph.nodes.size(), nodesBefore);
    EXPECT_EQ (daw->nodeGraph.nodes[0].title, "Renamed");

    // A null graph and a graph with an empty node list are handled alike: both give the
    // aceStepAudio preset with its own nodes.
    for (auto* json : { R"({"nodeGraph":null})", R"({"nodeGraph":{"nodes":[]}})" })
    {
        reopenWithSidecar (json);
        EXPECT_EQ (daw->nodeGraph.activePreset, (int) NativeNodeGraph::aceStepAudio) << json;
        EXPECT_FALSE (daw->nodeGraph.nodes.empty()) << json;
        EXPECT_NE (daw->nodeGraph.nodes[0].title, "Renamed") << json;
    }
}

TEST_F (DawEngineSideCarTest, MidiTrackKeepsItsInstrumentAndMidiSourceAcrossSaveAndOpen)
{
    // Has to come before addTrack, which fills the instrument slot when the MIDI track is made.
    registerStandInInstrument();
    auto* source = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    auto* receiver = daw->addTrack ("Layer", nullptr, DawEngine::midi);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (receiver, nullptr);
    // Ids are copied now because the track pointers do not outlive newProject below, while the ids
    // are stored with the project.
    const auto sourceId = source->itemID;
    const auto receiverId = receiver->itemID;
    const auto instrumentId = daw->getTrackInfo (receiverId).instrumentPluginId;
    ASSERT_TRUE (instrumentId.isValid());
    daw->getTrackInfo (receiverId).midiSourceTrackId = sourceId;
    ASSERT_TRUE (daw->saveProjectAs (document));

    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (document));

    auto* reopened = dynamic_cast<AudioTrack*> (daw->edit->findTrackForID (receiverId));
    ASSERT_NE (reopened, nullptr);
    // If the record had been lost, getTrackInfo would add a default one, and its invalid id would
    // fail against the valid one saved here.
    EXPECT_EQ (daw->getTrackInfo (receiverId).instrumentPluginId, instrumentId);
    EXPECT_EQ (daw->getTrackInfo (receiverId).midiSourceTrackId, sourceId);

    // The MIDI route slots are claimed again: the source publishes, the receiver merges from it.
    auto* sourceBus = DawEngine::findMixBusPlugin (daw->edit->findTrackForID (sourceId)->getPluginList());
    auto* receiverBus = DawEngine::findMixBusPlugin (reopened->getPluginList());
    ASSERT_NE (sourceBus, nullptr);
    ASSERT_NE (receiverBus, nullptr);
    EXPECT_EQ (sourceBus->getMidiOwnerTrackId(), sourceId);
    EXPECT_GE (sourceBus->getMidiOwnerSlot(), 0);
    EXPECT_EQ (receiverBus->getMidiSourceTrackId(), sourceId);
    // The slot number itself is free to differ from before. What counts is that the receiver reads
    // the very slot its source publishes on.
    EXPECT_EQ (receiverBus->getMidiSourceSlot(), sourceBus->getMidiOwnerSlot());
}

TEST_F (DawEngineSideCarTest, InstrumentIdsOfPluginsThatAreGoneAreDropped)
{
    registerStandInInstrument();
    auto* keys = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    const auto keysId = keys->itemID;
    const auto instrumentId = daw->getTrackInfo (keysId).instrumentPluginId;
    ASSERT_TRUE (daw->saveProjectAs (document));

    auto json = savedJson();
    // Objects in a juce::var are shared by reference, so setting a property on a record changes
    // `json` itself.
    for (auto& record : *json["tracks"].getArray())
        if (record["id"].toString() == keysId.toString())
        {
            EXPECT_EQ (record["instrumentPluginId"].toString(), instrumentId.toString());
            // Neither number belongs to a plugin or track in the document, so both references must
            // come back invalid.
            record.getDynamicObject()->setProperty ("instrumentPluginId", "424242");
            record.getDynamicObject()->setProperty ("midiSourceTrackId", "434343");
        }
    reopenWithSidecar (juce::JSON::toString (json));
    EXPECT_FALSE (daw->getTrackInfo (keysId).instrumentPluginId.isValid());
    EXPECT_FALSE (daw->getTrackInfo (keysId).midiSourceTrackId.isValid());
    // A record that was not read at all would have the default audio kind, so this shows that just
    // the two ids were dropped.
    EXPECT_EQ (daw->getTrackInfo (keysId).kind, DawEngine::midi);
}

// Each stored number is checked before it is converted: out of range, not finite or not a number at all
// gives the default.
TEST_F (DawEngineSideCarTest, StoredNumbersOutOfRangeFallBackToTheDefaults)
{
    daw->addTrack ("One", nullptr, DawEngine::audio);
    // Fields are judged one by one. In the second case the text "0.75" and the whole-valued real
    // 9007199254740992.0 are accepted. Kind 4, kind 2.5, seed -2, seed 12.5 and scale 1000.5 fall
    // back to 0, 0, -1, -1 and 1.0. The largest int64 seed is kept next to a bad kind and scale.
    const struct
    {
        const char* record;
        int kind;
        double loraScale;
        juce::int64 lastSeed;
    } cases[] = {
        { R"("kind":2,"loraScale":0.5,"lastSeed":123456789012)", 2, 0.5, 123456789012 },
        { R"("kind":3,"loraScale":"0.75","lastSeed":9007199254740992.0)", 3, 0.75, 9007199254740992 },
        { R"("kind":1e300,"loraScale":1e300,"lastSeed":1e300)", 0, 1.0, -1 },
        { R"("kind":-1e300,"loraScale":-1e300,"lastSeed":-1e300)", 0, 1.0, -1 },
        { R"("kind":4,"loraScale":"nan","lastSeed":-2)", 0, 1.0, -1 },
        { R"("kind":2.5,"loraScale":[1],"lastSeed":12.5)", 0, 1.0, -1 },
        { R"("kind":"abc","loraScale":{},"lastSeed":9223372036854775807)", 0, 1.0, std::numeric_limits<juce::int64>::max() },
        { R"("kind":-2147483649,"loraScale":1000.5,"lastSeed":"1e300")", 0, 1.0, -1 },
    };

    for (const auto& c : cases)
    {
        // Matched by position: both records carry the case, whichever place "One" has.
        const auto record = "{" + juce::String (c.record) + "}";
        reopenWithSidecar (R"({"tracks":[)" + record + "," + record + "]}");
        const auto* one = infoOf ("One");
        ASSERT_NE (one, nullptr) << c.record;
        EXPECT_EQ (one->kind, c.kind) << c.record;
        // These scales are exact in binary, so plain equality holds.
        EXPECT_EQ (one->loraScale, c.loraScale) << c.record;
        EXPECT_EQ (one->lastSeed, c.lastSeed) << c.record;
    }
}
