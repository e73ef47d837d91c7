#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace audio_engine
{
enum class LogLevel { debug, info, warning, error };

// Where the engine's messages go: the sink given in EngineOptions, else JUCE's current logger.
class EngineLog
{
public:
    using Sink = std::function<void (LogLevel, const juce::String& category, const juce::String& text)>;

    explicit EngineLog (Sink sinkToUse = {}) : sink (std::move (sinkToUse)) {}

    void write (LogLevel level, const juce::String& category, const juce::String& text) const;
    void info (const juce::String& category, const juce::String& text) const { write (LogLevel::info, category, text); }
    void warning (const juce::String& category, const juce::String& text) const { write (LogLevel::warning, category, text); }

private:
    Sink sink;
};
} // namespace audio_engine
