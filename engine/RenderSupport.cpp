/*
 * Helpers around one render: text for file names, an unmuted copy of the edit to render from, and
 * a check of the result. renderAndCheck passes the renderer's file through isReadableRender, so
 * its caller has just one failure to test for, the empty File.
 */
#include "engine/RenderSupport.h"

#include "audio_engine/playback/PlanBuilder.h"

namespace tolvan::render
{
bool isReadableRender (audio_engine::Engine& engine, const juce::File& rendered)
{
    if (rendered.getFullPathName().isEmpty() || ! rendered.existsAsFile())
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (engine.getAudioFileFormatManager().createReaderFor (rendered));
    return reader != nullptr && reader->lengthInSamples >= 1;
}

juce::String makeFileBaseName (const juce::String& name)
{
    // The two strings pair up by position, so a character added to the first needs another
    // underscore in the second.
    return name.replaceCharacters (" /\\:*?\"<>|", "__________");
}

juce::String formatRate (double rate)
{
    // Going through int64 keeps 44100.0 from gaining a decimal point.
    if (rate == std::floor (rate))
        return juce::String ((juce::int64) rate);
    return juce::String (rate);
}

juce::String timeStamp()
{
    return juce::String (juce::Time::currentTimeMillis());
}

std::unique_ptr<audio_engine::Edit> makeUnmutedCopy (audio_engine::Edit& edit)
{
    auto copy = audio_engine::PlanBuilder::createRenderCopy (edit);
    for (auto* track : copy->getAllTracks())
        track->setMute (false);
    return copy;
}

juce::File renderAndCheck (audio_engine::Engine& engine, const juce::String& taskDescription,
                           const audio_engine::Renderer::Parameters& params)
{
    const auto rendered = audio_engine::Renderer::renderToFile (taskDescription, params);
    return isReadableRender (engine, rendered) ? rendered : juce::File();
}
} // namespace tolvan::render
