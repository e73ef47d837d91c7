/*
 * Connects the sound device, or a silent clock in its place, to the playback contexts of running
 * edits. The message thread publishes contexts and MIDI inputs in arrays of atomic pointers; the
 * audio callback reads those slots without a lock, hands MIDI and audio input to the contexts,
 * sums what they play and writes it to the device. To withdraw an object, its slot is cleared
 * first and waitForCallbacks then waits for callbacks already running. A device change rebuilds
 * the input list and saves the set-up.
 */
#include "DeviceManager.h"

#include "../core/Engine.h"
#include "../playback/EditPlaybackContext.h"
#include "base/BoundedXml.h"
#include "platform/SafeFileWrite.h"

#include <map>
#include <mutex>
#include <thread>

namespace audio_engine
{
namespace
{
std::mutex registryLock;
// Holds plain pointers without owning them. Callers take registryLock first, since the function
// itself does not lock.
std::map<const Engine*, DeviceManager*>& registry()
{
    static std::map<const Engine*, DeviceManager*> managers;
    return managers;
}

// Reads the environment at each call, so a variable set after the engine was made still counts for
// a device manager made later.
bool environmentForcesDummy()
{
    return juce::SystemStats::getEnvironmentVariable ("TOLVAN_AUDIO", {}).trim().equalsIgnoreCase ("dummy");
}
} // namespace

namespace
{
bool forcesDummy (const Engine& engine)
{
    return engine.getDeviceTypes() == EngineOptions::DeviceTypes::dummyOnly || environmentForcesDummy();
}
} // namespace

// A forced Dummy set-up stays machine-independent: the system's MIDI inputs are left out too.
DeviceManager::DeviceManager (Engine& e, DummyAudioIODevice::Config dummyConfig)
    : engine (e), inputDevices (! forcesDummy (e))
{
    auto types = engine.getDeviceTypes();
    dummyOnly = forcesDummy (engine);

    if (! dummyOnly)
    {
        juce::OwnedArray<juce::AudioIODeviceType> systemTypes;
        deviceManager.createAudioDeviceTypes (systemTypes);
        // Ownership of the types moves to the device manager here. The array still holds the same
        // pointers, so clearQuick (false) below empties it without deleting them; otherwise they
        // would be deleted twice.
        for (auto* t : systemTypes)
            if (t->getTypeName() != DummyAudioIODeviceType::typeName)
                deviceManager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (t));
        systemTypes.clearQuick (false);
    }
    // Offered beside the system types for systemAndDummy, alone when Dummy is forced, and left out
    // for system.
    if (dummyOnly || types != EngineOptions::DeviceTypes::system)
        deviceManager.addAudioDeviceType (std::make_unique<DummyAudioIODeviceType> (dummyConfig));

    for (auto& c : contexts)
        c.store (nullptr);
    for (auto& m : midiInputs)
        m.store (nullptr);
    // Reserves space up front so that collecting a usual amount of MIDI in the callback needs no
    // allocation.
    midiScratch.ensureSize (4096);

    std::lock_guard<std::mutex> guard (registryLock);
    registry()[&engine] = this;
}

DeviceManager::~DeviceManager()
{
    // The clock and the device must stop calling back before the members that the callback uses
    // are destroyed.
    stopInternalClock();
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    std::lock_guard<std::mutex> guard (registryLock);
    // A newer manager for the same engine may have replaced this entry, and then it stays.
    if (registry()[&engine] == this)
        registry().erase (&engine);
}

DeviceManager* DeviceManager::findFor (const Engine& e)
{
    std::lock_guard<std::mutex> guard (registryLock);
    auto found = registry().find (&e);
    return found != registry().end() ? found->second : nullptr;
}

juce::File DeviceManager::getSetupFile() const
{
    return engine.getStorageFolder().getChildFile (setupFileName);
}

// A saved set-up that cannot be read is logged and treated as absent, so the defaults apply. A
// forced Dummy set-up does not look at the file and asks for the Dummy device by name.
void DeviceManager::initialise (int defaultNumInputs, int defaultNumOutputs)
{
    std::unique_ptr<juce::XmlElement> saved;
    if (! dummyOnly && getSetupFile().existsAsFile())
    {
        juce::String reason;
        saved = tolvan::readBoundedXmlFile (getSetupFile(), reason);
        if (saved == nullptr)
            engine.getLog().warning ("Devices", "The saved device setup was not read: " + reason);
    }

    juce::String error;
    if (dummyOnly)
    {
        deviceManager.setCurrentAudioDeviceType (DummyAudioIODeviceType::typeName, false);
        error = deviceManager.initialise (defaultNumInputs, defaultNumOutputs, nullptr, true, DummyAudioIODevice::deviceName);
    }
    else
    {
        error = deviceManager.initialise (defaultNumInputs, defaultNumOutputs, saved.get(), true);
    }
    juce::ignoreUnused (error);   // no device is no error

    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
    // Until this is set, saveSetup writes nothing.
    initialised = true;
    rebuildInputDevices();
}

bool DeviceManager::isDeviceOpen() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

double DeviceManager::getSampleRate() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() ? device->getCurrentSampleRate() : 0.0;
}

int DeviceManager::getBlockSize() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() ? device->getCurrentBufferSizeSamples() : 0;
}

DummyAudioIODevice* DeviceManager::getDummyDevice() const
{
    return dynamic_cast<DummyAudioIODevice*> (deviceManager.getCurrentAudioDevice());
}

void DeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildInputDevices();
    saveSetup();
}

void DeviceManager::saveSetup()
{
    if (dummyOnly || ! initialised)
        return;
    // JUCE may return null when no set-up was chosen explicitly; an existing file then stays as it
    // is.
    if (auto xml = deviceManager.createStateXml())
    {
        getSetupFile().getParentDirectory().createDirectory();
        tolvan::writeXmlSafely (getSetupFile(), *xml);
    }
}

// Adding a context twice has no effect. A new one is prepared before it is published, because the
// audio thread may process it as soon as it sits in a slot. While no rate is known yet,
// prepareContexts does this when a device starts.
void DeviceManager::addContext (EditPlaybackContext& context)
{
    for (auto& slot : contexts)
        if (slot.load() == &context)
            return;
    if (currentRate > 0.0)
        context.prepareToPlay (currentRate, currentBlockSize);
    for (auto& slot : contexts)
    {
        // A failed exchange overwrites expected with the slot's content, so it is reset to null
        // for each slot.
        EditPlaybackContext* expected = nullptr;
        if (slot.compare_exchange_strong (expected, &context))
            return;
    }
    jassertfalse;   // more edits playing at once than slots
}

// The order matters: withdraw the pointers, wait for callbacks that may have loaded one, rebuild
// the list, then publish again. Rebuilding earlier could destroy an input that the audio thread is
// draining.
void DeviceManager::rebuildInputDevices()
{
    for (auto& m : midiInputs)
        m.store (nullptr);
    waitForCallbacks();
    inputDevices.rebuild (deviceManager.getCurrentAudioDevice());
    publishMidiInputs();
}

void DeviceManager::publishMidiInputs()
{
    int slot = 0;
    // Takes the MIDI inputs in list order; those beyond maxMidiInputs stay in the list but are not
    // drained by the callback.
    for (auto* device : inputDevices.getAll())
        if (auto* midi = dynamic_cast<MidiInputDevice*> (device); midi != nullptr && slot < maxMidiInputs)
            midiInputs[(size_t) slot++].store (midi);
}

MidiInputDevice& DeviceManager::createVirtualMidiInput (const juce::String& name)
{
    auto& created = inputDevices.createVirtualMidiInput (name);
    publishMidiInputs();
    return created;
}

void DeviceManager::removeContext (EditPlaybackContext& context)
{
    for (auto& slot : contexts)
    {
        EditPlaybackContext* expected = &context;
        // Succeeds only where the slot holds this very context, so other contexts keep their
        // places.
        slot.compare_exchange_strong (expected, nullptr);
    }
    waitForCallbacks();
}

// Works only after the slots are cleared: a callback that starts later finds null, so just those
// already counted matter.
void DeviceManager::waitForCallbacks()
{
    auto deadline = juce::Time::getMillisecondCounterHiRes() + 500.0;
    while (callbacksRunning.load() > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();
}

void DeviceManager::prepareContexts (double rate, int blockSize)
{
    // The values are kept for addContext, which prepares later arrivals with them.
    currentRate = rate;
    currentBlockSize = blockSize;
    mix.setSize (2, blockSize);
    scratch.setSize (2, blockSize);
    for (auto& slot : contexts)
        if (auto* c = slot.load())
            c->prepareToPlay (rate, blockSize);
}

void DeviceManager::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepareContexts (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void DeviceManager::audioDeviceStopped()
{
}

void DeviceManager::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                      int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    callbacksRunning.fetch_add (1);
    // Limits the work to the prepared buffer size. If 600 samples are asked for and 512 were
    // prepared, 512 are mixed and the last 88 stay silent.
    auto n = juce::jmin (numSamples, mix.getNumSamples());
    mix.clear (0, juce::jmax (0, n));

    // MIDI first: a take places the block's messages where the block's audio starts, and monitoring
    // plays them at the start of this block.
    for (auto& midiSlot : midiInputs)
        if (auto* midi = midiSlot.load())
        {
            midiScratch.clear();
            midi->collect (midiScratch);
            if (! midiScratch.isEmpty())
                for (auto& slot : contexts)
                    if (auto* context = slot.load())
                        context->handleMidiInput (*midi, midiScratch, numSamples);
        }
    // Recording takes the full numSamples and runs before processBlock, so input is handed over
    // before the contexts render this block.
    for (auto& slot : contexts)
        if (auto* context = slot.load())
            context->recordInputs (inputs, numInputs, numSamples);

    for (auto& slot : contexts)
        if (auto* context = slot.load())
        {
            context->processBlock (scratch, n);
            for (int ch = 0; ch < 2; ++ch)
                mix.addFrom (ch, 0, scratch, ch, 0, n);
        }

    for (int ch = 0; ch < numOutputs; ++ch)
    {
        if (outputs[ch] == nullptr)
            continue;
        // Clears the whole block first, so samples past n and channels after the second are silent
        // instead of holding old data.
        juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        if (n <= 0)
            continue;
        // A single output gets half of each side, so 0.8 on both gives 0.4 + 0.4 = 0.8 rather than
        // 1.6.
        if (numOutputs == 1)
        {
            juce::FloatVectorOperations::copyWithMultiply (outputs[ch], mix.getReadPointer (0), 0.5f, n);
            juce::FloatVectorOperations::addWithMultiply (outputs[ch], mix.getReadPointer (1), 0.5f, n);
        }
        else if (ch < 2)
        {
            juce::FloatVectorOperations::copy (outputs[ch], mix.getReadPointer (ch), n);
        }
    }
    // Comes last, because waitForCallbacks takes zero to mean that no context or MIDI input is in
    // use.
    callbacksRunning.fetch_sub (1);
}

// Does nothing with an open device or a running clock. The channel mask 3 is binary 11, which
// turns on the first two outputs. start() calls audioDeviceAboutToStart, so contexts are prepared
// for the clock's rate before its first block.
void DeviceManager::startInternalClockIfNeeded()
{
    if (isDeviceOpen() || internalClock != nullptr)
        return;
    DummyAudioIODevice::Config config;   // 44100 Hz, 512-sample blocks, real-time pace
    config.numInputs = 0;
    internalClock = std::make_unique<DummyAudioIODevice> (config);
    internalClock->open ({}, 3, config.sampleRate, config.blockSize);
    internalClock->start (this);
}

void DeviceManager::stopInternalClock()
{
    if (internalClock != nullptr)
    {
        internalClock->stop();
        internalClock.reset();
    }
}
} // namespace audio_engine
