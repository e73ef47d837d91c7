#pragma once

#include "../core/EditItemID.h"
#include "../core/TimeRange.h"
#include "RenderPostProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace audio_engine
{
class Edit;

// Offline renders of an edit into an audio file, synchronous on the caller's (message) thread, which
// drives a pool of worker threads for the track chains (the file is the same whatever their number). The
// render uses its own plug-in instances made from state (an offline plan), so live playback, live
// meters and the master tap are never touched. The file is written beside the target under a
// temporary name and renamed over the target on success only: a failed or cancelled render leaves
// no file behind and an existing target as it was.
//
// Plug-in latency: the plan aligns every path at the master and its output lags the clip time by
// the plan's latency; the render runs the plan that many samples ahead and drops them, so the file
// starts with the range start (no leading silence) and still reaches the range end.
//
// Order: render the range plus the end allowance in blocks -> mono fold -> trim, or else wrap ->
// normalisation gain -> true-peak limiting -> dither and conversion to the bit depth -> writer. A
// loudness target with the true-peak limit gets its gain raised by what the limiter took away, limited
// again, a few times at most and by at most a stated amount of make-up gain (see RenderJob). When
// none of the steps between needs the whole file, the blocks go straight to the writer; otherwise a
// first pass keeps them in a float file beside the target.
class Renderer
{
public:
    using NormaliseMode = RenderPostProcess::NormaliseMode;

    struct Parameters
    {
        Parameters() = default;
        explicit Parameters (Edit& e) : edit (&e) {}

        Edit* edit = nullptr;
        juce::File destFile;
        juce::AudioFormat* audioFormat = nullptr;   // not owned
        int bitDepth = 24;                          // one the format offers; 32 on WAV is float
        int quality = 0;                            // index into the format's quality options
        double sampleRateForAudio = 44100.0;        // 8000..192000
        TimeRange time;                             // must be longer than 0
        juce::BigInteger tracksToDo;                // bit i = track i of getAllTracks; empty fails
        juce::Array<EditItemID> allowedClips;       // empty = all clips sound
        bool usePlugins = true;
        bool useMasterPlugins = true;
        int blockSizeForAudio = 512;                // 16..8192
        int renderThreads = 0;                      // track chains side by side: 0 = one per usable core, 1 = the caller alone
        bool ditheringEnabled = false;              // TPDF, integer formats below 32 bits only
        bool mustRenderInMono = false;              // one channel, (L + R) / 2
        bool canRenderInMono = false;               // one channel when L and R are identical throughout
        bool trimSilenceAtEnds = false;
        double endAllowance = 0.0;                  // seconds rendered after the range end
        bool shouldWrapRemainder = false;           // add the allowance onto the start; length = range
        NormaliseMode normaliseMode = NormaliseMode::none;
        double normaliseTarget = 0.0;               // dBFS (peak, rms) or LUFS (loudness)
        bool limitTruePeak = false;                 // loudness mode only
        double truePeakCeilingDb = -1.0;
        juce::StringPairArray metadata;
        std::function<bool (float)> onProgress;     // 0..1 about every 100 ms; false cancels
        // What the user should know about a render that succeeded (a loudness target the ceiling did
        // not allow). renderToFile sends it to the engine's log when unset.
        std::function<void (const juce::String&)> onWarning;
    };

    // What produces the audio: the edit's offline plan, or any other stereo block producer.
    class BlockSource
    {
    public:
        virtual ~BlockSource() = default;
        // Overwrites numSamples frames of the stereo buffer with the audio at editTime.
        virtual void renderBlock (juce::AudioBuffer<float>& stereo, int numSamples, double editTime) = 0;
        // Before the first block: the blocks to come are consecutive, blockSizeForAudio frames each (the
        // last one shorter), numFrames in all from editTimeStart, so a source may work ahead.
        virtual void willRenderBlocks (double editTimeStart, juce::int64 numFrames) { juce::ignoreUnused (editTimeStart, numFrames); }
    };

    // Renders the edit. Returns the written file, or an empty File on failure (error set).
    static juce::File renderToFile (const juce::String& taskDescription, const Parameters&, juce::String* error = nullptr);

    // Renders what the source produces, with every file parameter applied (edit, tracksToDo,
    // allowedClips and the plug-in flags are not used).
    static juce::File renderSourceToFile (const Parameters&, BlockSource&, juce::String* error = nullptr);

    // Why the file parameters cannot be rendered (format, bit depth, rate, range, block size,
    // allowance, destination), or empty when they can.
    static juce::String checkFileParameters (const Parameters&);
};
} // namespace audio_engine
