/*
 * Hosts real VST3 plug-ins in a DawEngine and checks scanning, insertion, audio and MIDI
 * processing, saved state and latency compensation. The fixture installs two test bundles but
 * scans nothing; scanned() runs a scan when a test first needs a description, which insertion
 * requires. Plug-ins are then driven directly by processOnes(), by an offline render, or through
 * the Dummy device. Tests that reopen a project keep item IDs, since plug-in and track pointers do
 * not outlive the edit they came from.
 */
#include "tests/engine/DawEngineInputsTestSupport.h"

#include "audio_engine/plugins/ExternalPlugin.h"

using namespace tolvan::test;
using namespace audio_engine;

namespace
{
// These have to equal the names the plug-ins report, because known() compares them exactly.
const juce::String gainName { "Tolvan Test Gain" }, sineName { "Tolvan Test Sine" };

// The test plug-ins are copied into the test's own ~/.vst3 (HOME points into the test folder).
class DawEngineVst3Test : public DawEngineInputsTest
{
protected:
    // Installs the bundles without scanning, so a test can still add a broken bundle, fill the
    // pedal file or delete the folder before its first scan.
    DawEngineVst3Test()
    {
        daw->newProject (true);
        copyBundle (TOLVAN_TEST_GAIN_VST3);
        copyBundle (TOLVAN_TEST_SINE_VST3);
    }

    juce::File vst3Folder() const { return home().getChildFile (".vst3"); }

    // Fatal assertions need a function returning void and cannot stand in a constructor, hence
    // this helper. A failure leaves just this function.
    void copyBundle (const char* builtPath)
    {
        const auto bundle = juce::File (builtPath);
        ASSERT_TRUE (bundle.isDirectory()) << builtPath;
        ASSERT_TRUE (bundle.copyDirectoryTo (vst3Folder().getChildFile (bundle.getFileName())));
    }

    // A bundle whose binary is no shared library at all.
    juce::File makeBrokenBundle()
    {
        // Follows the Linux VST3 bundle layout, with the binary named after the bundle, so that
        // the scan takes it for a plug-in and tries to load it.
        const auto bundle = vst3Folder().getChildFile ("Broken.vst3");
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux/Broken.so");
        binary.getParentDirectory().createDirectory();
        binary.replaceWithText ("this is not a shared library");
        return bundle;
    }

    // Returns the first type with exactly this name, or nullopt. The description is returned by
    // value, so it stays valid when the list changes.
    std::optional<juce::PluginDescription> known (const juce::String& name)
    {
        for (const auto& description : daw->getKnownPluginList().getTypes())
            if (description.name == name)
                return description;
        return std::nullopt;
    }

    // Scans just when the name is not yet known, so repeated calls do not rescan. If the plug-in
    // is still missing, the test is marked as failed and an empty description is returned.
    juce::PluginDescription scanned (const juce::String& name)
    {
        if (! known (name))
            daw->scanVst3Plugins();
        auto description = known (name);
        EXPECT_TRUE (description.has_value()) << name;
        return description.value_or (juce::PluginDescription());
    }

    // Finds a parameter by its displayed name and returns null when there is none.
    static AutomatableParameter* parameterNamed (Plugin& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getAutomatableParameters())
            if (parameter->getParameterName() == name)
                return parameter;
        return nullptr;
    }

    // Runs one stereo block of ones through the plug-in and returns the highest absolute sample.
    // For a gain, that peak is the gain itself: 1.0 in at 0.5 gives 0.5. numSamples must not
    // exceed the 512 used for initialisation. The plug-in is not reset between calls, so a held
    // note carries on.
    static float processOnes (Plugin& plugin, MidiMessageArray* midi = nullptr, int numSamples = 256)
    {
        plugin.initialiseIfNeeded ({ 0.0, 44100.0, 512, nullptr });
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, numSamples);
        // The time range matches the block length, about 5.8 ms for 256 samples, and starts at 0
        // in each call.
        PluginRenderContext context { &buffer, 0, numSamples, midi, { 0.0, numSamples / 44100.0 }, true, false, false, nullptr };
        plugin.applyToBufferIfEnabled (context);
        return buffer.getMagnitude (0, numSamples);
    }

    juce::File document = temp.file ("Song/Song.tolvan");
};
} // namespace

TEST_F (DawEngineVst3Test, ScanFindsTheTestPluginsAndReportsABrokenBundleWithoutCrashing)
{
    // Created before the scan, so that one pass meets the broken bundle along with the two good
    // ones.
    const auto broken = makeBrokenBundle();
    daw->scanVst3Plugins();

    const auto gain = known (gainName);
    const auto sine = known (sineName);
    ASSERT_TRUE (gain.has_value());
    ASSERT_TRUE (sine.has_value());
    EXPECT_FALSE (gain->isInstrument);
    EXPECT_TRUE (sine->isInstrument);
    EXPECT_EQ (gain->pluginFormatName, "VST3");
    // The broken bundle is not counted. Its own message comes earlier in the log, so it is
    // searched for and not read as the last line.
    EXPECT_EQ (lastLogLine(), "Scan complete: 2 plugin(s).");
    EXPECT_TRUE (logContains ("Skipped a VST3 that could not be loaded: " + broken.getFullPathName()));

    // The list is kept in the storage folder and read by the next start.
    EXPECT_TRUE (daw->engine->getPluginManager().getKnownPluginListFile().existsAsFile());
    // The old engine is destroyed before the new one is built, so the two never run together. No
    // scan follows, so the gain can be known just from the stored list.
    daw.reset();
    daw = std::make_unique<DawEngine>();
    EXPECT_TRUE (known (gainName).has_value());
}

TEST_F (DawEngineVst3Test, AFileThatCrashedTheLastScanIsSkipped)
{
    // What a crash inside the gain plug-in's scan leaves behind: its path in the dead-man's pedal.
    const auto pedal = daw->engine->getPluginManager().getDeadMansPedalFile();
    // An empty File would mean there is no pedal file to write, so the test stops here.
    ASSERT_NE (pedal, juce::File());
    pedal.getParentDirectory().createDirectory();
    // The path has to be that of the installed copy, which is what the scan comes across; the
    // build path supplies just the file name.
    pedal.replaceWithText (vst3Folder().getChildFile (juce::File (TOLVAN_TEST_GAIN_VST3).getFileName()).getFullPathName());

    daw->scanVst3Plugins();
    // The listed plug-in is left out while the other is still scanned, giving a total of one.
    EXPECT_FALSE (known (gainName).has_value());
    EXPECT_TRUE (known (sineName).has_value());
    EXPECT_EQ (lastLogLine(), "Scan complete: 1 plugin(s).");
}

TEST_F (DawEngineVst3Test, ScanOfMissingFoldersReportsTheTypesAlreadyKnown)
{
    // The folder goes before the first scan, so no types are known and the count is zero.
    vst3Folder().deleteRecursively();
    daw->scanVst3Plugins();
    EXPECT_EQ (lastLogLine(), "Scan complete: 0 plugin(s).");
}

TEST_F (DawEngineVst3Test, InsertedEffectExposesItsParametersAndProcessesAudio)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    // Index 2 puts the effect after the mix bus and ahead of the fader.
    auto* plugin = daw->insertVst3Plugin (&track->getPluginList(), scanned (gainName), 2);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (lastLogLine(), "Inserted VST3 plugin: " + gainName);
    EXPECT_EQ (track->getPluginList().indexOf (plugin), 2);
    EXPECT_EQ (plugin->getPluginType(), "vst");
    EXPECT_EQ (plugin->getName(), gainName);

    auto* gain = parameterNamed (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    // The lookup by name and the lookup by ID must lead to the same parameter object.
    EXPECT_EQ (plugin->getAutomatableParameterByID (gain->paramID), gain);
    EXPECT_EQ (gain->getValueRange().start, 0.0f);
    EXPECT_EQ (gain->getValueRange().end, 1.0f);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 0.5f);
    // The input is all ones, so the output peak equals the default gain of 0.5.
    EXPECT_NEAR (processOnes (*plugin), 0.5f, 1e-6);

    // The range is 0 to 1, so 0.2 is both the parameter value and the gain expected in the audio.
    gain->setParameter (0.2f, juce::sendNotification);
    EXPECT_NEAR (processOnes (*plugin), 0.2f, 1e-6) << "parameter changes reach the hosted plug-in";
}

TEST_F (DawEngineVst3Test, PluginStateSurvivesSaveAndReopen)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    auto* plugin = dynamic_cast<ExternalPlugin*> (daw->insertVst3Plugin (&track->getPluginList(), scanned (gainName), -1));
    ASSERT_NE (plugin, nullptr);
    // The ID is saved with the project and finds the plug-in again after reopening, when this
    // pointer is no longer valid.
    const auto pluginId = plugin->itemID;
    // The value is set on the hosted instance, not on the engine's parameter, so the save has to
    // pick it up from the plug-in itself.
    plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (daw->saveProjectAs (document));

    // A new project replaces the edit first, so the value checked below has to come from the file.
    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (document));
    auto* reopened = dynamic_cast<ExternalPlugin*> (daw->edit->findPluginForID (pluginId));
    ASSERT_NE (reopened, nullptr);
    ASSERT_TRUE (reopened->isFullyInitialised());
    // Three views must agree on 0.25: the hosted parameter, the engine's parameter and the
    // processed audio.
    EXPECT_NEAR (reopened->getAudioPluginInstance()->getParameters()[0]->getValue(), 0.25f, 1e-6);
    EXPECT_NEAR (parameterNamed (*reopened, "Gain")->getCurrentValue(), 0.25f, 1e-6);
    EXPECT_NEAR (processOnes (*reopened), 0.25f, 1e-6);
}

// JUCE's VST3 host parses a state kept in JUCE's XML form with its own parser: a project whose plug-in
// state nests forty thousand elements overflowed its stack on open. The state is not applied; the
// plug-in loads with its defaults and the log says why.
TEST_F (DawEngineVst3Test, ADeeplyNestedXmlPluginStateIsNotApplied)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    auto* plugin = dynamic_cast<ExternalPlugin*> (daw->insertVst3Plugin (&track->getPluginList(), scanned (gainName), -1));
    ASSERT_NE (plugin, nullptr);
    const auto pluginId = plugin->itemID;
    // A valid project is saved first; afterwards just the plug-in's state attribute in the file is
    // replaced.
    ASSERT_TRUE (daw->saveProjectAs (document));

    // 40000 opening tags of 3 bytes and 40000 closing tags of 4 bytes make 280000 bytes of
    // well-formed but very deep XML.
    const auto nested = juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000);
    juce::MemoryOutputStream chunk;
    chunk.writeInt (0x21324356); // JUCE's XML state form: magic, length, UTF-8 text with its terminator
    // The length includes the terminator, 280001 here. Streaming a String writes no terminator, so
    // the zero byte is added separately.
    chunk.writeInt ((int) nested.getNumBytesAsUTF8() + 1);
    chunk << nested;
    chunk.writeByte (0);
    auto xml = juce::parseXML (document);
    ASSERT_NE (xml, nullptr);
    int replaced = 0;
    // A std::function captured by reference lets the lambda call itself. The nested text ends up
    // encoded inside one attribute, so the project document stays shallow.
    std::function<void (juce::XmlElement&)> replaceStates = [&] (juce::XmlElement& element)
    {
        if (element.hasAttribute (ExternalPlugin::stateProperty.toString()))
        {
            element.setAttribute (ExternalPlugin::stateProperty, chunk.getMemoryBlock().toBase64Encoding());
            ++replaced;
        }
        for (auto* child : element.getChildIterator())
            replaceStates (*child);
    };
    replaceStates (*xml);
    // Exactly one state must have been replaced. With zero, the project would reopen unchanged and
    // the nested state would not be tested.
    ASSERT_EQ (replaced, 1);
    ASSERT_TRUE (xml->writeTo (document));

    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (document));
    auto* reopened = dynamic_cast<ExternalPlugin*> (daw->edit->findPluginForID (pluginId));
    ASSERT_NE (reopened, nullptr);
    // Refusing the state must not stop the plug-in from loading.
    EXPECT_TRUE (reopened->isFullyInitialised());
    EXPECT_TRUE (logContains ("The stored state of '" + gainName + "' was not applied: The XML is nested deeper than 256 levels."));
}

TEST_F (DawEngineVst3Test, InstrumentLoadsIntoTheSlotPlaysNotesAndSurvivesReopen)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    ASSERT_NE (track, nullptr);
    const auto trackId = track->itemID;
    // The size before loading shows later whether the instrument replaced the old one or was added
    // beside it.
    const auto size = track->getPluginList().size();

    auto* instrument = daw->loadVst3Instrument (*track, scanned (sineName));
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (lastLogLine(), "Loaded VST3 '" + sineName + "' in Instrument slot on Keys");
    EXPECT_EQ (track->getPluginList().indexOf (instrument), 2);
    EXPECT_EQ (daw->getInstrumentPlugin (*track), instrument);
    // Guards the size check: without the stock synth there would be nothing to replace, and the
    // list would grow by one.
    ASSERT_TRUE (daw->engine->getPluginManager().isTypeRegistered ("4osc"));
    EXPECT_EQ (track->getPluginList().size(), size) << "the stock synth it replaced is gone";

    MidiMessageArray midi;
    midi.reserve (16);
    // Note 69 is 440 Hz in standard tuning, about 100 samples per period at 44100 Hz. The
    // 512-sample block thus covers about five periods and reaches the sine's peak.
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 69, 1.0f), 0.0);
    EXPECT_NEAR (processOnes (*instrument, &midi, 512), 0.25f, 0.01f) << "a sine at the level 0.25";
    EXPECT_EQ (processOnes (*instrument, nullptr, 64) > 0.0f, true) << "the note keeps sounding";

    const auto instrumentId = instrument->itemID;
    ASSERT_TRUE (daw->saveProjectAs (document));
    daw->newProject (true);
    ASSERT_TRUE (daw->openProject (document));
    auto* reopenedTrack = dynamic_cast<AudioTrack*> (daw->edit->findTrackForID (trackId));
    ASSERT_NE (reopenedTrack, nullptr);
    // Found through the instrument slot and not by ID, so the slot assignment itself has to
    // survive the reopen.
    auto* reopened = daw->getInstrumentPlugin (*reopenedTrack);
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->itemID, instrumentId);
    EXPECT_TRUE (dynamic_cast<ExternalPlugin*> (reopened)->isFullyInitialised());
    EXPECT_TRUE (daw->isMidiTrack (reopenedTrack));
}

TEST_F (DawEngineVst3Test, AMissingPluginKeepsItsStatePassesAudioAndHasNoParameters)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    auto* plugin = daw->insertVst3Plugin (&track->getPluginList(), scanned (gainName), -1);
    ASSERT_NE (plugin, nullptr);
    const auto pluginId = plugin->itemID;
    // 0.75 differs from the default of 0.5, so the saved state is not just the plug-in's initial
    // one.
    dynamic_cast<ExternalPlugin*> (plugin)->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.75f);
    ASSERT_TRUE (daw->saveProjectAs (document));
    // A ValueTree is a shared reference, so a deep copy is needed for a snapshot that later
    // changes cannot reach. It is taken after the save to match what the file holds.
    const auto savedState = daw->edit->findPluginForID (pluginId)->state.createCopy();

    daw->newProject (true);
    // The bundle is deleted after the edit that used it is gone and before the project is opened
    // again.
    vst3Folder().getChildFile (juce::File (TOLVAN_TEST_GAIN_VST3).getFileName()).deleteRecursively();
    ASSERT_TRUE (daw->openProject (document));

    auto* missing = dynamic_cast<ExternalPlugin*> (daw->edit->findPluginForID (pluginId));
    ASSERT_NE (missing, nullptr);
    EXPECT_FALSE (missing->isFullyInitialised());
    EXPECT_TRUE (missing->getAutomatableParameters().isEmpty());
    // A peak of exactly 1.0 means the ones came through unchanged.
    EXPECT_FLOAT_EQ (processOnes (*missing), 1.0f) << "audio passes through";

    // Saving without the plug-in must not replace its stored state or description, or the settings
    // would be lost once it is installed again.
    ASSERT_TRUE (daw->saveProject());
    auto* again = daw->edit->findPluginForID (pluginId);
    EXPECT_EQ (again->state[ExternalPlugin::stateProperty], savedState[ExternalPlugin::stateProperty]);
    EXPECT_TRUE (again->state.getChildWithName (ExternalPlugin::descriptionElement).isEquivalentTo (savedState.getChildWithName (ExternalPlugin::descriptionElement)));
}

TEST_F (DawEngineVst3Test, ADescriptionThatCannotBeLoadedInsertsNothing)
{
    auto* track = daw->addTrack ("FX", nullptr, DawEngine::audio);
    // scanned() returns a copy, so renaming it and pointing it to a missing file leaves the known
    // list untouched.
    auto description = scanned (gainName);
    description.name = "Ghost";
    description.fileOrIdentifier = temp.file ("nowhere/Ghost.vst3").getFullPathName();
    const auto size = track->getPluginList().size();
    EXPECT_EQ (daw->insertVst3Plugin (&track->getPluginList(), description, -1), nullptr);
    EXPECT_EQ (lastLogLine(), "Failed to instantiate VST3: Ghost");
    // A failed load leaves no placeholder in the chain.
    EXPECT_EQ (track->getPluginList().size(), size);
}

// The gain plug-in given its latency option is a pure delay of that many samples which it reports. The
// same clip on two tracks, one through it, panned apart: the clip's right channel is its negated left,
// so the render's left plus right is silence exactly when the plan lines the tracks up. A change of
// the latency announced from the plug-in's processing is taken on the message thread and re-plans.
TEST_F (DawEngineVst3Test, AReportedLatencyIsCompensatedAndItsChangeIsTakenOnTheMessageThread)
{
    constexpr double rate = 48000.0;
    constexpr int latency = 1000, maxLatency = 48000;
    const auto clipFile = temp.file ("tone.wav");
    {
        juce::AudioBuffer<float> tone (2, (int) rate);
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const auto v = 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / rate);
            tone.setSample (0, i, v);
            tone.setSample (1, i, -v);
        }
        juce::WavAudioFormat wav;
        // The writer lives in this inner block, so the file is finished and closed before the
        // clips use it. 32-bit samples keep rounding well below the 1e-6 limit used later.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (clipFile), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    auto* delayed = daw->addTrack ("Delayed", nullptr, DawEngine::audio);
    auto* dry = daw->addTrack ("Dry", nullptr, DawEngine::audio);
    for (auto* track : { delayed, dry })
    {
        insertWaveClip (*track, "tone", clipFile, { { 0.0, 1.0 }, 0.0 });
        // Hard left for the delayed track and hard right for the dry one, so each output channel
        // carries one track. Left uncompensated, 1000 samples are 6.875 cycles of 330 Hz, and the
        // sum would peak near 0.31 instead of cancelling.
        daw->getFaderPlugin (track)->setPan (track == delayed ? -1.0f : 1.0f);
    }
    auto* plugin = dynamic_cast<ExternalPlugin*> (daw->insertVst3Plugin (&delayed->getPluginList(), scanned (gainName), 2));
    ASSERT_NE (plugin, nullptr);
    const auto& hosted = plugin->getAudioPluginInstance()->getParameters();
    ASSERT_GE (hosted.size(), 2);   // (and the bypass JUCE adds)
    // At the default gain of 0.5 the left channel would peak at 0.2 against 0.4 on the right, and
    // the sum could not cancel.
    hosted[0]->setValueNotifyingHost (1.0f);                            // unity gain
    // Parameters are normalised, so 1000 samples of a possible 48000 are passed as about 0.0208.
    hosted[1]->setValueNotifyingHost ((float) latency / maxLatency);   // the latency option

    audio_engine::Renderer::Parameters params (*daw->edit);
    params.destFile = temp.file ("render.wav");
    juce::WavAudioFormat wav;
    params.audioFormat = &wav;
    params.bitDepth = 32;
    params.sampleRateForAudio = rate;
    params.time = { 0.0, 0.5 };
    // Sets one bit per track, so both tracks take part in the render.
    params.tracksToDo.setRange (0, daw->edit->getAllTracks().size(), true);
    juce::String error;
    const auto file = audio_engine::Renderer::renderToFile ("latency", params, &error);
    ASSERT_NE (file, juce::File()) << error;
    // release() hands the stream to the reader, which then owns it; `true` has it deleted if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> out (2, (int) reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    // 0.5 seconds at 48 kHz are 24000 samples. A longer file would mean that the delay was left in
    // at the start.
    ASSERT_EQ (out.getNumSamples(), (int) (0.5 * rate)) << "no leading latency in the file";
    float sum = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
        sum = juce::jmax (sum, std::abs (out.getSample (0, i) + out.getSample (1, i)));
    EXPECT_LT (sum, 1.0e-6f);
    // Two silent or equally late channels would also sum to zero, so one sample is checked by
    // value: 100 samples are 0.6875 of a cycle, giving about -0.370.
    EXPECT_NEAR (out.getSample (0, 100), 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * 100 / rate), 1.0e-5)
        << "the file starts at the range start";

    // Live on the Dummy device: the instance announces its new latency while processing, the change is
    // taken on the message thread and the plan that follows lines the tracks up again.
    auto config = manualConfig();
    config.sampleRate = rate;
    // Room for four seconds of output, 192000 samples, to hold the wait as well as the measured
    // part.
    config.outputCaptureSamples = (int) (4 * rate);
    auto& device = reopenDummy (config);
    auto& transport = daw->edit->getTransport();
    // The context has to be allocated before it is fetched on the next line.
    transport.ensureContextAllocated();
    auto* context = transport.getCurrentPlaybackContext();
    EXPECT_EQ (plugin->getLatencySamples(), 0) << "the live instance has not processed yet";
    transport.play (false);
    // Plays block by block until both the plug-in and the plan report 1000 samples. The plan is
    // rebuilt after the plug-in's change, so it can lag behind, and it may be null at first.
    ASSERT_TRUE (runUntil ([&] {
        device.processBlocks (1);
        return plugin->getLatencySamples() == latency && context->getCurrentPlanForTesting() != nullptr
            && context->getCurrentPlanForTesting()->getLatencySamples() == latency;
    }));
    device.processBlocks ((int) (0.1 * rate) / config.blockSize);   // the new delays fill and fade in
    // Measuring starts here, after about 4800 settling samples, so the switch to the new plan
    // stays out of the result.
    const auto from = device.getNumCapturedSamples();
    device.processBlocks ((int) (0.2 * rate) / config.blockSize);
    const auto& captured = device.getCapturedOutput();
    // `level` is tracked beside the sum because silence would also give a sum of zero.
    float liveSum = 0.0f, level = 0.0f;
    for (int i = from; i < device.getNumCapturedSamples(); ++i)
    {
        liveSum = juce::jmax (liveSum, std::abs (captured.getSample (0, i) + captured.getSample (1, i)));
        level = juce::jmax (level, std::abs (captured.getSample (0, i)));
    }
    EXPECT_GT (level, 0.3f) << "the tone plays";
    EXPECT_LT (liveSum, 1.0e-6f);
    transport.stop (false, true);
}
