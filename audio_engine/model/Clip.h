#pragma once

#include "../core/EditItemID.h"
#include "../core/TimeRange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace audio_engine
{
class Edit;
struct EditItemIndex;
class AudioTrack;

// Where a clip sits: its span on the timeline and how far into its content it starts.
struct ClipPosition
{
    TimeRange time;
    double offset = 0.0;

    double getStart() const noexcept { return time.start; }
    double getEnd() const noexcept { return time.end; }
    double getLength() const noexcept { return time.getLength(); }
    double getOffset() const noexcept { return offset; }
};

class Clip : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    Clip (Edit&, const juce::ValueTree&);
    ~Clip() override;

    Edit& edit;
    juce::ValueTree state;
    const EditItemID itemID;

    juce::String getName() const;
    void setName (const juce::String&);

    ClipPosition getPosition() const;
    void setPosition (ClipPosition);   // start, length and offset clamped at 0
    void setStart (double newStart, bool keepLength = true);

    AudioTrack* getTrack() const;   // null when detached
    bool moveTo (AudioTrack&);      // same object, id and position
    void removeFromParent();
    bool isInEdit() const;

    virtual bool isMidi() const = 0;

    // Asks the playback graph to rebuild this clip's audio; the model itself needs nothing.
    void changed() {}

    juce::UndoManager* getUndoManager() const;

private:
    std::shared_ptr<EditItemIndex> index;
};

// Splits a clip at a time strictly inside it: the clip becomes the left part, the returned clip is
// the right part (fresh id). Null outside the clip.
Clip::Ptr split (Clip&, double time);

// Adds a copied "AUDIOCLIP" or "MIDICLIP" (remapped when its id is missing or in use) and returns
// its view; null for other elements.
Clip::Ptr insertClipCopy (AudioTrack&, const juce::ValueTree& clipState);
} // namespace audio_engine
