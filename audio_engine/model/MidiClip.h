#pragma once

#include "Clip.h"
#include "MidiList.h"

namespace audio_engine
{
// A clip of MIDI notes; the note list starts at timeline time start - offset.
class MidiClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;

    MidiClip (Edit&, const juce::ValueTree&);
    ~MidiClip() override;

    bool isMidi() const override { return true; }
    MidiList& getSequence() { return *sequence; }

private:
    std::unique_ptr<MidiList> sequence;
};
} // namespace audio_engine
