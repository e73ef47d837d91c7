/*
 * Renders the edit to an audio file in one of five formats chosen by index. exportMasterToFile
 * only fills an options struct for exportMaster, which settles destination, rate, depth, quality
 * and range, then passes a single parameter block to renderAndCheck. The format index ties the
 * code together: the table, the switches and the extension lookup rely on the same order. A
 * missing edit returns false without a log entry, while later refusals and failures are logged.
 */
#include "engine/DawEngine.h"

#include "audio_engine/formats/OpusAudioFormat.h"
#include "base/ActivityLog.h"
#include "engine/RenderSupport.h"
#include "platform/SafeFileWrite.h"

namespace
{
const char* const category = "Export";

struct FormatInfo
{
    const char* name;
    const char* extension;
};

// The position in this table is the format index used by the switches below. A new entry also
// needs the bound in isKnownFormat raised, or it is treated as unknown.
constexpr FormatInfo formats[] = {
    { "WAV", ".wav" }, { "AIFF", ".aiff" }, { "FLAC", ".flac" }, { "OGG Vorbis", ".ogg" }, { "Opus", ".opus" }
};

bool isKnownFormat (int format) { return format >= 0 && format < 5; }

// Depths a format cannot take fall to a neighbour instead of failing: 20 for WAV becomes 24, and
// 32 for AIFF or FLAC becomes 24. The last two formats get 32, which also switches dither off in
// exportMaster.
int normaliseBitDepth (int format, int bitDepth)
{
    switch (format)
    {
        case 0:  return (bitDepth == 16 || bitDepth == 24 || bitDepth == 32) ? bitDepth : 24;
        case 1:
        case 2:  return bitDepth == 16 ? 16 : 24;
        default: return 32;
    }
}

// The result is an index into the list from getQualityOptionsForFormat. FLAC 12 becomes 8, and a
// negative Ogg or Opus value becomes 0.
int normaliseQuality (int format, int quality)
{
    switch (format)
    {
        case 2:  return juce::jlimit (0, 8, quality);
        case 3:
        case 4:  return quality < 0 ? 0 : juce::jmin (quality, DawEngine::getQualityOptionsForFormat (format).size() - 1);
        default: return 0;
    }
}

juce::StringPairArray makeMetadata (const DawEngine::ExportMasterOptions& options)
{
    juce::StringPairArray metadata;
    // Each text goes in under both a RIFF and an ID3 style key, so a writer that knows just one of
    // the two schemes still finds it. Blank text adds no tag.
    auto addTag = [&metadata] (const juce::String& text, const char* riffKey, const char* id3Key) {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return;
        metadata.set (riffKey, trimmed);
        metadata.set (id3Key, trimmed);
    };
    addTag (options.title, "INAM", "id3title");
    addTag (options.artist, "IART", "id3artist");
    addTag (options.album, "IPRD", "id3album");
    metadata.set ("ISFT", "Tolvan");
    metadata.set ("encoder", "Tolvan");
    return metadata;
}

void applyNormalisation (audio_engine::Renderer::Parameters& params, const DawEngine::ExportMasterOptions& options)
{
    using Mode = audio_engine::Renderer::NormaliseMode;
    switch (options.normaliseMode)
    {
        case 1: params.normaliseMode = Mode::peak; break;
        case 2: params.normaliseMode = Mode::rms; break;
        case 3:
            params.normaliseMode = Mode::loudness;
            params.limitTruePeak = options.limitTruePeak;
            params.truePeakCeilingDb = options.truePeakCeiling;
            break;
        // Leaves before the target is set, so without a known mode the parameters keep their
        // defaults.
        default: return;
    }
    params.normaliseTarget = options.normaliseTarget;
}

} // namespace

juce::String DawEngine::getFileExtensionForFormat (int format)
{
    // An unknown index still yields an extension, but exportMaster refuses it later because no
    // writer is chosen.
    return isKnownFormat (format) ? formats[format].extension : ".wav";
}

juce::StringArray DawEngine::getQualityOptionsForFormat (int format)
{
    switch (format)
    {
        case 2:  return juce::FlacAudioFormat().getQualityOptions();
        case 3:  return juce::OggVorbisAudioFormat().getQualityOptions();
        case 4:  return audio_engine::OpusAudioFormat().getQualityOptions();
        default: return {};
    }
}

bool DawEngine::exportMasterToFile (const juce::String& path, int bitDepth)
{
    ExportMasterOptions options;
    options.destinationPath = path;
    const auto deviceRate = getSampleRate();
    // A rate of 1000 or less counts as no running device, so 0 gives 48000.
    options.sampleRate = deviceRate > 1000.0 ? deviceRate : 48000.0;
    // Only the outer limits are set here: 20 stays 20 with dither on, and normaliseBitDepth makes
    // the final choice.
    options.bitDepth = juce::jlimit (16, 32, bitDepth);
    options.dither = options.bitDepth < 32;
    return exportMaster (options);
}

bool DawEngine::exportMaster (const ExportMasterOptions& options)
{
    if (edit == nullptr)
        return false;

    edit->getTransport().ensureContextAllocated (false);

    const auto ext = getFileExtensionForFormat (options.format);
    const auto exportsFolder = getProjectSubfolder (ProjectSubfolder::exports);

    juce::File destination;
    if (options.destinationPath.isEmpty())
    {
        const auto untitled = projectFile == juce::File() || isUntitledProjectPath (projectFile.getFullPathName());
        const auto stem = untitled ? juce::String ("Tolvan_Mix") : projectFile.getFileNameWithoutExtension();
        destination = exportsFolder.getChildFile (stem + "_Master_" + tolvan::render::timeStamp() + ext);
    }
    else
    {
        destination = juce::File (options.destinationPath);
        // The ending must agree with the format: "mix.mp3" with format 2 becomes "mix.flac", while
        // "mix.WAV" with format 0 stays, as case is ignored.
        if (! destination.getFileName().endsWithIgnoreCase (ext))
            destination = destination.withFileExtension (ext);
    }

    auto rate = options.sampleRate;
    // Rates up to 7000 mean "not chosen" and take the device rate. Others are only clamped, so
    // 7500 becomes 8000.
    if (rate <= 7000.0)
    {
        const auto deviceRate = getSampleRate();
        rate = deviceRate > 1000.0 ? deviceRate : 48000.0;
    }
    rate = juce::jlimit (8000.0, 192000.0, rate);

    // Lives for the whole function because params.audioFormat keeps a plain pointer to it during
    // the render.
    audio_engine::OpusAudioFormat opus;
    juce::AudioFormat* writer = nullptr;
    if (options.format == 4)
        writer = &opus;
    else if (isKnownFormat (options.format))
        writer = engine->getAudioFileFormatManager().findFormatForFileExtension (ext);

    if (writer == nullptr)
    {
        tolvan::activity::error (category, "Requested audio format is unavailable.");
        return false;
    }

    const auto bitDepth = normaliseBitDepth (options.format, options.bitDepth);
    const auto quality = normaliseQuality (options.format, options.quality);

    // An empty or very short edit still exports four seconds.
    double projectLength = 4.0;
    projectLength = juce::jmax (projectLength, edit->getLength());

    audio_engine::TimeRange range { 0.0, projectLength };
    if (options.rangeMode == 1 || options.rangeMode == 2)
    {
        range = options.rangeMode == 1 ? edit->getTransport().getLoopRange()
                                       : audio_engine::TimeRange { options.rangeStart, options.rangeEnd };
        // A reversed range has a negative length, so this one test catches it too: 2.00 to 2.04
        // and 5 to 3 are both refused.
        if (range.getLength() < 0.05)
        {
            tolvan::activity::warn (category, "Export range " + juce::String (range.start, 3) + " s to "
                                                  + juce::String (range.end, 3)
                                                  + " s is shorter than 0.05 s or reversed; nothing exported.");
            return false;
        }
    }

    const auto trackSet = tolvan::render::makeTrackSet (*edit, [] (Track& t) { return t.isAudioTrack() || t.isFolderTrack(); });

    destination.getParentDirectory().createDirectory();
    tolvan::removeStaleTemporaries (destination.getParentDirectory());

    audio_engine::Renderer::Parameters params (*edit);
    params.destFile = destination;
    params.audioFormat = writer;
    params.bitDepth = bitDepth;
    params.quality = quality;
    params.sampleRateForAudio = rate;
    params.time = range;
    params.tracksToDo = trackSet;
    params.usePlugins = true;
    params.useMasterPlugins = options.useMasterPlugins;
    // Checked against the normalised depth, not the requested one, since normaliseBitDepth may
    // have changed it.
    params.ditheringEnabled = options.dither && bitDepth < 32;
    params.canRenderInMono = options.mono;
    params.mustRenderInMono = options.mono;
    params.trimSilenceAtEnds = options.trimSilence;
    if (options.tailSeconds > 0.001)
    {
        params.endAllowance = juce::jlimit (0.0, 30.0, options.tailSeconds);
        // Wrapping is dropped when silence is trimmed, and it is not set at all without a tail.
        params.shouldWrapRemainder = options.wrapTail && ! options.trimSilence;
    }
    applyNormalisation (params, options);
    params.metadata = makeMetadata (options);

    const auto written = tolvan::render::renderAndCheck (*engine, "Export Master (" + juce::String (formats[options.format].name) + ")", params);
    if (written == juce::File())
    {
        tolvan::activity::error (category, "Master export failed for: " + destination.getFullPathName());
        return false;
    }

    auto details = juce::String (formats[options.format].name) + " @ " + tolvan::render::formatRate (rate) + " Hz";
    // Only the first three formats have a meaningful bit depth to report, and of these only WAV
    // can reach 32.
    if (options.format <= 2)
        details << ", " << bitDepth << (bitDepth == 32 ? "-bit float" : "-bit");
    if (params.ditheringEnabled)
        details << ", Dither";
    details << (options.mono ? ", Mono" : ", Stereo");
    tolvan::activity::info (category, "Exported master (" + details + ") -> " + written.getFullPathName());
    return true;
}
