#include "TimeStretcher.h"

namespace audio_engine
{
juce::StringArray TimeStretcher::getPossibleModes()
{
    return { "SoundTouch (Normal)", "SoundTouch (Better)", "Rubber Band (Default)", "Rubber Band (Cheaper)" };
}

juce::String TimeStretcher::getNameOfMode (Mode mode)
{
    if (mode >= soundtouchNormal && mode <= rubberbandCheaper)
        return getPossibleModes()[(int) mode - 1];
    return {};
}

std::optional<TimeStretcher::Mode> TimeStretcher::findModeByName (const juce::String& name)
{
    auto modes = getPossibleModes();
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].equalsIgnoreCase (name))
            return (Mode) (i + 1);
    return std::nullopt;
}

TimeStretcher::Mode TimeStretcher::getModeFromName (const juce::String& name)
{
    return findModeByName (name).value_or (disabled);
}
} // namespace audio_engine
