/*
 * Simulates an audio device by calling the audio callback from a thread or, at manual pace, from
 * processBlocks. open() settles the rate, block size and channels and allocates the buffers;
 * start() prepares the callback and launches the thread; stop() ends the thread before telling the
 * callback. Each block passes through runOneBlock, which fills the inputs, runs the callback and
 * appends the output to the capture buffer. The atomic sample count tells readers how much of that
 * buffer is finished.
 */
#include "DummyAudioIODevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <thread>

namespace audio_engine
{
class DummyAudioIODevice::Runner : public juce::Thread
{
public:
    explicit Runner (DummyAudioIODevice& d) : juce::Thread ("Dummy audio"), device (d) {}

    void run() override
    {
        // In seconds: 512 samples at 44100 Hz give about 0.0116, so a block is due every 11.6 ms.
        auto period = (double) device.config.blockSize / device.config.sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            device.runOneBlock();
            if (device.config.pace != Pace::realTime)
                continue;
            // The deadline advances by exact periods instead of from the current time, so rounding
            // sleeps down to whole milliseconds causes no lasting drift.
            next += period * 1000.0;
            auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                juce::Thread::sleep ((int) wait);
            else if (wait < -200.0)
                next = juce::Time::getMillisecondCounterHiRes();   // far behind (debugger, overload): do not race to catch up
        }
    }

    DummyAudioIODevice& device;
};

// The default block size is stored apart because open() may change config.blockSize.
DummyAudioIODevice::DummyAudioIODevice (Config c, const juce::String& typeName)
    : juce::AudioIODevice (deviceName, typeName), config (c), defaultBlockSize (c.blockSize)
{
}

// Stops the thread while the buffers it uses still exist.
DummyAudioIODevice::~DummyAudioIODevice()
{
    close();
}

juce::StringArray DummyAudioIODevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < config.numOutputs; ++i)
        names.add ("Output " + juce::String (i + 1));
    return names;
}

juce::StringArray DummyAudioIODevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < config.numInputs; ++i)
        names.add ("Input " + juce::String (i + 1));
    return names;
}

juce::Array<double> DummyAudioIODevice::getAvailableSampleRates()
{
    juce::Array<double> rates { 44100.0, 48000.0, 88200.0, 96000.0 };
    // A configured rate outside the usual list, such as 22050, is added so that it can be chosen
    // too.
    rates.addIfNotAlreadyThere (config.sampleRate);
    return rates;
}

juce::Array<int> DummyAudioIODevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes { 64, 128, 256, 512, 1024, 2048 };
    sizes.addIfNotAlreadyThere (config.blockSize);
    return sizes;
}

juce::String DummyAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                       double sampleRate, int bufferSizeSamples)
{
    close();
    // Zero or negative values keep the current configuration.
    if (sampleRate > 0.0)
        config.sampleRate = sampleRate;
    if (bufferSizeSamples > 0)
        config.blockSize = bufferSizeSamples;

    activeInputs = inputChannels;
    // Drops requested channels the device lacks. With 2 inputs and bits 0 to 3 set, the highest
    // bit is 3, so 3 + 1 - 2 = 2 bits are cleared from bit 2 on. An empty mask has highest bit -1,
    // and jmax turns the negative count into 0.
    activeInputs.setRange (config.numInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - config.numInputs), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (config.numOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - config.numOutputs), false);

    // At least one channel is kept even if none is active. The clear below supplies the silence
    // when there is no input file, as fillInputs then leaves the buffer alone.
    inputs.setSize (juce::jmax (1, activeInputs.countNumberOfSetBits()), config.blockSize);
    outputs.setSize (juce::jmax (1, activeOutputs.countNumberOfSetBits()), config.blockSize);
    inputs.clear();
    loadInputFile();
    capture.setSize (2, juce::jmax (0, config.outputCaptureSamples));
    capture.clear();
    // Fetched after setSize, which may move the memory, and after clear, because getWritePointer
    // also resets the buffer's cleared flag.
    for (int ch = 0; ch < 2; ++ch)
        captureChannels[ch] = capture.getWritePointer (ch);
    capturedSamples.store (0, std::memory_order_release);
    opened = true;
    return {};
}

void DummyAudioIODevice::close()
{
    stop();
    opened = false;
}

void DummyAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;
    // An earlier callback is stopped and told so first. The new one is prepared before it is
    // stored, and the counters are reset before the thread starts, so the first block sees a
    // finished set-up.
    stop();
    newCallback->audioDeviceAboutToStart (this);
    callback.store (newCallback);
    blocksProcessed = 0;
    inputReadPosition = 0;
    if (config.pace != Pace::manual)
    {
        runner = std::make_unique<Runner> (*this);
        runner->startThread (juce::Thread::Priority::highest);
    }
}

void DummyAudioIODevice::stop()
{
    if (runner != nullptr)
    {
        runner->stopThread (2000);
        runner.reset();
    }
    // The exchange makes a repeated stop() harmless: the callback is told once, after the thread
    // was asked to end and given up to 2000 ms.
    if (auto* old = callback.exchange (nullptr))
        old->audioDeviceStopped();
}

void DummyAudioIODevice::processBlocks (int numBlocks)
{
    jassert (config.pace == Pace::manual);
    for (int i = 0; i < numBlocks; ++i)
        runOneBlock();
}

void DummyAudioIODevice::runOneBlock()
{
    auto* cb = callback.load();
    if (cb == nullptr)
        return;

    auto n = config.blockSize;
    auto numIn = activeInputs.countNumberOfSetBits();
    auto numOut = activeOutputs.countNumberOfSetBits();
    juce::AudioIODeviceCallbackContext context;
    fillInputs (n);
    cb->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numIn, outputs.getArrayOfWritePointers(), numOut, n, context);

    const int captured = capturedSamples.load (std::memory_order_relaxed);
    if (captured < capture.getNumSamples() && numOut > 0)
    {
        // Only what still fits is copied: with room for 1000 samples and 512 captured, the next
        // block adds 488. With one active output, both capture channels receive it.
        auto num = juce::jmin (n, capture.getNumSamples() - captured);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (captureChannels[ch] + captured, outputs.getReadPointer (juce::jmin (ch, numOut - 1)), num);
        capturedSamples.store (captured + num, std::memory_order_release);   // publishes the samples just copied
    }
    ++blocksProcessed;
}

// A missing, unreadable or empty file leaves inputSource empty, which fillInputs treats as
// silence.
void DummyAudioIODevice::loadInputFile()
{
    inputSource.setSize (0, 0);
    if (! config.inputFile.existsAsFile())
        return;
    juce::WavAudioFormat wav;
    // The stream is released to createReaderFor; the reader then owns it, and the true flag
    // deletes it if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (config.inputFile.createInputStream().release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return;
    inputSource.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&inputSource, 0, (int) reader->lengthInSamples, 0, true, true);
}

void DummyAudioIODevice::fillInputs (int numSamples)
{
    const auto length = (juce::int64) inputSource.getNumSamples();
    if (length == 0 || inputSource.getNumChannels() == 0)
        return;
    inputs.clear();
    for (int i = 0; i < numSamples; ++i)
    {
        // The read position itself keeps growing and is wrapped per sample. With a looped file of
        // 1000 samples, the second block of 512 starts at 512 and returns to 0 at i = 488. Without
        // looping, the rest of the block keeps the zeros from the clear.
        auto position = inputReadPosition + i;
        if (position >= length)
        {
            if (! config.loopInputFile)
                break;
            position %= length;
        }
        // File channels repeat across the inputs, so a mono file feeds them all.
        for (int ch = 0; ch < inputs.getNumChannels(); ++ch)
            inputs.setSample (ch, i, inputSource.getSample (ch % inputSource.getNumChannels(), (int) position));
    }
    inputReadPosition += numSamples;
}

juce::AudioIODevice* DummyAudioIODeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    // Refuses only when both names are given and neither is this device; an empty or matching name
    // on one side is enough. The caller owns the returned device.
    if (outputName.isNotEmpty() && outputName != DummyAudioIODevice::deviceName
        && inputName.isNotEmpty() && inputName != DummyAudioIODevice::deviceName)
        return nullptr;
    return new DummyAudioIODevice (config, typeName);
}
} // namespace audio_engine
