/*
 * Translates stretch modes between enum values, names and stored numbers. The names follow the
 * enum order from 1, so a name's list index is its mode minus one.
 */
#include "StretchModes.h"

namespace audio_engine
{
juce::StringArray StretchModes::getPossibleModes()
{
    return { "SoundTouch (Normal)", "SoundTouch (Better)", "Rubber Band (Default)", "Rubber Band (Cheaper)" };
}

juce::String StretchModes::getNameOfMode (Mode mode)
{
    // rubberbandDefault is 3 and reads index 2; disabled has no name and gives an empty string.
    if (mode >= soundtouchNormal && mode <= rubberbandCheaper)
        return getPossibleModes()[(int) mode - 1];
    return {};
}

std::optional<StretchModes::Mode> StretchModes::findModeByName (const juce::String& name)
{
    auto modes = getPossibleModes();
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].equalsIgnoreCase (name))
            return (Mode) (i + 1);
    return std::nullopt;
}

StretchModes::Mode StretchModes::getModeFromName (const juce::String& name)
{
    // An unknown name means disabled, whereas an unknown number becomes defaultMode.
    return findModeByName (name).value_or (disabled);
}

StretchModes::Mode StretchModes::getModeForNumber (int number)
{
    if (number == 0)
        return disabled;
    if (number >= soundtouchNormal && number <= rubberbandCheaper)
        return (Mode) number;
    return defaultMode;
}
} // namespace audio_engine
