#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace audio_engine
{
// The time-stretch modes, by the numbers saved in documents ("elastiqueMode"); the numbers never
// change meaning. The one type a stretch mode has from the facade through the clip to the stretcher.
struct StretchModes
{
    enum Mode
    {
        disabled = 0,
        soundtouchNormal = 1,
        soundtouchBetter = 2,
        rubberbandDefault = 3,
        rubberbandCheaper = 4
    };

    static constexpr Mode defaultMode = rubberbandDefault;

    static juce::StringArray getPossibleModes();
    static juce::String getNameOfMode (Mode);
    static std::optional<Mode> findModeByName (const juce::String& name);
    static Mode getModeFromName (const juce::String& name);
    // A stored number as it plays: unknown non-zero numbers play as defaultMode.
    static Mode getModeForNumber (int storedNumber);
};

using StretchMode = StretchModes::Mode;
} // namespace audio_engine
