#pragma once

#include "Edit.h"
#include "../core/EngineLog.h"

#include "platform/SafeFileWrite.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace audio_engine
{
// The document format this engine writes and the newest it reads.
struct EditDocument
{
    static inline const juce::String schemaName { "tolvan-edit" };
    static constexpr int currentSchemaVersion = 1;
    // The latest time a clip may start, last or be offset by in a loaded document: 24 hours.
    static constexpr double maxTimeSeconds = 24.0 * 3600.0;

    // Null (with a reason) unless the XML is one of our edit documents in a version we understand.
    static bool isLoadable (const juce::XmlElement&, juce::String* error);

    // Brings a loaded document into the shape the model expects; each kind of repair is logged once.
    static void repair (juce::ValueTree& editState, const EngineLog&);

    static juce::ValueTree createEmptyState();
};

// A new edit: transport, one tempo (120) and time signature (4/4), and only the master volume.
std::unique_ptr<Edit> createEmptyEdit (Engine&, const juce::File& editFile);

// Null when the file is missing or unreadable, not well-formed XML, not our schema, or newer than we
// understand: never an empty edit in place of an unreadable one. The file is never written.
std::unique_ptr<Edit> loadEditFromFile (Engine&, const juce::File&, Edit::Role = Edit::Role::forEditing,
                                        juce::String* error = nullptr);

// The one writer of edit documents: the edit's XML written completely to a temporary file of ours beside
// the target and flushed to disk, but not yet in place; commit() or replaceTarget() on the result puts it
// there. Null (with the reason) when nothing could be written; the old file is untouched.
std::unique_ptr<tolvan::SafeFileWrite> prepareEditDocument (Edit&, const juce::File&, const juce::XmlElement::TextFormat&,
                                                            juce::String* error = nullptr);

// prepareEditDocument and the rename in one step; on failure the old file is untouched and false is
// returned with the reason.
bool saveEditToFile (Edit&, const juce::File&, juce::String* error = nullptr);
} // namespace audio_engine
