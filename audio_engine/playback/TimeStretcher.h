#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace audio_engine
{
// Stretch modes by the numbers saved in documents ("elastiqueMode"). The numbers never change meaning.
class TimeStretcher
{
public:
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
};
} // namespace audio_engine
