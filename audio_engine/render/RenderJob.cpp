// The file side of a render: passes, post-processing, the writer and the temporary files.
#include "Renderer.h"

#include "FlacTags.h"
#include "LoudnessMeasure.h"
#include "TruePeakLimiter.h"

#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"

#include <cmath>
#include <vector>

namespace audio_engine
{
namespace
{
using namespace RenderPostProcess;
using Parameters = Renderer::Parameters;

// Calls the progress callback about every 100 ms; remembers a cancel.
class Progress
{
public:
    explicit Progress (const std::function<bool (float)>& cb) : callback (cb) {}

    // Returns false only when the callback itself asks to stop. A call skipped by the 100 ms limit
    // returns true, so a cancel is noticed at the next call that gets through.
    bool update (float fraction)
    {
        if (! callback)
            return true;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // A fraction of 1 passes the time limit, so the final report is delivered even right after
        // another one.
        if (now - lastCall < 100.0 && fraction < 1.0f)
            return true;
        lastCall = now;
        return callback (juce::jlimit (0.0f, 1.0f, fraction));
    }

private:
    std::function<bool (float)> callback;
    // Far enough in the past that the first update reaches the callback.
    double lastCall = -1.0e9;
};

// The first pass's audio: interleaved stereo floats in a temporary file beside the target, removed
// with this object.
class FloatSpill
{
public:
    // The pass1 extension derives the name from the target, so the spill lands in the same folder
    // without taking the target's own name.
    explicit FloatSpill (const juce::File& target) : out (tolvan::temporaryNameFor (target.withFileExtension ("pass1"))) {}

    bool isOpen() const { return out.isOpen(); }

    // Appends to the file, so blocks must arrive in order and without gaps: addFrames finds a
    // frame by its offset alone. The buffer needs two channels.
    bool write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        interleaved.resize ((size_t) numSamples * 2);
        for (int i = 0; i < numSamples; ++i)
        {
            interleaved[(size_t) i * 2] = buffer.getSample (0, i);
            interleaved[(size_t) i * 2 + 1] = buffer.getSample (1, i);
        }
        return out.write (interleaved.data(), interleaved.size() * sizeof (float));
    }

    // Switches the spill from writing to reading. It must succeed before addFrames is called,
    // because the input stream does not exist until then.
    bool finishWriting()
    {
        if (out.finish().failed())
            return false;
        in = std::make_unique<juce::FileInputStream> (out.getTemporaryFile());
        return in->openedOk();
    }

    // Adds frames [frame, frame + n) of channel pair into dest (2 channels) at offset 0.
    void addFrames (int64_t frame, int numSamples, juce::AudioBuffer<float>& dest)
    {
        interleaved.resize ((size_t) numSamples * 2);
        // One frame is two floats, 8 bytes, so frame 1000 starts at byte 8000. The 64-bit product
        // keeps long renders from overflowing.
        in->setPosition (frame * 2 * (int64_t) sizeof (float));
        const auto bytes = in->read (interleaved.data(), (int) (interleaved.size() * sizeof (float)));
        // A failed read gives a negative byte count, which becomes zero frames. After a short read
        // only the whole frames that arrived are added and the rest of dest keeps what it held.
        const int got = juce::jmax (0, bytes) / (int) (2 * sizeof (float));
        for (int i = 0; i < got; ++i)
        {
            dest.addSample (0, i, interleaved[(size_t) i * 2]);
            dest.addSample (1, i, interleaved[(size_t) i * 2 + 1]);
        }
    }

private:
    tolvan::SafeFileWrite out; // never put in place: the temporary goes with this object
    // Null until finishWriting has opened the finished temporary.
    std::unique_ptr<juce::FileInputStream> in;
    std::vector<float> interleaved;
};

// How the output is read from the first pass: channels, fold, trim start, length, wrap.
struct OutputShape
{
    int numChannels = 2;
    bool foldToMono = false;
    // Both count frames of the first pass. start applies only without a wrap; length is what the
    // output file will hold.
    int64_t start = 0, length = 0;
    WrapLayout wrap; // numLayers() > 1 when wrapping
};

// The signal after mono fold and trim or wrap, read block by block from the spill.
class ShapedReader
{
public:
    // Keeps references to the spill and the shape, so both must outlive the reader. blockSize is
    // the largest numSamples read can take.
    ShapedReader (FloatSpill& s, const OutputShape& sh, int blockSize) : spill (s), shape (sh), stereo (2, blockSize) {}

    void read (int64_t position, int numSamples, juce::AudioBuffer<float>& out)
    {
        // addFrames adds to what is there, so the previous block has to be cleared first.
        stereo.clear (0, numSamples);
        if (shape.wrap.numLayers() > 1)
        {
            // Sums the frames that lie whole ranges apart. With a range of 1000 and a total of
            // 2500, position 100 adds frames 100, 1100 and 2100. The last layer may end inside a
            // block: 200 frames from position 400 take only 100 from frame 2400.
            for (int64_t source = position; source < shape.wrap.totalFrames; source += shape.wrap.rangeFrames)
                spill.addFrames (source, (int) juce::jmin<int64_t> (numSamples, shape.wrap.totalFrames - source), stereo);
        }
        else
        {
            spill.addFrames (shape.start + position, numSamples, stereo);
        }

        if (shape.foldToMono)
            RenderPostProcess::foldToMono (stereo, numSamples);

        // With one output channel and no fold, the left channel is taken as it is; that shape is
        // chosen only when both channels were found identical.
        for (int ch = 0; ch < shape.numChannels; ++ch)
            out.copyFrom (ch, 0, stereo, ch, 0, numSamples);
    }

private:
    FloatSpill& spill;
    const OutputShape& shape;
    juce::AudioBuffer<float> stereo;
};

// The target-format writer on the temporary file, with quantisation and dither for integer formats.
class FileWriterStage
{
public:
    // Has to succeed before write is used. On failure error holds the reason and no writer exists.
    bool open (tolvan::SafeFileWrite& file, const Parameters& p, int numChannels, juce::String& error)
    {
        if (! file.isOpen())
        {
            error = "cannot write " + file.getTarget().getFullPathName() + ": " + file.getError();
            return false;
        }
        auto stream = file.createStream();

        // The writer gets a raw pointer to the stream. If no writer can be made, the stream still
        // belongs to the unique_ptr and is freed on return.
        writer.reset (p.audioFormat->createWriterFor (stream.get(), p.sampleRateForAudio, (unsigned int) numChannels,
                                                      p.bitDepth, p.metadata, p.quality));
        if (writer == nullptr)
        {
            error = p.audioFormat->getFormatName() + " cannot write this file";
            return false;
        }
        // The writer now owns the stream and deletes it, so holding on to it here would free it
        // twice.
        stream.release();

        isFloat = writer->isFloatingPoint();
        const int bits = writer->getBitsPerSample();
        // Float formats need no quantiser. Dither is left out at 32 bits even when it is enabled.
        if (! isFloat)
            quantiser = std::make_unique<Quantiser> (bits, p.ditheringEnabled && bits < 32);
        ints.assign ((size_t) numChannels, std::vector<int> ((size_t) p.blockSizeForAudio));
        // The extra entry stays null because a JUCE writer expects its channel list to end with a
        // null pointer.
        channelPointers.assign ((size_t) numChannels + 1, nullptr);
        return true;
    }

    // The number of channels comes from open, not from the buffer, so a stereo buffer may be
    // passed for a mono file and only its first channel is written.
    bool write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        const auto numChannels = (int) ints.size();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (isFloat)
            {
                // JUCE passes samples as int pointers for both kinds of format; for a
                // floating-point writer the same memory is read as floats, so no conversion takes
                // place.
                channelPointers[(size_t) ch] = reinterpret_cast<const int*> (buffer.getReadPointer (ch));
            }
            else
            {
                auto& channel = ints[(size_t) ch];
                if ((int) channel.size() < numSamples)
                    channel.resize ((size_t) numSamples);
                quantiser->process (buffer.getReadPointer (ch), channel.data(), numSamples);
                channelPointers[(size_t) ch] = channel.data();
            }
        }
        return writer->write (channelPointers.data(), numSamples);
    }

    // Flushes and closes the file.
    void close() { writer.reset(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<Quantiser> quantiser;
    bool isFloat = true;
    std::vector<std::vector<int>> ints;
    std::vector<const int*> channelPointers;
};

// Runs one render from checked parameters to the finished file. run picks either a direct pass or
// a spill followed by further passes, and those further passes all go through streamOutput. The
// pass counters are shared by every stage for progress, so a job is meant for a single run.
class RenderJob
{
public:
    static constexpr int maxLimitedPasses = 4;
    static constexpr double maxMakeUpDb = 6.0;          // added gain the limiter may absorb for a target
    static constexpr double loudnessToleranceLu = 0.03;   // a third of what a loudness spec allows
    RenderJob (const Parameters& p, Renderer::BlockSource& s) : params (p), source (s), progress (p.onProgress) {}

    // Returns the destination file, or an empty File with error set. The order matters: the audio
    // is written and closed, the temporary is finished, FLAC comments are edited, and only then is
    // the target replaced, so an earlier failure returns before that step.
    juce::File run (juce::String& error)
    {
        error = Renderer::checkFileParameters (params);
        if (error.isNotEmpty())
            return {};

        params.destFile.getParentDirectory().createDirectory();
        tolvan::SafeFileWrite target (params.destFile);

        rate = params.sampleRateForAudio;
        blockSize = params.blockSizeForAudio;
        // At least one frame, so a range shorter than half a sample still gives a file and no
        // later loop or division meets a zero length.
        rangeFrames = juce::jmax<int64_t> (1, (int64_t) std::llround (params.time.getLength() * rate));
        // The range plus its tail: 2 s with an allowance of 0.5 s at 48 kHz gives 96000 and 120000
        // frames. The lower bound keeps the total from falling below the range.
        totalFrames = juce::jmax<int64_t> (rangeFrames,
                                           (int64_t) std::llround ((params.time.getLength() + params.endAllowance) * rate));

        // Trimming takes precedence over wrapping, and with no frames beyond the range there is
        // nothing to fold back.
        const bool wantsWrap = params.shouldWrapRemainder && ! params.trimSilenceAtEnds && totalFrames > rangeFrames;
        // Each of these needs facts about the whole signal before the first output frame can be
        // written: where the silence ends, what the tail adds to the start, how loud it is, or
        // whether both channels match.
        const bool twoPasses = params.trimSilenceAtEnds || wantsWrap || params.normaliseMode != NormaliseMode::none
                               || (params.canRenderInMono && ! params.mustRenderInMono);

        const bool ok = twoPasses ? renderInTwoPasses (target, wantsWrap, error) : renderDirect (target, error);
        if (! ok)
            return {};

        if (const auto finished = target.finish(); finished.failed())
        {
            error = finished.getErrorMessage();
            return {};
        }

        // The comments are edited in the finished temporary; the rename flushes the file again.
        if (dynamic_cast<juce::FlacAudioFormat*> (params.audioFormat) != nullptr
            && ! FlacTags::write (target.getTemporaryFile(), params.metadata))
        {
            error = "cannot write the FLAC comments";
            return {};
        }

        if (const auto replaced = target.replaceTarget(); replaced.failed())
        {
            error = replaced.getErrorMessage();
            return {};
        }

        // The result is ignored because the target has already been replaced and a cancel could no
        // longer undo it.
        progress.update (1.0f);
        return params.destFile;
    }

private:
    const Parameters& params;
    Renderer::BlockSource& source;
    Progress progress;
    double rate = 44100.0;
    int blockSize = 512;
    int64_t rangeFrames = 0, totalFrames = 0;
    // Progress state: passes planned and passes done. A direct render leaves them at 1 and 0.
    int numPasses = 1, passIndex = 0;

    // Called after each block. A quit request is checked first and on every call, so it works
    // without a callback and is not held back by the callback's time limit.
    bool reportProgress (int64_t done, int64_t total, juce::String& error)
    {
        if (tolvan::platform::terminationRequested())
        {
            error = "cancelled: the program is quitting";
            return false;
        }
        // Each pass counts as an equal share: halfway through the second of two passes gives (1 +
        // 0.5) / 2 = 0.75.
        const float fraction = ((float) passIndex + (float) done / (float) juce::jmax<int64_t> (1, total)) / (float) numPasses;
        // Capped below 1 so that only run reports completion, after the target is in place.
        if (progress.update (juce::jmin (fraction, 0.999f)))
            return true;
        error = "cancelled";
        return false;
    }

    // On the sample grid, so every block's start maps back to exactly the sample after the last one
    // (a start between two samples must not round differently from block to block: that would read
    // as a jump).
    double editTimeOf (int64_t frame) const
    {
        // Only the start is rounded, then whole frames are added: a start of 0.5 s at 44100 Hz is
        // frame 22050, and the block at frame 512 begins at 22562 / 44100 s.
        return (double) ((int64_t) std::llround (params.time.getStart() * rate) + frame) / rate;
    }

    // Pass 1 straight into the target format: the render needs nothing that spans the whole file.
    bool renderDirect (tolvan::SafeFileWrite& file, juce::String& error)
    {
        const int numChannels = params.mustRenderInMono ? 1 : 2;
        FileWriterStage writer;
        if (! writer.open (file, params, numChannels, error))
            return false;

        // Always stereo, since the source renders two channels even for a mono file; the fold then
        // happens in place and the writer takes the first channel.
        juce::AudioBuffer<float> buffer (2, blockSize);
        // Announces the start and full length to the source before its first block.
        source.willRenderBlocks (editTimeOf (0), totalFrames);
        for (int64_t frame = 0; frame < totalFrames;)
        {
            // The last block may be shorter: 1200 frames in blocks of 512 give 512, 512 and 176.
            const int n = (int) juce::jmin<int64_t> (blockSize, totalFrames - frame);
            source.renderBlock (buffer, n, editTimeOf (frame));
            if (params.mustRenderInMono)
                foldToMono (buffer, n);
            if (! writer.write (buffer, n))
            {
                error = "write failed";
                return false;
            }
            frame += n;
            if (! reportProgress (frame, totalFrames, error))
                return false;
        }

        // Destroying the writer lets it complete the file, which must happen before run calls
        // finish on the temporary.
        writer.close();
        return true;
    }

    // Renders once into the spill, works out the output's shape from what was heard, then reads
    // the spill again for each measurement and for the final write. The source is therefore
    // rendered only once however many passes follow.
    bool renderInTwoPasses (tolvan::SafeFileWrite& file, bool wantsWrap, juce::String& error)
    {
        FloatSpill spill (params.destFile);
        if (! spill.isOpen())
        {
            error = "cannot write beside " + params.destFile.getFullPathName();
            return false;
        }

        const bool normalise = params.normaliseMode != NormaliseMode::none;
        const bool limit = params.normaliseMode == NormaliseMode::loudness && params.limitTruePeak;
        // The plan is one render and one write, plus one measuring pass and up to four limited
        // ones: 7 for limited loudness, 3 for peak or RMS.
        numPasses = 2 + (normalise ? 1 : 0) + (limit ? maxLimitedPasses : 0);

        // Pass 1: render, keep, and find what the shape of the output depends on.
        SilenceBounds stereoBounds, monoBounds;
        // Stays true only while every block so far has matching channels; after one difference the
        // comparison is no longer made.
        bool identical = true;
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::vector<float> folded ((size_t) blockSize);
        source.willRenderBlocks (editTimeOf (0), totalFrames);
        for (int64_t frame = 0; frame < totalFrames;)
        {
            const int n = (int) juce::jmin<int64_t> (blockSize, totalFrames - frame);
            source.renderBlock (buffer, n, editTimeOf (frame));
            if (! spill.write (buffer, n))
            {
                error = "write failed";
                return false;
            }
            identical = identical && channelsIdentical (buffer, n);
            // The block's frame is passed along so the bounds count from the start of the render,
            // not of the block.
            stereoBounds.process (buffer.getArrayOfReadPointers(), 2, n, frame);
            // Silence in the fold is judged separately because opposite channels cancel: 0.5 and
            // -0.5 are audible in stereo but give 0 in mono. The copy leaves the rendered stereo
            // untouched.
            for (int i = 0; i < n; ++i)
                folded[(size_t) i] = (buffer.getSample (0, i) + buffer.getSample (1, i)) * 0.5f;
            const float* foldedChannel = folded.data();
            monoBounds.process (&foldedChannel, 1, n, frame);

            frame += n;
            if (! reportProgress (frame, totalFrames, error))
                return false;
        }
        if (! spill.finishWriting())
        {
            error = "write failed";
            return false;
        }
        ++passIndex;

        OutputShape shape;
        shape.foldToMono = params.mustRenderInMono;
        // One channel if mono is demanded, or if it is allowed and the two channels never
        // differed.
        shape.numChannels = params.mustRenderInMono || (params.canRenderInMono && identical) ? 1 : 2;
        shape.length = totalFrames;
        const auto& bounds = params.mustRenderInMono ? monoBounds : stereoBounds;
        // A render that is silent throughout has no bounds to cut to, so it keeps its full length.
        if (params.trimSilenceAtEnds && ! bounds.isSilentThroughout())
        {
            shape.start = bounds.first;
            // last is the final frame kept, hence the one added: 100 to 299 is 200 frames.
            shape.length = bounds.last - bounds.first + 1;
        }
        else if (wantsWrap)
        {
            shape.wrap = { rangeFrames, totalFrames };
            shape.length = rangeFrames;
        }

        ShapedReader reader (spill, shape, blockSize);

        double gain = 1.0;
        if (normalise && ! measureGain (reader, shape, gain, error))
            return false;

        // Our 16-tap interpolator and other meters' longer ones disagree by a few hundredths of a dB
        // on limited material; aiming a little under the ceiling keeps the file under it for them too.
        constexpr double truePeakMarginDb = 0.05;
        // A ceiling of -1 dBTP is aimed at as -1.05 dB, a linear 0.886.
        const auto ceiling = (float) std::pow (10.0, (params.truePeakCeilingDb - truePeakMarginDb) / 20.0);
        double finalTrim = 1.0;
        if (limit && ! approachLoudnessTarget (reader, shape, ceiling, gain, finalTrim, error))
            return false;
        // The limited passes may stop early, so progress jumps to the last planned share instead
        // of counting on from where they ended.
        passIndex = numPasses - 1;

        FileWriterStage writer;
        if (! writer.open (file, params, shape.numChannels, error))
            return false;

        // Uses the same gain, ceiling and trim that the last limited pass settled on, with a fresh
        // limiter, so the file gets the signal that was measured.
        const bool written = streamOutput (reader, shape, gain, limit, ceiling, finalTrim,
                                           [&writer, &error] (const juce::AudioBuffer<float>& b, int n) {
                                               if (writer.write (b, n))
                                                   return true;
                                               error = "write failed";
                                               return false;
                                           },
                                           error);
        writer.close();
        return written;
    }

    // Measures the shaped signal at unity gain, so trimming, wrapping and folding are already
    // counted, and turns the reading into the gain for the target.
    bool measureGain (ShapedReader& reader, const OutputShape& shape, double& gain, juce::String& error)
    {
        LevelStatistics levels;
        LoudnessMeasure loudness (rate);
        // The limiter is off here, so the ceiling argument has no effect.
        const bool ok = streamOutput (reader, shape, 1.0, false, 1.0f, 1.0,
                                      [&] (const juce::AudioBuffer<float>& b, int n) {
                                          if (params.normaliseMode == NormaliseMode::loudness)
                                              loudness.process (b.getReadPointer (0),
                                                                shape.numChannels > 1 ? b.getReadPointer (1) : nullptr, n);
                                          else
                                              levels.process (b.getArrayOfReadPointers(), shape.numChannels, n);
                                          return true;
                                      },
                                      error);
        if (! ok)
            return false;

        double measured = 0.0;
        bool defined = false;
        switch (params.normaliseMode)
        {
            case NormaliseMode::peak: defined = levels.getPeakDb (measured); break;
            case NormaliseMode::rms: defined = levels.getRmsDb (measured); break;
            case NormaliseMode::loudness: defined = loudness.getIntegratedLoudness (measured); break;
            case NormaliseMode::none: break;
        }
        // A silent or too short signal has no level; the flag tells the gain calculation not to
        // rely on measured, which is then still 0.
        gain = normalisationGain (defined, measured, params.normaliseTarget);
        return true;
    }

    // The limiter takes loudness away where it works, so a gain set before it leaves the file under a
    // loudness target. Each pass limits at the current gain and measures what comes out; the gain is
    // raised by the shortfall and the signal limited again, until the target is met within
    // loudnessToleranceLu, for at most maxLimitedPasses passes and maxMakeUpDb of added gain (more
    // would be heavy limiting, audibly squashing the peaks). A target out of reach keeps the ceiling,
    // and the user is told the loudness reached and why.
    bool approachLoudnessTarget (ShapedReader& reader, const OutputShape& shape, float ceiling, double& gain,
                                 double& finalTrim, juce::String& error)
    {
        const auto firstGain = gain;
        double previousGainDb = 0.0, previousReached = 0.0;
        // Has no end condition of its own: the pass limit further down returns at the fourth pass
        // at the latest.
        for (int pass = 1;; ++pass)
        {
            float residual = 0.0f;
            double limitedLoudness = 0.0;
            bool defined = false;
            if (! measureLimited (reader, shape, gain, ceiling, residual, limitedLoudness, defined, error))
                return false;
            // What the limiter lets through above the ceiling is removed by turning the whole file
            // down: a peak of 0.9 against 0.886 gives a trim of about 0.984.
            finalTrim = residual > ceiling ? ceiling / residual : 1.0;

            if (! defined)   // silence or too short: there is no loudness to aim at
                return true;
            // A constant trim shifts the loudness by its own dB value, so the result can be
            // computed without another pass.
            const auto reached = limitedLoudness + juce::Decibels::gainToDecibels (finalTrim, -200.0);
            const auto shortfall = params.normaliseTarget - reached;
            if (shortfall <= loudnessToleranceLu)
                return true;

            // Where the limiter works, a dB of gain adds less than a dB of loudness: after the first
            // step, aim with the rate the last step showed (a secant step).
            const auto madeUpDb = juce::Decibels::gainToDecibels (gain / firstGain, -200.0);
            // The first step assumes a dB of gain brings a dB of loudness. Say the target is -14
            // and pass 1 reaches -15: the step is 1 dB.
            auto stepDb = shortfall;
            if (pass > 1)
            {
                const auto gained = reached - previousReached;
                // Continuing, pass 2 reaches -14.4: 0.6 gained for 1 dB is a slope of 0.6, and the
                // remaining 0.4 needs about 0.67 dB. The limits keep a step between 1 and 20 times
                // the shortfall, and the small minimum avoids dividing by zero.
                const auto slope = juce::jlimit (0.05, 1.0, gained / juce::jmax (1.0e-6, madeUpDb - previousGainDb));
                stepDb = shortfall / slope;
            }
            previousGainDb = madeUpDb;
            previousReached = reached;

            // Returns before the gain is raised, so gain and finalTrim still belong to the pass
            // just measured. With 4 dB added and 2.5 more wanted, the sum of 6.5 is over the limit
            // and the gain stays at 4.
            if (pass >= maxLimitedPasses || madeUpDb + stepDb > maxMakeUpDb)
            {
                warn ("loudness normalisation reached " + juce::String (reached, 1) + " LUFS, not the target of "
                      + juce::String (params.normaliseTarget, 1) + " LUFS: the true-peak ceiling of "
                      + juce::String (params.truePeakCeilingDb, 1) + " dBTP allows no more without over "
                      + juce::String (maxMakeUpDb, 0) + " dB of limiting");
                return true;
            }
            gain *= juce::Decibels::decibelsToGain (stepDb);
        }
    }

    // One limited pass at `gain`: the true peak after the limiter and the loudness it leaves.
    bool measureLimited (ShapedReader& reader, const OutputShape& shape, double gain, float ceiling, float& peak,
                         double& loudnessLufs, bool& loudnessDefined, juce::String& error)
    {
        TruePeakDetector detector (shape.numChannels);
        LoudnessMeasure loudness (rate);
        std::vector<float> frame ((size_t) shape.numChannels, 0.0f);
        // Runs without a final trim, because the caller derives that trim from the untrimmed peak
        // found here.
        const bool ok = streamOutput (reader, shape, gain, true, ceiling, 1.0,
                                      [&] (const juce::AudioBuffer<float>& b, int n) {
                                          loudness.process (b.getReadPointer (0),
                                                            shape.numChannels > 1 ? b.getReadPointer (1) : nullptr, n);
                                          for (int i = 0; i < n; ++i)
                                          {
                                              for (int ch = 0; ch < shape.numChannels; ++ch)
                                                  frame[(size_t) ch] = b.getSample (ch, i);
                                              // The detector takes one sample per channel at a
                                              // time and its state spans blocks, so a peak between
                                              // two blocks is seen as well.
                                              peak = juce::jmax (peak, detector.push (frame.data()));
                                          }
                                          return true;
                                      },
                                      error);
        // The detector answers late, so silence is pushed through for its latency to bring out
        // peaks in the last frames.
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < TruePeakDetector::latency; ++i)
            peak = juce::jmax (peak, detector.push (frame.data()));
        loudnessDefined = loudness.getIntegratedLoudness (loudnessLufs);
        return ok;
    }

    void warn (const juce::String& text) const
    {
        // Calling an empty std::function would throw, so without a handler the warning is dropped.
        if (params.onWarning)
            params.onWarning (text);
    }

    // Reads the shaped signal, applies gain, the limiter (its latency removed) and the final trim,
    // and hands it on block by block.
    template <typename Sink>
    bool streamOutput (ShapedReader& reader, const OutputShape& shape, double gain, bool limit, float ceiling,
                       double finalTrim, Sink&& sink, juce::String& error)
    {
        // Made anew for each call, so no gain reduction or delayed audio carries over from an
        // earlier pass.
        std::unique_ptr<TruePeakLimiter> limiter;
        int toSkip = 0;
        if (limit)
        {
            limiter = std::make_unique<TruePeakLimiter> (shape.numChannels, rate, ceiling);
            toSkip = limiter->getLatency();
        }

        juce::AudioBuffer<float> block (shape.numChannels, blockSize);
        juce::AudioBuffer<float> out (shape.numChannels, blockSize);
        int64_t emitted = 0;

        auto emit = [&] (int n) {
            // With a limiter, `block` holds its delayed output; drop the first `latency` frames.
            int offset = juce::jmin (toSkip, n);
            toSkip -= offset;
            // Never hands on more than shape.length frames in total. A block that lies wholly
            // within the latency yields none, and the sink is not called.
            int count = (int) juce::jmin<int64_t> (n - offset, shape.length - emitted);
            if (count <= 0)
                return true;
            for (int ch = 0; ch < shape.numChannels; ++ch)
            {
                out.copyFrom (ch, 0, block, ch, offset, count);
                if (finalTrim != 1.0)
                    out.applyGain (ch, 0, count, (float) finalTrim);
            }
            emitted += count;
            // The sink must set error itself before it returns false, since the callers of emit
            // only pass the failure on.
            return sink (out, count);
        };

        for (int64_t position = 0; position < shape.length;)
        {
            const int n = (int) juce::jmin<int64_t> (blockSize, shape.length - position);
            reader.read (position, n, block);
            // The gain comes before the limiter, so the limiter sees the peaks it has raised.
            if (gain != 1.0)
                block.applyGain (0, n, (float) gain);
            if (limiter != nullptr)
                limiter->process (block.getArrayOfWritePointers(), n);
            if (! emit (n))
                return false;
            position += n;
            if (! reportProgress (position, shape.length, error))
                return false;
        }

        // Flush the limiter's delay with silence.
        while (limiter != nullptr && emitted < shape.length)
        {
            // Asks for just the frames still owed plus any latency not yet skipped. With a latency
            // of 100 and a length of 1000, the loop above emits 900 and this adds the last 100.
            const int n = (int) juce::jmin<int64_t> (blockSize, shape.length - emitted + toSkip);
            block.clear();
            limiter->process (block.getArrayOfWritePointers(), n);
            if (! emit (n))
                return false;
        }

        // Moves progress on to the next pass; a failed or cancelled pass returns earlier and ends
        // the job.
        ++passIndex;
        return true;
    }
};

} // namespace

juce::String Renderer::checkFileParameters (const Parameters& p)
{
    // Comes first because the checks below ask the format for its bit depths and name.
    if (p.audioFormat == nullptr)
        return "no audio format";
    if (! p.audioFormat->getPossibleBitDepths().contains (p.bitDepth))
        return "bit depth " + juce::String (p.bitDepth) + " is not offered by " + p.audioFormat->getFormatName();
    if (p.sampleRateForAudio < 8000.0 || p.sampleRateForAudio > 192000.0)
        return "sample rate out of range";
    // Written as a negated comparison so that a NaN length is refused too; the end allowance is
    // tested the same way.
    if (! (p.time.getLength() > 0.0))
        return "empty time range";
    if (p.blockSizeForAudio < 16 || p.blockSizeForAudio > 8192)
        return "block size out of range";
    if (! (p.endAllowance >= 0.0))
        return "negative end allowance";
    if (p.destFile == juce::File() || p.destFile.isDirectory())
        return "no destination file";
    return {};
}

// The job keeps references to params and source, which is fine because it lives only for this
// call. error may be null; otherwise it is overwritten on success as well, with an empty string.
juce::File Renderer::renderSourceToFile (const Parameters& params, BlockSource& source, juce::String* error)
{
    juce::String message;
    RenderJob job (params, source);
    auto result = job.run (message);
    if (error != nullptr)
        *error = message;
    return result;
}

} // namespace audio_engine
