/*
 * Loads, repairs, creates and saves edit documents as XML. Loading checks how the text ends,
 * parses it, tests root, schema and version, builds a ValueTree, repairs it and only then makes an
 * Edit from it. Repairer carries the tree, the next unused id and the ids already seen through its
 * steps, which change the tree without undo; the kinds of repair they note are logged at the end.
 * Saving runs the other way: plug-ins flush their state into the tree, the tree becomes XML bytes,
 * and these go to a temporary file that replaces the target as the last step.
 */
#include "EditFileIO.h"

#include "Track.h"
#include "WarpTimeManager.h"
#include "../core/Engine.h"
#include "../core/Identifiers.h"
#include "../plugins/VolumeAndPanPlugin.h"

#include "base/BoundedXml.h"

#include <cmath>
#include <set>

namespace audio_engine
{
namespace
{
// Callers may pass null when they don't want the reason. It is called only on failure paths, so a
// successful load or save leaves the caller's string as it was.
void setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}

// These are the elements whose ids repairIDs() checks. An id on another kind of element is left
// alone there, though highestItemID() still counts it.
bool isItemElement (const juce::ValueTree& tree)
{
    return Track::isTrackElement (tree) || AudioTrack::isClipElement (tree) || tree.hasType (IDs::PLUGIN);
}

// Takes the id property of each element in the tree, whatever its type, so that new ids can start
// above all of them.
uint64_t highestItemID (const juce::ValueTree& tree)
{
    auto highest = EditItemID::fromProperty (tree, IDs::id).getRawID();
    for (auto child : tree)
        highest = std::max (highest, highestItemID (child));
    return highest;
}

juce::ValueTree makeMasterVolumeState (EditItemID id)
{
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::type, VolumeAndPanPlugin::xmlTypeName, nullptr);
    plugin.setProperty (IDs::id, id.toVar(), nullptr);
    plugin.setProperty (IDs::volume, dbToFaderPosition (0.0f), nullptr);
    plugin.setProperty (IDs::isMasterVolume, true, nullptr);
    return plugin;
}

// Returns the first child of that type or adds an empty one at index, where -1 appends. The result
// shares its data with the document, so setting properties on it changes the document itself.
juce::ValueTree getOrAddChild (juce::ValueTree parent, const juce::Identifier& type, int index = -1)
{
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.addChild (child, index, nullptr);
    }
    return child;
}

// Collects which kinds of repair a document needed, so each is logged once.
struct RepairLog
{
    // A set holds each text once: fifty clips with negative times still give one warning.
    std::set<juce::String> done;
    void note (const juce::String& what) { done.insert (what); }
};

struct Repairer
{
    juce::ValueTree edit;
    RepairLog& log;
    // Starts above the ids found in the document, so a fresh id can't collide with an element that
    // is visited later.
    uint64_t nextID;
    std::set<uint64_t> seenIDs;

    EditItemID freshID() { return EditItemID::fromRawID (nextID++); }

    // Visits a parent before its children, in document order. The first element with an id keeps
    // it and later ones are renumbered: ids 4, 7, 4 with nextID 8 become 4, 7, 8, and nextID moves
    // to 9. Fresh ids need no entry in seenIDs because nextID only rises.
    void repairIDs (juce::ValueTree tree)
    {
        if (isItemElement (tree))
        {
            auto id = EditItemID::fromProperty (tree, IDs::id);
            if (id.isInvalid())
            {
                tree.setProperty (IDs::id, freshID().toVar(), nullptr);
                log.note ("elements without an id were given one");
            }
            else if (! seenIDs.insert (id.getRawID()).second)
            {
                tree.setProperty (IDs::id, freshID().toVar(), nullptr);
                log.note ("duplicate ids were replaced");
            }
        }
        for (auto child : tree)
            repairIDs (child);
    }

    void repairClip (juce::ValueTree clip)
    {
        for (auto* property : { &IDs::length, &IDs::offset })
            if (clip.hasProperty (*property) && (double) clip.getProperty (*property) < 0.0)
            {
                clip.setProperty (*property, 0.0, nullptr);
                log.note ("negative clip lengths or offsets were set to 0");
            }

        // Times beyond any real project would turn into hours of rendering and gigabytes of files.
        for (auto* property : { &IDs::start, &IDs::length, &IDs::offset })
        {
            // An absent time stays absent; no default is written for it.
            if (! clip.hasProperty (*property))
                continue;
            const auto value = (double) clip.getProperty (*property);
            // The finite test is needed because NaN fails every comparison. NaN and infinity
            // become 0, while a finite 90000 s (25 hours) becomes 86400 s.
            if (! std::isfinite (value) || value > EditDocument::maxTimeSeconds)
            {
                clip.setProperty (*property, std::isfinite (value) ? EditDocument::maxTimeSeconds : 0.0, nullptr);
                log.note ("clip times beyond " + juce::String (EditDocument::maxTimeSeconds / 3600.0) + " hours were limited");
            }
            else if (value < 0.0)
            {
                // Only start can still be negative here, since the first loop has already set
                // negative lengths and offsets to 0.
                clip.setProperty (*property, 0.0, nullptr);
                log.note ("negative clip times were set to 0");
            }
        }

        // MidiClip builds its note list on this child.
        if (clip.hasType (IDs::MIDICLIP))
            getOrAddChild (clip, IDs::SEQUENCE);

        auto warp = clip.getChildWithName (IDs::WARPTIME);
        if (warp.isValid() && WarpTimeManager::repairMarkers (warp))
            log.note ("out-of-order warp markers were sorted");
    }

    void repairTracks (juce::ValueTree parent)
    {
        for (auto child : parent)
        {
            if (! Track::isTrackElement (child))
                continue;
            // Index 0 puts a new plug-in list ahead of the clips. It is added before the loop
            // below starts, so that loop doesn't run over children that are being inserted.
            getOrAddChild (child, IDs::PLUGINS, 0);
            for (auto grandChild : child)
                if (AudioTrack::isClipElement (grandChild))
                    repairClip (grandChild);
            // Folders hold tracks of their own, so the same repair runs at each level of nesting.
            if (child.hasType (IDs::FOLDERTRACK))
                repairTracks (child);
        }
    }

    void repairTempo()
    {
        auto sequence = getOrAddChild (edit, IDs::TEMPOSEQUENCE);
        if (! sequence.getChildWithName (IDs::TEMPO).isValid())
        {
            // A new tempo goes in front, at beat 0, so that the song has a tempo from its start.
            juce::ValueTree tempo (IDs::TEMPO);
            tempo.setProperty (IDs::startBeat, 0.0, nullptr);
            tempo.setProperty (IDs::bpm, 120.0, nullptr);
            sequence.addChild (tempo, 0, nullptr);
            log.note ("a missing tempo was added");
        }
        if (! sequence.getChildWithName (IDs::TIMESIG).isValid())
        {
            juce::ValueTree timeSig (IDs::TIMESIG);
            timeSig.setProperty (IDs::numerator, 4, nullptr);
            timeSig.setProperty (IDs::denominator, 4, nullptr);
            sequence.appendChild (timeSig, nullptr);
            log.note ("a missing time signature was added");
        }
        for (auto tempo : sequence)
            if (tempo.hasType (IDs::TEMPO) && tempo.hasProperty (IDs::bpm))
            {
                auto bpm = (double) tempo.getProperty (IDs::bpm);
                // 400 becomes 300 and 5 becomes 20. jlimit lets NaN through, so NaN is tested
                // separately and becomes 120. A tempo without a bpm property is not touched.
                auto clamped = juce::jlimit (20.0, 300.0, bpm);
                if (clamped != bpm || std::isnan (bpm))
                {
                    tempo.setProperty (IDs::bpm, std::isnan (bpm) ? 120.0 : clamped, nullptr);
                    log.note ("tempos outside 20..300 BPM were clamped");
                }
            }
    }

    // A volume plug-in in the master list counts only if it is flagged isMasterVolume. The early
    // return means that no id is used up when one is found.
    void repairMaster()
    {
        auto master = getOrAddChild (edit, IDs::MASTERPLUGINS);
        for (auto plugin : master)
            if (plugin.hasType (IDs::PLUGIN) && plugin[IDs::type].toString() == VolumeAndPanPlugin::xmlTypeName
                && (bool) plugin.getProperty (IDs::isMasterVolume, false))
                return;
        master.appendChild (makeMasterVolumeState (freshID()), nullptr);
        log.note ("a missing master volume plug-in was added");
    }

    void repairTransport()
    {
        auto transport = getOrAddChild (edit, IDs::TRANSPORT);
        // A missing bound reads as 0, so a loopStart of 5 without a loopEnd ends up as the range 0
        // to 5.
        double start = transport.getProperty (IDs::loopStart, 0.0), end = transport.getProperty (IDs::loopEnd, 0.0);
        if (start > end)
        {
            transport.setProperty (IDs::loopStart, end, nullptr);
            transport.setProperty (IDs::loopEnd, start, nullptr);
            log.note ("an unordered loop range was ordered");
        }
    }
};
} // namespace

namespace
{
// Like ValueTree::fromXml, but builds top-down: adding a finished subtree to its parent walks the whole
// subtree again, which makes a deep document cost far more than its size.
void fillTreeFromXml (juce::ValueTree& tree, const juce::XmlElement& xml)
{
    // Attribute values arrive as text and are converted when a reader asks for a number or a bool.
    juce::NamedValueSet properties;
    properties.setFromXmlAttributes (xml);
    for (auto& property : properties)
        tree.setProperty (property.name, property.value, nullptr);

    for (auto* childXml : xml.getChildIterator())
    {
        // A ValueTree has only properties and children, so text between elements is dropped.
        if (childXml->isTextElement())
            continue;
        juce::ValueTree child (childXml->getTagName());
        // The child is attached while still empty. It refers to the same node as the one now in
        // the tree, so filling it afterwards fills the document.
        tree.appendChild (child, nullptr);
        fillTreeFromXml (child, *childXml);
    }
}

juce::ValueTree treeFromXml (const juce::XmlElement& xml)
{
    juce::ValueTree tree (xml.getTagName());
    fillTreeFromXml (tree, xml);
    return tree;
}
} // namespace

// The first test that fails supplies the reason, so a foreign file is reported as such before its
// version is looked at.
bool EditDocument::isLoadable (const juce::XmlElement& xml, juce::String* error)
{
    if (! xml.hasTagName (IDs::EDIT.toString()))
    {
        setError (error, "The file is not an edit document (root element " + xml.getTagName() + ")");
        return false;
    }
    if (xml.getStringAttribute (IDs::schema.toString()) != schemaName)
    {
        setError (error, "The file was not written by this program (no \"" + schemaName + "\" schema)");
        return false;
    }
    // A missing version counts as 1. With currentSchemaVersion at 1, a document marked 2 is
    // refused.
    if (xml.getIntAttribute (IDs::schemaVersion.toString(), 1) > currentSchemaVersion)
    {
        setError (error, "The edit was written by a newer version (schema version "
                             + xml.getStringAttribute (IDs::schemaVersion.toString()) + ")");
        return false;
    }
    return true;
}

void EditDocument::repair (juce::ValueTree& editState, const EngineLog& engineLog)
{
    RepairLog log;
    auto storedNext = std::max<uint64_t> (1, EditItemID::fromVar (editState.getProperty (IDs::nextItemID, 1)).getRawID());
    // Takes the larger of the stored counter and one past the highest id: a stored 5 with a
    // highest id of 9 gives 10. A stored counter that is already higher is kept, so the ids of
    // deleted items are not handed out again.
    Repairer repairer { editState, log, std::max<uint64_t> ({ storedNext, highestItemID (editState) + 1, 1 }), {} };

    repairer.repairIDs (editState);
    repairer.repairTracks (editState);
    repairer.repairTempo();
    repairer.repairMaster();
    repairer.repairTransport();
    getOrAddChild (editState, IDs::INPUTDEVICES);

    // Written after the repairs, because repairIDs() and repairMaster() both draw ids from the
    // counter. It is stored as text, as in createEmptyState().
    editState.setProperty (IDs::nextItemID, juce::String ((juce::uint64) repairer.nextID), nullptr);

    for (auto& what : log.done)
        engineLog.warning ("Edit", "Repaired on load: " + what);
}

// Must contain each part that repair() would otherwise add, because createEmptyEdit() hands this
// state to Edit without calling repair().
juce::ValueTree EditDocument::createEmptyState()
{
    juce::ValueTree edit (IDs::EDIT);
    auto& random = juce::Random::getSystemRandom();
    edit.setProperty (IDs::schema, schemaName, nullptr);
    edit.setProperty (IDs::schemaVersion, currentSchemaVersion, nullptr);
    // Two random numbers in hex, joined by a slash; the mask clears the sign bit, which leaves 63
    // bits each.
    edit.setProperty (IDs::projectID, juce::String::toHexString (random.nextInt64() & 0x7fffffffffffffffLL) + "/"
                                          + juce::String::toHexString (random.nextInt64() & 0x7fffffffffffffffLL),
                      nullptr);
    // The master volume below takes id 1, so 2 is the first free id. The two must change together.
    edit.setProperty (IDs::nextItemID, "2", nullptr);

    edit.appendChild (juce::ValueTree (IDs::TRANSPORT), nullptr);

    juce::ValueTree sequence (IDs::TEMPOSEQUENCE);
    juce::ValueTree tempo (IDs::TEMPO);
    tempo.setProperty (IDs::startBeat, 0.0, nullptr);
    tempo.setProperty (IDs::bpm, 120.0, nullptr);
    sequence.appendChild (tempo, nullptr);
    juce::ValueTree timeSig (IDs::TIMESIG);
    timeSig.setProperty (IDs::numerator, 4, nullptr);
    timeSig.setProperty (IDs::denominator, 4, nullptr);
    sequence.appendChild (timeSig, nullptr);
    edit.appendChild (sequence, nullptr);

    juce::ValueTree master (IDs::MASTERPLUGINS);
    master.appendChild (makeMasterVolumeState (EditItemID::fromRawID (1)), nullptr);
    edit.appendChild (master, nullptr);
    edit.appendChild (juce::ValueTree (IDs::INPUTDEVICES), nullptr);
    return edit;
}

std::unique_ptr<Edit> createEmptyEdit (Engine& engine, const juce::File& editFile)
{
    return std::make_unique<Edit> (engine, EditDocument::createEmptyState(), Edit::Role::forEditing, editFile);
}

std::unique_ptr<Edit> loadEditFromFile (Engine& engine, const juce::File& file, Edit::Role role, juce::String* error)
{
    if (! file.existsAsFile())
    {
        setError (error, "The file does not exist: " + file.getFullPathName());
        return {};
    }

    const auto text = file.loadFileAsString();

    // JUCE's reader takes a document cut off inside the root's start tag for a complete empty element;
    // such a document must be refused, not opened as an empty edit that a save would write over the file.
    const auto ending = text.trimEnd();
    // Apart from white space, the root's end must be the last thing in the text. "/>" is accepted
    // as well, since a root without children can be written that way.
    if (! ending.endsWith ("</" + IDs::EDIT.toString() + ">") && ! ending.endsWith ("/>"))
    {
        setError (error, "The document is incomplete (it does not end with its closing tag)");
        return {};
    }

    juce::String reason;
    auto xml = tolvan::parseBoundedXml (text, reason);
    if (xml == nullptr)
    {
        setError (error, "The file is not a readable edit document. " + reason);
        return {};
    }

    if (! EditDocument::isLoadable (*xml, error))
        return {};

    auto state = treeFromXml (*xml);
    // Frees the parsed XML before the Edit and its views are built, so both forms of a large
    // document aren't held longer than needed.
    xml.reset();
    if (! state.isValid())
    {
        setError (error, "The document could not be read");
        return {};
    }

    // Has to come before the Edit is made, whose constructor expects a repaired state.
    EditDocument::repair (state, engine.getLog());
    auto edit = std::make_unique<Edit> (engine, state, role, file);
    // Drops whatever building the Edit recorded, so undo can't go back past the loaded document.
    // The edit then counts as unchanged, even if it was repaired.
    edit->getUndoManager().clearUndoHistory();
    edit->resetChangedStatus();
    return edit;
}

std::unique_ptr<tolvan::SafeFileWrite> prepareEditDocument (Edit& edit, const juce::File& file,
                                                            const juce::XmlElement::TextFormat& format, juce::String* error)
{
    if (file.isDirectory())
    {
        setError (error, "Cannot save over a folder: " + file.getFullPathName());
        return {};
    }

    // Must precede createXml(), or the XML would miss plug-in state that has not yet been written
    // into the tree.
    edit.flushState();
    auto xml = edit.state.createXml();
    if (xml == nullptr)
    {
        setError (error, "The edit could not be turned into XML");
        return {};
    }

    // The complete text is formed in memory, and the XML objects are freed before the file is
    // written.
    juce::MemoryOutputStream bytes;
    xml->writeTo (bytes, format);
    xml.reset();

    auto output = std::make_unique<tolvan::SafeFileWrite> (file);
    output->write (bytes.getData(), bytes.getDataSize());
    // The outcome of the write is judged here. On failure the output object is destroyed without
    // having replaced the target.
    if (const auto finished = output->finish(); finished.failed())
    {
        setError (error, "The edit could not be written to " + file.getFullPathName() + ": " + finished.getErrorMessage());
        return {};
    }
    return output;
}

bool saveEditToFile (Edit& edit, const juce::File& file, juce::String* error)
{
    auto output = prepareEditDocument (edit, file, {}, error);
    // prepareEditDocument() has already filled in the reason.
    if (output == nullptr)
        return false;

    if (const auto replaced = output->replaceTarget(); replaced.failed())
    {
        setError (error, "The edit could not be written to " + file.getFullPathName() + ": " + replaced.getErrorMessage());
        return false;
    }

    // Cleared only once the new file is in place, so a failed save leaves the edit marked as
    // changed. prepareEditDocument() doesn't clear the flag, so code that calls it directly has to
    // do so itself.
    edit.resetChangedStatus();
    return true;
}
} // namespace audio_engine
