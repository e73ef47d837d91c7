// The project side-car: the program's own per-project data in a JSON file beside the edit document.
#include "engine/DawEngine.h"

#include "base/BoundedJson.h"
#include "base/StoredNumbers.h"
#include "platform/SafeFileWrite.h"

#include <limits>

using namespace audio_engine;

namespace
{
// Detected tempos outside these bounds are dropped on reading.
constexpr double minDetectedTempo = 20.0;
constexpr double maxDetectedTempo = 300.0;
constexpr double maxLoraScale = 1000.0; // far beyond any useful strength; only absurd values are dropped

// The fallback covers a missing member and a value that isn't an object at all. A member that is
// present comes back as it is, even when null or of the wrong type, so callers still have to check
// what they get.
juce::var memberOr (const juce::var& object, const char* name, juce::var fallback)
{
    if (auto* dynamicObject = object.getDynamicObject(); dynamicObject != nullptr && dynamicObject->hasProperty (name))
        return dynamicObject->getProperty (name);
    return fallback;
}

EditItemID idMember (const juce::var& object, const char* name)
{
    // A JSON null arrives as a void var, so it reads as no id, just like a missing member.
    const auto value = memberOr (object, name, {});
    if (value.isVoid() || value.isUndefined())
        return {};
    return EditItemID::fromVar (value);
}

juce::String withCrLf (const juce::String& text)
{
    // Existing pairs are reduced to a bare line feed first; otherwise the second replace would
    // turn "\r\n" into "\r\r\n".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

juce::File DawEngine::getSidecarFile (const juce::File& editDocument)
{
    // Swaps the document's own extension, so Song.tolvan and Song.tracktionedit share the side-car
    // Song.tolvan.json.
    return editDocument.withFileExtension (".tolvan.json");
}

bool DawEngine::writeSidecarJson (const juce::File& editDocument)
{
    return prepareSidecarJson (editDocument)->commit().wasOk();
}

// Builds the JSON from the live state and hands back the write without committing it. The caller
// must call commit, as writeSidecarJson does, and can choose when.
std::unique_ptr<tolvan::SafeFileWrite> DawEngine::prepareSidecarJson (const juce::File& editDocument)
{
    auto root = std::make_unique<juce::DynamicObject>();
    // Version, bpm and sampleRate are written for the record; readSidecarJson doesn't take them
    // back.
    root->setProperty ("version", "6.0");
    root->setProperty ("bpm", getBpm());
    root->setProperty ("sampleRate", getSampleRate());
    root->setProperty ("autoDownbeatAlign", autoDownbeatAlign);
    root->setProperty ("nodeGraph", nodeGraph.toVar());

    auto tempos = std::make_unique<juce::DynamicObject>();
    for (const auto& [key, bpm] : clipDetectedTempos)
        tempos->setProperty (key, bpm);
    // The var takes over the reference-counted object, so the unique_ptr has to let go of it.
    root->setProperty ("clipDetectedTempos", juce::var (tempos.release()));

    // Records carry the track's item id so they find their track again whatever the order; the
    // instrument and the MIDI source are stored by id as well so MIDI tracks keep both.
    juce::Array<juce::var> tracks;
    for (auto* track : getAllAudioTracks())
    {
        const auto& info = getTrackInfo (track->itemID);
        auto record = std::make_unique<juce::DynamicObject>();
        record->setProperty ("name", track->getName());
        record->setProperty ("kind", info.kind);
        record->setProperty ("loraPath", info.loraPath);
        record->setProperty ("loraScale", info.loraScale);
        record->setProperty ("lastSeed", (juce::int64) info.lastSeed);
        record->setProperty ("id", track->itemID.toVar());
        // Invalid ids are left out, and the reader takes a missing member as no id.
        if (info.instrumentPluginId.isValid())
            record->setProperty ("instrumentPluginId", info.instrumentPluginId.toVar());
        if (info.midiSourceTrackId.isValid())
            record->setProperty ("midiSourceTrackId", info.midiSourceTrackId.toVar());
        tracks.add (juce::var (record.release()));
    }
    root->setProperty ("tracks", tracks);

    const auto text = withCrLf (juce::JSON::toString (juce::var (root.release()), false, 15));
    auto output = std::make_unique<tolvan::SafeFileWrite> (getSidecarFile (editDocument));
    // The byte count leaves out the terminating zero, so the file ends with the text.
    output->write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return output;
}

// Restores the state from the side-car. The edit must be loaded first, as records are matched to
// its tracks and plugins. A missing or unparsable file returns early and changes nothing.
void DawEngine::readSidecarJson (const juce::File& editDocument)
{
    auto file = getSidecarFile (editDocument);
    // This second name is only ever read; writing uses the first one.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        file = editDocument.withFileExtension (".acestep.json");
    if (! file.existsAsFile())
        return;

    juce::String error;
    const auto parsed = tolvan::parseBoundedJson (file.loadFileAsString(), error);
    // (An array counts as an object to juce::var; only a DynamicObject is one here.)
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return;

    // A missing flag resets to false, whereas a missing node graph leaves the current one in
    // place.
    autoDownbeatAlign = (bool) memberOr (parsed, "autoDownbeatAlign", false);

    if (auto* tempos = memberOr (parsed, "clipDetectedTempos", {}).getDynamicObject())
        for (const auto& member : tempos->getProperties())
        {
            // Each tempo is checked alone: an entry of 350 is skipped and the others still load.
            // Entries are merged into the map, which isn't cleared here.
            if (const auto bpm = tolvan::storedNumber (member.value, minDetectedTempo, maxDetectedTempo))
                clipDetectedTempos[member.name.toString()] = *bpm;
        }

    if (object->hasProperty ("nodeGraph"))
        nodeGraph.loadFromVar (object->getProperty ("nodeGraph"));

    const auto records = memberOr (parsed, "tracks", {});
    if (! records.isArray())
        return;

    // Records carry item ids since ids were written; a side-car written before that is matched by
    // position. A file is read one way or the other, never a mix of both.
    bool matchById = false;
    // One record with an id is enough to switch the whole file to matching by id.
    for (int i = 0; i < records.size(); ++i)
        matchById = matchById || (records[i].getDynamicObject() != nullptr && records[i].getDynamicObject()->hasProperty ("id"));

    const auto tracks = getAllAudioTracks();
    for (int i = 0; i < records.size(); ++i)
    {
        const auto& record = records[i];

        AudioTrack* track = nullptr;
        if (matchById)
        {
            // In this mode a record without a valid id is skipped, even if a track stands at the
            // same position.
            if (const auto id = idMember (record, "id"); id.isValid())
                for (auto* candidate : tracks)
                    if (candidate->itemID == id)
                        track = candidate;
        }
        else if (i < tracks.size())
        {
            track = tracks[i];
        }

        if (track == nullptr)
            continue;

        auto& info = getTrackInfo (track->itemID);
        // Bad values don't reject the record; each falls back alone. A kind outside audio to
        // aiAudio becomes audio, a scale of 5000 becomes 1.0, and an unusable seed becomes -1.
        info.kind = (int) tolvan::storedInteger (memberOr (record, "kind", 0), audio, aiAudio).value_or (audio);
        info.loraPath = memberOr (record, "loraPath", juce::String()).toString();
        info.loraScale = tolvan::storedNumber (memberOr (record, "loraScale", 1.0), -maxLoraScale, maxLoraScale).value_or (1.0);
        info.lastSeed = tolvan::storedInteger (memberOr (record, "lastSeed", -1), -1, std::numeric_limits<juce::int64>::max()).value_or (-1);

        const auto instrument = idMember (record, "instrumentPluginId");
        // The plugin must still sit on this very track; an id that now belongs to a plugin
        // elsewhere is dropped.
        const bool instrumentPresent = instrument.isValid() && track->getPluginList().indexOf (edit->findPluginForID (instrument)) >= 0;
        info.instrumentPluginId = instrumentPresent ? instrument : EditItemID();

        const auto source = idMember (record, "midiSourceTrackId");
        // The source may be any track still in the edit; otherwise the link is cleared, so no id
        // is left pointing at nothing.
        info.midiSourceTrackId = source.isValid() && edit->findTrackForID (source) != nullptr ? source : EditItemID();
    }
}
