/*
 * Turns a position on the timeline into clip audio by way of warp time and source time. seek sets
 * feedPosition and clears the resampler and stretcher state, and render carries on from there,
 * each call continuing where the last one stopped. With stretching disabled, frames go from the
 * file through the resampler, whose ratio also carries the speed. Otherwise they are resampled to
 * the output rate and pushed into the stretcher, whose tempo follows the warp spans. Both paths
 * read through readSourceFrames, which handles reversal, so positions and loops are counted in
 * playing direction.
 */
#include "ClipSource.h"

#include <cmath>

namespace audio_engine
{
namespace
{
constexpr int maxResampleRatio = 24;   // 8 kHz source into 192 kHz output

// Piecewise linear through the markers; {0, 0} before marker 0; slope 1 after the last.
double warpToSource (const juce::Array<WarpMarker>& markers, double w)
{
    if (markers.isEmpty())
        return w;
    WarpMarker previous;
    for (auto& m : markers)
    {
        if (w < m.warpTime)
        {
            auto span = m.warpTime - previous.warpTime;
            if (span <= 0.0)
                return m.sourceTime;
            return previous.sourceTime + (w - previous.warpTime) * (m.sourceTime - previous.sourceTime) / span;
        }
        previous = m;
    }
    return previous.sourceTime + (w - previous.warpTime);
}
} // namespace

ClipSource::ClipSource (const ClipStreamSettings& s, juce::AudioFormatManager& formats)
    : settings (s),
      resampler (s.offline ? Resampler::Quality::offline : Resampler::Quality::live, chunk, chunk * maxResampleRatio + 256)
{
    if (settings.file.existsAsFile())
        reader.reset (formats.createReaderFor (settings.file));

    if (reader != nullptr && reader->sampleRate > 0)
    {
        fileRate = reader->sampleRate;
        fileLength = reader->lengthInSamples;
        fastReader = PcmWaveReader::open (settings.file, *reader);
    }
    else
    {
        // A reader without a usable sample rate is dropped, because fileRate is a divisor below. A
        // null reader is what isValid and render test.
        reader.reset();
    }

    fileScratch.setSize (2, chunk);
    sourceChunk.setSize (2, chunk);
    resampledChunk.setSize (2, chunk * maxResampleRatio + 256);

    if (reader == nullptr)
        return;

    if (settings.mode == TimeStretcher::disabled)
    {
        // Speed is folded into the rate conversion, so pitch moves with it. A 48 kHz file at 48
        // kHz output and speed 2 gives ratio 0.5, two file frames per output frame. The exact
        // comparison lets a ratio of 1.0 bypass the resampler.
        auto ratio = settings.outputRate / (fileRate * settings.speed);
        passThrough = ratio == 1.0;
        resampler.setRatio (ratio);
        loopStartFrames = (juce::int64) std::llround (settings.loopStart * fileRate);
        loopLengthFrames = (juce::int64) std::llround (settings.loopLength * fileRate);
    }
    else
    {
        stretcher.initialise (settings.outputRate, settings.mode);
        // Here the resampler converts the rate alone; speed is left to the stretcher so that it
        // does not change the pitch.
        resampler.setRatio (settings.outputRate / fileRate);
        if (settings.loopLength > 0.0)
        {
            // feedPosition counts source frames in these modes, so the loop's warp times are sent
            // through the markers first. The length is the difference of two rounded ends, which
            // puts the wrap on the same frame as the rounded loop end.
            loopStartFrames = (juce::int64) std::llround (warpToSource (settings.markers, settings.loopStart) * fileRate);
            auto end = (juce::int64) std::llround (warpToSource (settings.markers, settings.loopStart + settings.loopLength) * fileRate);
            loopLengthFrames = end - loopStartFrames;
        }
    }
}

ClipSource::~ClipSource() = default;

double ClipSource::sourceTimeForTimeline (double t) const
{
    // For a clip at 10 s with offset 1 and speed 2, timeline 12 s gives warp (12 - 10 + 1) * 2 =
    // 6. A loop starting at 1 with length 4 folds that to 1 + 2 = 3. Negative warp times lie
    // before the material and are not folded.
    auto w = (t - settings.clipStart + settings.clipOffset) * settings.speed;
    if (settings.loopLength > 0.0 && w >= 0.0)
        w = settings.loopStart + std::fmod (w, settings.loopLength);
    return warpToSource (settings.markers, w);
}

// Returns source seconds per warp second, and the source time up to which that holds. Between {1,
// 1} and {3, 5} the result is 2 / 4 = 0.5, half speed. Before source 0 and after the last marker
// it is 1, matching the unit slope at the end of the map.
double ClipSource::spanTempoAt (double sourceTime, double& spanEndSource) const
{
    spanEndSource = std::numeric_limits<double>::max();
    if (settings.markers.isEmpty())
        return 1.0;
    if (sourceTime < 0.0)
    {
        spanEndSource = 0.0;
        return 1.0;
    }
    WarpMarker previous;
    for (auto& m : settings.markers)
    {
        if (sourceTime < m.sourceTime)
        {
            spanEndSource = m.sourceTime;
            auto dw = m.warpTime - previous.warpTime;
            return dw > 0.0 ? (m.sourceTime - previous.sourceTime) / dw : 1.0;
        }
        previous = m;
    }
    return 1.0;
}

void ClipSource::seek (juce::int64 timelineSample)
{
    if (reader == nullptr)
        return;

    auto t = (double) timelineSample / settings.outputRate;
    pendingStart = pendingCount = 0;
    resampler.reset();

    if (settings.mode == TimeStretcher::disabled)
    {
        auto w = (t - settings.clipStart + settings.clipOffset) * settings.speed;
        // The small term keeps a product that rounding left a hair under a whole frame from being
        // floored to the frame before. The position may be negative, which fillSourceFrames plays
        // as silence.
        feedPosition = (juce::int64) std::floor (w * fileRate + 1.0e-9);
        return;
    }

    seekSample = timelineSample;
    framesRetrieved = 0;
    auto s = sourceTimeForTimeline (t);
    feedPosition = (juce::int64) std::llround (s * fileRate);
    double spanEnd;
    stretcher.reset();
    // The tempo of the span at the start point is in force before the priming count is asked for.
    stretcher.setSpeedAndPitch (settings.speed * spanTempoAt (s, spanEnd), std::pow (2.0, settings.pitchChange / 12.0));

    auto toPrime = stretcher.getFramesToPrime();
    // The stretcher is primed with silence pushed straight in, past the resampler, as the count is
    // in the stretcher's own frames. framesToDiscard is what renderStretched must then throw away
    // before real output begins.
    sourceChunk.clear();
    while (toPrime > 0)
    {
        auto n = juce::jmin (toPrime, chunk);
        stretcher.push (sourceChunk.getReadPointer (0), sourceChunk.getReadPointer (1), n);
        toPrime -= n;
    }
    framesToDiscard = stretcher.getFramesToDiscard();
}

// File frames [first, first + num) into l and r (a mono file into both); silence outside the file.
void ClipSource::readFileFrames (juce::int64 first, int num, float* l, float* r)
{
    // A span wholly outside the file is answered here without touching a reader.
    if (first + num <= 0 || first >= fileLength)
    {
        juce::FloatVectorOperations::clear (l, num);
        juce::FloatVectorOperations::clear (r, num);
        return;
    }

    // Channels beyond the second are not read.
    auto numChannels = juce::jmin (2, (int) reader->numChannels);
    float* dest[] = { l, r };
    if (fastReader != nullptr)
        fastReader->read (dest, numChannels, first, num);
    else
        reader->read (dest, numChannels, first, num);

    if (numChannels == 1)
        std::copy (l, l + num, r);
}

void ClipSource::readSourceFrames (juce::int64 sourceFrame, int num, float* l, float* r)
{
    if (! settings.reversed)
    {
        readFileFrames (sourceFrame, num, l, r);
        return;
    }

    // Backwards: read the mirrored span forwards, then turn it round.
    for (int done = 0; done < num;)
    {
        auto n = juce::jmin (num - done, chunk);
        // With a file of 1000 frames, source frame 10 and n = 5, the span read is 985 to 989, and
        // frame 989 comes out first. Pieces are limited to chunk because fileScratch holds no
        // more.
        auto first = fileLength - (sourceFrame + done) - n;
        auto* fl = fileScratch.getWritePointer (0);
        auto* fr = fileScratch.getWritePointer (1);
        readFileFrames (first, n, fl, fr);
        for (int i = 0; i < n; ++i)
        {
            l[done + i] = fl[n - 1 - i];
            r[done + i] = fr[n - 1 - i];
        }
        done += n;
    }
}

// Varispeed feed: warp frames from feedPosition, wrapped into the loop, silent before 0.
int ClipSource::fillSourceFrames (float* l, float* r, int maxFrames)
{
    int done = 0;
    while (done < maxFrames)
    {
        auto remaining = maxFrames - done;
        int run;
        if (feedPosition < 0)
        {
            run = (int) juce::jmin ((juce::int64) remaining, -feedPosition);
            juce::FloatVectorOperations::clear (l + done, run);
            juce::FloatVectorOperations::clear (r + done, run);
        }
        else if (loopLengthFrames > 0)
        {
            // feedPosition itself keeps counting up and is folded here. With a loop of 1000
            // frames, position 2300 is frame 300 of the loop, and the run stops after 700 frames
            // at the latest, so a read does not cross the loop end.
            auto within = feedPosition % loopLengthFrames;
            run = (int) juce::jmin ((juce::int64) remaining, loopLengthFrames - within);
            readSourceFrames (loopStartFrames + within, run, l + done, r + done);
        }
        else
        {
            run = remaining;
            readSourceFrames (feedPosition, run, l + done, r + done);
        }
        feedPosition += run;
        done += run;
    }
    return done;
}

void ClipSource::render (float* left, float* right, int numFrames)
{
    if (reader == nullptr)
    {
        juce::FloatVectorOperations::clear (left, numFrames);
        juce::FloatVectorOperations::clear (right, numFrames);
        return;
    }

    if (settings.mode == TimeStretcher::disabled)
        renderVarispeed (left, right, numFrames);
    else
        renderStretched (left, right, numFrames);
}

// The resampler may use less input than it is offered. The rest stays in sourceChunk, tracked by
// pendingStart and pendingCount, and is used first on the next call; refilling before it runs out
// would lose frames.
void ClipSource::renderVarispeed (float* l, float* r, int n)
{
    if (passThrough)
    {
        fillSourceFrames (l, r, n);   // straight from the file into the caller's frames
        return;
    }

    int produced = 0, idle = 0;
    while (produced < n)
    {
        if (pendingCount == 0)
        {
            pendingStart = 0;
            pendingCount = fillSourceFrames (sourceChunk.getWritePointer (0), sourceChunk.getWritePointer (1), chunk);
        }
        int used = 0;
        auto got = resampler.process (sourceChunk.getReadPointer (0, pendingStart), sourceChunk.getReadPointer (1, pendingStart),
                                      pendingCount, l + produced, r + produced, n - produced, used);
        pendingStart += used;
        pendingCount -= used;
        produced += got;
        // Three calls in a row that neither use input nor give output end the loop, so a stalled
        // resampler cannot hang the caller. The unfilled tail is cleared.
        idle = (got == 0 && used == 0) ? idle + 1 : 0;
        if (idle > 2)
            break;
    }
    juce::FloatVectorOperations::clear (l + produced, n - produced);
    juce::FloatVectorOperations::clear (r + produced, n - produced);
}

juce::int64 ClipSource::outputFrameOfNextInput() const
{
    // The timeline frame at which the next input will be heard: what has been handed out, plus
    // what waits in the stretcher, less the start-up frames still to be dropped, plus the latency.
    // Dropping frames lowers the available and the discard counts together, so it does not shift
    // the result.
    return seekSample + framesRetrieved + stretcher.getFramesAvailable() - framesToDiscard + stretcher.getLatencyFrames();
}

// Stretchers buffer input, and a ratio set now applies to the material being analysed (about one
// latency ahead of what comes out), not to the chunk being pushed. So the ratio follows the warp
// span at that output position.
double ClipSource::outputSpanTempo() const
{
    double spanEnd;
    return spanTempoAt (sourceTimeForTimeline ((double) outputFrameOfNextInput() / settings.outputRate), spanEnd);
}

// Where the stretcher's position can be predicted from its queue, the ratio is nudged so the next
// frame fed comes out where the warp map wants it; this absorbs the shift of a WSOLA stretcher's
// offset whenever the ratio changes at a span boundary.
double ClipSource::positionCorrection (double tempo) const
{
    if (! stretcher.latencyTracksQueuedInput())
        return 1.0;

    auto outputFrame = (double) outputFrameOfNextInput();
    auto wanted = sourceTimeForTimeline (outputFrame / settings.outputRate) * fileRate;
    // Positive when the feed has run further into the source than the warp map asks for, so the
    // next frame would come out early.
    auto ahead = (double) feedPosition - wanted;
    if (loopLengthFrames > 0)
    {
        auto length = (double) loopLengthFrames;
        // Takes the shortest way round the loop. With a length of 1000, being 900 ahead counts as
        // 100 behind; without this the wrap would look like a huge error.
        ahead -= length * std::floor (ahead / length + 0.5);
    }
    auto earlyFrames = ahead / fileRate * settings.outputRate / tempo;
    constexpr double horizonSeconds = 0.04, maxCorrection = 0.3;
    // The error is worked off over about 40 ms of output. At 48 kHz and tempo 1, being 192 frames
    // early gives 1 - 192 / 1920 = 0.9, which slows the feed by a tenth. The limits of 0.7 and 1.3
    // bound the change of tempo.
    return juce::jlimit (1.0 - maxCorrection, 1.0 + maxCorrection, 1.0 - earlyFrames / (horizonSeconds * settings.outputRate));
}

void ClipSource::renderStretched (float* l, float* r, int n)
{
    auto pitchScale = std::pow (2.0, settings.pitchChange / 12.0);
    auto resample = resampler.getRatio() != 1.0;
    int produced = 0, idle = 0;

    while (produced < n)
    {
        // Queued output is drained before more is fed, so the tempo for new input is chosen as
        // late as possible.
        if (auto available = stretcher.getFramesAvailable(); available > 0)
        {
            if (framesToDiscard > 0)
            {
                // resampledChunk serves as a bin here; what the resampler left in it has already
                // been pushed. framesRetrieved is not raised, because these frames are not part of
                // the timeline.
                auto drop = juce::jmin (framesToDiscard, available, resampledChunk.getNumSamples());
                framesToDiscard -= stretcher.retrieve (resampledChunk.getWritePointer (0), resampledChunk.getWritePointer (1), drop);
                continue;
            }
            auto got = stretcher.retrieve (l + produced, r + produced, juce::jmin (available, n - produced));
            produced += got;
            framesRetrieved += got;
            idle = 0;
            continue;
        }

        // A feed that has reached the loop end goes back by whole loops. For a loop from 100 with
        // length 1000, position 1100 becomes 100.
        if (loopLengthFrames > 0 && feedPosition >= loopStartFrames + loopLengthFrames)
            feedPosition = loopStartFrames + (feedPosition - loopStartFrames - loopLengthFrames) % loopLengthFrames;

        auto sourceTime = (double) feedPosition / fileRate;
        double spanEnd;
        auto tempo = settings.speed * outputSpanTempo();
        // Two spans matter here: the tempo comes from the span now being heard, and spanEnd from
        // the span now being fed.
        juce::ignoreUnused (spanTempoAt (sourceTime, spanEnd));
        stretcher.setSpeedAndPitch (tempo, pitchScale);
        // The uncorrected tempo was set just before, so the latency read by positionCorrection
        // belongs to it. The corrected value takes effect just before the push.
        tempo *= positionCorrection (tempo);
        auto frames = (juce::int64) stretchChunk;
        // Cuts the block at the next marker. For a span ending at 0.5 s at 44.1 kHz, the end is
        // frame 22050, so a feed at 21900 takes 150 frames instead of 256. The lower limit of 1
        // makes the feed advance on each pass.
        if (spanEnd < std::numeric_limits<double>::max())
            frames = juce::jlimit ((juce::int64) 1, frames, (juce::int64) std::ceil (spanEnd * fileRate - 1.0e-6) - feedPosition);
        if (loopLengthFrames > 0)
            frames = juce::jlimit ((juce::int64) 1, frames, loopStartFrames + loopLengthFrames - feedPosition);

        auto num = (int) frames;
        readSourceFrames (feedPosition, num, sourceChunk.getWritePointer (0), sourceChunk.getWritePointer (1));
        feedPosition += num;
        stretcher.setSpeedAndPitch (tempo, pitchScale);

        if (! resample)
        {
            stretcher.push (sourceChunk.getReadPointer (0), sourceChunk.getReadPointer (1), num);
        }
        else
        {
            int offset = 0;
            while (offset < num)
            {
                int used = 0;
                auto got = resampler.process (sourceChunk.getReadPointer (0, offset), sourceChunk.getReadPointer (1, offset), num - offset,
                                              resampledChunk.getWritePointer (0), resampledChunk.getWritePointer (1),
                                              resampledChunk.getNumSamples(), used);
                stretcher.push (resampledChunk.getReadPointer (0), resampledChunk.getReadPointer (1), got);
                offset += used;
                if (used == 0 && got == 0)
                    break;
            }
        }

        // Counts blocks fed since output last came. The limit ends the loop if the stretcher gives
        // nothing back, and the rest of the caller's buffer is cleared.
        if (++idle > 10000)
            break;
    }
    juce::FloatVectorOperations::clear (l + produced, n - produced);
    juce::FloatVectorOperations::clear (r + produced, n - produced);
}
} // namespace audio_engine
