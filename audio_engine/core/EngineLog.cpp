/*
 * A message goes to one destination at most; the JUCE fallback drops the level, and without a
 * logger the text is lost.
 */
#include "EngineLog.h"

namespace audio_engine
{
void EngineLog::write (LogLevel level, const juce::String& category, const juce::String& text) const
{
    if (sink)
    {
        sink (level, category, text);
        return;
    }

    if (juce::Logger::getCurrentLogger() != nullptr)
        juce::Logger::writeToLog ("[" + category + "] " + text);
}
} // namespace audio_engine
