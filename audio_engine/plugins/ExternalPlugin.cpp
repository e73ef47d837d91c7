// External plug-in hosting: the "vst" plug-in type, the plug-in manager's VST3 format, known-plug-in
// list and dead-man's-pedal file, and the plug-in cache's creation from a description. This is the
// one place of the engine that includes JUCE's plug-in hosting.
#include "ExternalPlugin.h"

#include "MidiMessageArray.h"
#include "PluginCache.h"
#include "PluginManager.h"
#include "../core/Identifiers.h"
#include "../model/Edit.h"
#include "../core/Engine.h"
#include "base/BoundedXml.h"
#include "platform/SafeFileWrite.h"

namespace audio_engine
{
namespace
{
// Values for creating the instance only: initialise passes the real sample rate and block size
// before playback.
constexpr double creationSampleRate = 44100.0;
constexpr int creationBlockSize = 512;
constexpr int stereo = 2;
const char* const descriptionXmlTag = "PLUGIN";

// Automation finds its curve by this ID, so an ID the plug-in declares comes first. The index is
// the last resort, as it shifts when the plug-in adds or reorders parameters.
juce::String parameterIdOf (juce::AudioProcessorParameter& parameter, int index)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;
    return juce::String (index);
}

// JUCE's VST3 host reads a state kept in JUCE's XML form (magic, length, UTF-8 text) with its own XML
// parser before the plug-in sees it: why such a state must not reach it, else empty.
juce::String whyXmlStateIsRefused (const juce::MemoryBlock& chunk)
{
    constexpr juce::uint32 juceXmlStateMagic = 0x21324356;
    if (chunk.getSize() <= 8 || juce::ByteOrder::littleEndianInt (chunk.getData()) != juceXmlStateMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (chunk.getData(), 4));
    // The length is read as signed, as JUCE does, so 0xFFFFFFFF becomes -1. JUCE parses no XML for
    // such a length, so there is nothing to refuse.
    if (length <= 0)
        return {};

    juce::String reason;
    // Only the reason is of use here and the parsed document is dropped. The stated length is
    // capped by the bytes present: a chunk of 108 bytes that claims 500 is read as 100.
    tolvan::parseBoundedXml (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8,
                                                     (int) juce::jmin<size_t> (chunk.getSize() - 8, (size_t) length)),
                             reason);
    return reason;
}
} // namespace

//==============================================================================
// The plug-in manager's external hosting.
struct PluginManager::ExternalHosting
{
    juce::File storageFolder;
    juce::VST3PluginFormat vst3Format;
    juce::KnownPluginList knownPlugins;
};

PluginManager::ExternalHosting& PluginManager::getExternalHosting()
{
    // Made on first use, so every accessor works even before initialiseExternalHosting, with an
    // empty list and no storage folder.
    if (externalHosting == nullptr)
        externalHosting = std::make_shared<ExternalHosting>();
    return *externalHosting;
}

void PluginManager::initialiseExternalHosting (const juce::File& storageFolder)
{
    auto& hosting = getExternalHosting();
    // Must be set before getKnownPluginListFile is called below, which builds its path from it.
    hosting.storageFolder = storageFolder;

    // The check lets this method run again, for example with another folder, without registering
    // the type twice.
    if (! isTypeRegistered (ExternalPlugin::xmlTypeName))
        registerBuiltInType (ExternalPlugin::xmlTypeName, [] (const PluginCreationInfo& info) { return Plugin::Ptr (new ExternalPlugin (info)); });

    if (const auto file = getKnownPluginListFile(); file.existsAsFile())
    {
        juce::String reason;
        // A list that cannot be read is only logged. The known plug-ins stay as they were and
        // start-up goes on.
        if (auto xml = tolvan::readBoundedXmlFile (file, reason))
            hosting.knownPlugins.recreateFromXml (*xml);
        else
            log.warning ("Plugins", "The list of known plug-ins was not read: " + reason);
    }
}

juce::KnownPluginList& PluginManager::getKnownPluginList()  { return getExternalHosting().knownPlugins; }
juce::VST3PluginFormat& PluginManager::getVST3Format()      { return getExternalHosting().vst3Format; }

juce::File PluginManager::getKnownPluginListFile()
{
    const auto folder = getExternalHosting().storageFolder;
    // Without a folder the result is an empty File, which saveKnownPluginList tests for and for
    // which existsAsFile is false.
    return folder == juce::File() ? juce::File() : folder.getChildFile ("KnownPlugins.xml");
}

juce::File PluginManager::getDeadMansPedalFile()
{
    const auto folder = getExternalHosting().storageFolder;
    return folder == juce::File() ? juce::File() : folder.getChildFile ("PluginScanDeadMansPedal.txt");
}

bool PluginManager::saveKnownPluginList()
{
    const auto file = getKnownPluginListFile();
    if (file == juce::File())
        return false;
    file.getParentDirectory().createDirectory();
    auto xml = getKnownPluginList().createXml();
    return xml != nullptr && tolvan::writeXmlSafely (file, *xml).wasOk();
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createExternalInstance (const juce::PluginDescription& description,
                                                                                   double sampleRate, int blockSize, juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (description.pluginFormatName != getVST3Format().getName())
    {
        error = "Unsupported plug-in format: " + description.pluginFormatName;
        return {};
    }
    return getVST3Format().createInstanceFromDescription (description, sampleRate, blockSize, error);
}

//==============================================================================
Plugin::Ptr PluginCache::createNewPlugin (const juce::String& type, const juce::PluginDescription& description)
{
    if (type != ExternalPlugin::xmlTypeName)
        return createNewPlugin (type);

    // The type is registered by initialiseExternalHosting, so until that has run no external
    // plug-in can be made.
    if (! edit.engine.getPluginManager().isTypeRegistered (type))
        return {};

    auto pluginState = newPluginState (type);
    // The description has to be in the state before createFromState, because the constructor reads
    // it from there to find out what to load.
    pluginState.appendChild (ExternalPlugin::createDescriptionState (description), nullptr);

    auto plugin = createFromState (type, pluginState);
    // A new plug-in that cannot be loaded is no plug-in: there is no state of the user's to keep.
    if (auto* external = dynamic_cast<ExternalPlugin*> (plugin.get()); external != nullptr && ! external->isFullyInitialised())
        return {};
    return plugin;
}

//==============================================================================
ExternalPlugin::ExternalPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    // Without a description child the tree is invalid and createXml returns null, which ends in
    // the load error below.
    auto xml = state.getChildWithName (descriptionElement).createXml();
    // Undoes the renaming of createDescriptionState: loadFromXml accepts only an element with
    // JUCE's own tag.
    if (xml != nullptr)
        xml->setTagName (descriptionXmlTag);
    if (xml == nullptr || ! description.loadFromXml (*xml))
    {
        loadError = "The plug-in has no description";
        // The object lives on without an instance and keeps its state, so a project with a missing
        // plug-in loses no settings. The methods that use the instance therefore check for null
        // first.
        return;
    }

    instance = edit.engine.getPluginManager().createExternalInstance (description, creationSampleRate, creationBlockSize, loadError);
    if (instance == nullptr)
    {
        edit.engine.getLog().warning ("Plugins", "Could not load plug-in '" + description.name + "': " + loadError);
        return;
    }

    // The listener comes last, so layout changes made during set-up do not arrive as
    // announcements. The parameter links must exist before a stored state is restored, as
    // restoreChunk refreshes them.
    configureBuses();
    createParameters();
    instance->addListener (this);
}

ExternalPlugin::~ExternalPlugin()
{
    cancelPendingUpdate();
    if (instance != nullptr)
        instance->removeListener (this);
    // The window owns the instance's editor, which must go before the instance.
    if (windowState != nullptr)
        windowState->pluginWindow.reset();
    instance.reset();
}

juce::ValueTree ExternalPlugin::createDescriptionState (const juce::PluginDescription& pluginDescription)
{
    // JUCE names the element "PLUGIN", which inside our "PLUGIN" would read as a nested plug-in.
    juce::ValueTree descriptionState (descriptionElement);
    // Only the properties and children are copied, so the new tree keeps its own type name.
    if (auto xml = pluginDescription.createXml())
        descriptionState.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    return descriptionState;
}

juce::String ExternalPlugin::getName() const
{
    return description.name.isNotEmpty() ? description.name : juce::String ("Missing plug-in");
}

bool ExternalPlugin::isSynth()
{
    return description.isInstrument;
}

// Stereo in and out (instruments: no input), else the plug-in's own layout, of which channels 1 and 2
// are used.
void ExternalPlugin::configureBuses()
{
    juce::AudioProcessor::BusesLayout layout;
    if (! description.isInstrument)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // If the plug-in refuses, its layout stays as it was, and initialise sizes the scratch buffer
    // from the channel counts it really has.
    instance->setBusesLayout (layout);
}

void ExternalPlugin::createParameters()
{
    const auto& hostedParameters = instance->getParameters();
    for (int i = 0; i < hostedParameters.size(); ++i)
    {
        auto* hosted = hostedParameters[i];
        // Hosted parameters run from 0 to 1 in JUCE, so with the same range here values pass both
        // ways without conversion.
        auto* parameter = addParam (parameterIdOf (*hosted, i), hosted->getName (64), { 0.0f, 1.0f });
        // The same value goes into the parameter and into the link's lastSent, so the first block
        // sends only what has changed since.
        const auto value = hosted->getValue();
        parameter->setParameter (value, juce::dontSendNotification);
        parameterLinks.push_back ({ parameter, hosted, value });
    }
}

void ExternalPlugin::restorePluginStateFromValueTree (const juce::ValueTree& restored)
{
    Plugin::restorePluginStateFromValueTree (restored);
    restoreChunk (restored[stateProperty]);
}

void ExternalPlugin::restoreChunk (const juce::var& base64)
{
    // With no stored chunk the plug-in keeps its own initial settings.
    if (instance == nullptr || base64.toString().isEmpty())
        return;

    juce::MemoryBlock chunk;
    if (! chunk.fromBase64Encoding (base64.toString()))
        return;
    if (const auto reason = whyXmlStateIsRefused (chunk); reason.isNotEmpty())
    {
        edit.engine.getLog().warning ("Plugins", "The stored state of '" + description.name + "' was not applied: " + reason);
        return;
    }

    instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The plug-in's values now count, so they are read back into both sides of each link. Say a
    // parameter was at 0.2 and the state sets 0.7: without this it would still show 0.2, and
    // setting it to 0.2 would match lastSent and never reach the plug-in.
    for (auto& link : parameterLinks)
    {
        link.lastSent = link.hosted->getValue();
        link.parameter->setParameter (link.lastSent, juce::dontSendNotification);
    }
}

void ExternalPlugin::flushPluginStateToValueTree()
{
    Plugin::flushPluginStateToValueTree();

    // Without an instance the stored chunk is the only copy of the user's settings: leave it alone.
    if (instance == nullptr)
        return;

    juce::MemoryBlock chunk;
    instance->getStateInformation (chunk);
    // Written without undo, so saving adds no step to the user's undo history.
    state.setProperty (stateProperty, chunk.toBase64Encoding(), nullptr);
}

void ExternalPlugin::initialise (const PluginInitialisationInfo& info)
{
    if (instance == nullptr)
        return;

    // This is also the largest block that applyToBuffer accepts.
    preparedBlockSize = info.blockSizeSamples;
    // processBlock uses one buffer for input and output, so it needs the larger of the two counts:
    // 1 in and 6 out make 6. It is at least 2, as applyToBuffer copies up to two channels.
    const auto channels = juce::jmax (stereo, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    scratch.setSize (channels, preparedBlockSize);
    // Room is reserved here so that adding ordinary MIDI events on the audio thread need not
    // allocate.
    midiScratch.ensureSize (MidiMessageArray::defaultCapacity * 16);
    // Sets the rate that getSampleRate returns, which applyToBuffer uses to place MIDI events.
    instance->setRateAndBufferSizeDetails (info.sampleRate, preparedBlockSize);
    instance->prepareToPlay (info.sampleRate, preparedBlockSize);
    // Read after prepareToPlay because a plug-in's latency can depend on the sample rate and block
    // size.
    latencySamples = juce::jmax (0, instance->getLatencySamples());
}

// Any thread: the instance may announce changes from its audio thread.
void ExternalPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (! details.latencyChanged)
        return;
    // A call from another thread is handed over through the async update, so latencySamples and
    // latencyChanged are handled on the message thread in both cases.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        takeReportedLatency();
    else
        triggerAsyncUpdate();
}

void ExternalPlugin::handleAsyncUpdate()
{
    takeReportedLatency();
}

void ExternalPlugin::takeReportedLatency()
{
    if (instance == nullptr)
        return;
    const auto reported = juce::jmax (0, instance->getLatencySamples());
    // Plug-ins may announce the same latency repeatedly. Going from 256 to 256 stops here, and
    // only a different number leads to latencyChanged.
    if (reported == latencySamples)
        return;
    latencySamples = reported;
    latencyChanged();
}

void ExternalPlugin::deinitialise()
{
    if (instance != nullptr)
        instance->releaseResources();
}

void ExternalPlugin::pushParameterChanges() noexcept
{
    for (auto& link : parameterLinks)
    {
        const auto value = link.parameter->getCurrentValue();
        // An exact comparison is right here, as lastSent is a copy of the very float that was
        // sent. It also spares the plug-in a setValue for each parameter in each block.
        if (value != link.lastSent)
        {
            link.hosted->setValue (value);
            link.lastSent = value;
        }
    }
}

void ExternalPlugin::applyToBuffer (const PluginRenderContext& context)
{
    // A block longer than the prepared size would run past the end of scratch. In all these cases
    // the destination stays as it is.
    if (instance == nullptr || context.destBuffer == nullptr || context.bufferNumSamples <= 0
        || context.bufferNumSamples > preparedBlockSize)
        return;

    // Done before processing, so the plug-in runs this block with the latest values. Automation
    // thus reaches it in steps of one block.
    pushParameterChanges();

    const auto numSamples = context.bufferNumSamples;
    const auto sampleRate = instance->getSampleRate();
    auto& dest = *context.destBuffer;
    const auto channelsUsed = juce::jmin (stereo, dest.getNumChannels());

    // Clears what the last block left, so an instrument starts from silence and channels beyond
    // the first two carry no old audio.
    scratch.clear();
    if (! description.isInstrument)
        for (int channel = 0; channel < channelsUsed; ++channel)
            scratch.copyFrom (channel, 0, dest, channel, context.bufferStartSample, numSamples);

    midiScratch.clear();
    // Times are seconds from the start of the block and become sample offsets. At 48000 Hz, 0.005
    // s is sample 240; in a block of 256, 0.006 s would be 288 and is held at 255, so a late event
    // is still played and not lost.
    if (context.bufferForMidiMessages != nullptr)
        for (const auto& m : *context.bufferForMidiMessages)
            midiScratch.addEvent (m.message, juce::jlimit (0, numSamples - 1, (int) (m.timeSeconds * sampleRate)));

    // A view of scratch's memory, not a copy. It is cut to numSamples because scratch is as long
    // as the largest block, and the plug-in must process only this one.
    juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), numSamples);
    instance->processBlock (block, midiScratch);

    // The output replaces what was in the destination and is not added to it, for instruments too.
    // Destination channels after the second are left untouched.
    for (int channel = 0; channel < channelsUsed; ++channel)
        dest.copyFrom (channel, context.bufferStartSample, block, juce::jmin (channel, block.getNumChannels() - 1), 0, numSamples);
}
} // namespace audio_engine
