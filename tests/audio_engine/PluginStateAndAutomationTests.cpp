/*
 * Exercises plug-in state, parameters and automation from restoring a tree to the audio that comes
 * out. A value is held in the state tree, cached from there, mirrored by a parameter, and may be
 * overridden for playback by a curve, so the tests compare several of these stages after one
 * change. Fixture plug-ins come straight from the edit's cache, while a small gain plug-in defined
 * here goes through registration, saving and loading. That last path depends on order: the type is
 * registered first, then an edit uses it.
 */
#include "PluginTestSupport.h"

namespace audio_engine::test
{
// A present property is copied, an absent one returns to its default; the parameters' atomics follow.
TEST_F (PluginProcessingTest, RestoreCopiesPresentPropertiesAndResetsAbsentOnes)
{
    auto volume = make<VolumeAndPanPlugin> ("volume");
    // Both starting values differ from the defaults (0.8 and 0) and from the source below, so a
    // property that was neither copied nor reset would show.
    volume->volParam->setParameter (0.5f, juce::dontSendNotification);
    volume->setPan (0.3f);
    const auto ownID = volume->itemID;

    juce::ValueTree source ("PLUGIN");
    source.setProperty ("type", "volume", nullptr);
    // A foreign id: copying every property blindly would overwrite the plug-in's own one.
    source.setProperty ("id", "12345", nullptr);
    source.setProperty ("volume", 0.6f, nullptr);
    volume->restorePluginStateFromValueTree (source);

    EXPECT_FLOAT_EQ (volume->volume.get(), 0.6f);
    EXPECT_FLOAT_EQ (volume->volParam->getCurrentValue(), 0.6f);
    EXPECT_EQ (volume->getPan(), 0.0f);
    EXPECT_EQ (volume->panParam->getCurrentValue(), 0.0f);
    EXPECT_EQ (EditItemID::fromProperty (volume->state, "id"), ownID);   // the view keeps its id

    // The send's bus (read by the audio thread) follows the same rule.
    AuxBusSums buses (3, testBlockSize);
    // Bus 2 and the disabled flag are both non-default, and the source below holds nothing but a
    // type, so both have to fall back: to bus 0 and to enabled.
    auto send = make<AuxSendPlugin> ("auxsend");
    send->setBusNumber (2);
    send->setEnabled (false);
    juce::ValueTree sendSource ("PLUGIN");
    sendSource.setProperty ("type", "auxsend", nullptr);
    send->restorePluginStateFromValueTree (sendSource);
    EXPECT_EQ (send->getBusNumber(), 0);
    EXPECT_TRUE (send->isEnabledForAudio());
    EXPECT_NEAR (send->getGainDb(), 0.0f, 1e-4f);

    send->initialise (makeInitialisationInfo());
    // Goes through the processing path as well as the getters: at 0 dB the constant 1.0 arrives
    // unchanged in bus 0, and bus 2, the one chosen before the restore, stays silent.
    auto block = makeConstant (testBlockSize, 1.0f);
    send->applyToBufferIfEnabled (makeContext (block, &buses));
    EXPECT_EQ (buses.getBus (0)->getSample (0, 0), 1.0f);
    EXPECT_EQ (buses.getBus (2)->getMagnitude (0, testBlockSize), 0.0f);
}

TEST_F (PluginProcessingTest, AutomationSnapshotReachesTheParameterAtBlockStart)
{
    auto volume = make<VolumeAndPanPlugin> ("volume");
    auto& curve = volume->panParam->getCurve();
    curve.addPoint (0.0, -1.0f, 0.0f, nullptr);
    curve.addPoint (2.0, 1.0f, 0.5f, nullptr);
    curve.addPoint (4.0, 0.0f, 0.0f, nullptr);

    AutomationSnapshot snapshot (*volume->panParam);
    EXPECT_EQ (snapshot.getParameter(), volume->panParam);
    // The times cover before the first point, on a point, the linear segment, the curved segment
    // (3.0) and after the last point.
    for (double t : { -1.0, 0.0, 0.5, 1.0, 1.7, 2.0, 3.0, 9.0 })
        EXPECT_FLOAT_EQ (snapshot.getValueAt (t), curve.getValueAt (t)) << t;   // same shape as drawn

    // A quarter of the way from -1 at t = 0 to 1 at t = 2: -1 + 0.25 * 2 = -0.5.
    snapshot.applyAt (0.5);
    EXPECT_FLOAT_EQ (volume->panParam->getCurrentValue(), -0.5f);
    EXPECT_EQ (volume->getPan(), 0.0f);   // the base value in state is untouched

    // The snapshot is a copy: later edits reach playback with the next plan, not through it.
    curve.movePoint (0, 0.0, 1.0f, nullptr);
    // The edited curve runs from 1 to 1 here and would give 1; the snapshot still gives -0.5.
    snapshot.applyAt (0.5);
    EXPECT_FLOAT_EQ (volume->panParam->getCurrentValue(), -0.5f);

    // Processing reads the automated value: hard right at t = 2 (after one ramp block).
    volume->initialise (makeInitialisationInfo());
    // A new snapshot is taken because the one above still holds the points from before the edit.
    AutomationSnapshot (*volume->panParam).applyAt (2.0);
    auto block = makeConstant (testBlockSize, 1.0f);
    volume->applyToBuffer (makeContext (block));
    // Processing works in place, so the block is refilled; otherwise the second pass would start
    // from the ramped output of the first.
    block = makeConstant (testBlockSize, 1.0f);
    volume->applyToBuffer (makeContext (block));
    EXPECT_EQ (block.getMagnitude (0, 0, testBlockSize), 0.0f);
    EXPECT_EQ (block.getSample (1, 0), 1.0f);

    // An empty snapshot leaves the value alone.
    AutomationSnapshot (*volume->volParam).applyAt (1.0);
    EXPECT_FLOAT_EQ (volume->volParam->getCurrentValue(), 0.8f);
}

TEST_F (PluginProcessingTest, MessageThreadAutomationUpdateFollowsCurveThenBaseValue)
{
    auto send = make<AuxSendPlugin> ("auxsend");
    auto& curve = send->sendLevelParam->getCurve();
    curve.addPoint (0.0, 0.2f, 0.0f, nullptr);
    curve.addPoint (1.0, 0.6f, 0.0f, nullptr);

    // Halfway between 0.2 and 0.6, hence 0.4.
    send->updateAutomationAt (0.5);
    EXPECT_FLOAT_EQ (send->sendLevelParam->getCurrentValue(), 0.4f);

    // Removed from the end, so that index 0 still names the remaining point.
    curve.removePoint (1, nullptr);
    curve.removePoint (0, nullptr);
    send->updateAutomationAt (0.5);
    EXPECT_FLOAT_EQ (send->sendLevelParam->getCurrentValue(), 0.8f);   // the base 0 dB again
}

namespace
{
// A program type: one cached property, restored by the base rule.
class TrimPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "test_trim" };

    explicit TrimPlugin (const PluginCreationInfo& info) : Plugin (info), wasNew (info.isNewPlugin)
    {
        // The cached value is bound to the state before the parameter is attached to it, so the
        // parameter starts from the stored trim, or from 1.0 (unity gain) when the property is
        // absent.
        trim.referTo (state, "trim", getUndoManager(), 1.0f);
        trimParam = addParam ("trim", "Trim", { 0.0f, 4.0f });
        trimParam->attachToCurrentValue (trim);
    }
    // The cached value is a member and dies after this body but before the base class part, so the
    // parameter has to let go of it here.
    ~TrimPlugin() override { trimParam->detachFromCurrentValue(); }

    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override { ++initialiseCalls; }
    void deinitialise() override { ++deinitialiseCalls; }
    void applyToBuffer (const PluginRenderContext& c) override
    {
        // Uses the parameter's current value rather than the cached property, so automation would
        // be heard. A context without an audio buffer is accepted and ignored.
        if (c.destBuffer != nullptr)
            c.destBuffer->applyGain (c.bufferStartSample, c.bufferNumSamples, trimParam->getCurrentValue());
    }
    void restorePluginStateFromValueTree (const juce::ValueTree& source) override
    {
        Plugin::restorePluginStateFromValueTree (source);
        // Has to follow the base call, which brings the tree up to date; read earlier, the cache
        // would take the old trim.
        trim.forceUpdateOfCachedValue();
        ++restoreCalls;
    }

    juce::CachedValue<float> trim;
    AutomatableParameter* trimParam = nullptr;
    const bool wasNew;
    int initialiseCalls = 0, deinitialiseCalls = 0, restoreCalls = 0;
};

using ProgramTypeTest = tolvan::test::TempFolderTest;
} // namespace

// The program registers its types before any edit exists; the cache then uses them for new plug-ins
// and for plug-ins of a loaded document.
TEST_F (ProgramTypeTest, ProgramTypeRegisteredBeforeAnyEditIsUsedForNewAndLoadedStates)
{
    EngineOptions options;
    options.applicationName = "TolvanEngineTest";
    options.storageFolder = temp.file ("storage");
    Engine engine (std::move (options));
    engine.getPluginManager().createBuiltInType<TrimPlugin>();

    const auto file = temp.file ("song.tolvanedit");
    // Declared outside the block because it is needed after the first edit is gone. The edit ends
    // with the block, so what is found later comes from the file.
    EditItemID id;
    {
        auto edit = createEmptyEdit (engine, file);
        auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
        auto made = edit->getPluginCache().createNewPlugin ("test_trim");
        auto* trim = dynamic_cast<TrimPlugin*> (made.get());
        ASSERT_NE (trim, nullptr);
        EXPECT_TRUE (trim->wasNew);
        EXPECT_EQ (trim->state["type"].toString(), "test_trim");
        // 2.0 is not the default, so a trim lost in saving or loading would show as 1.0.
        trim->trimParam->setParameter (2.0f, juce::sendNotification);
        track->getPluginList().insertPlugin (made, 1);
        id = trim->itemID;
        ASSERT_TRUE (saveEditToFile (*edit, file));
    }

    auto loaded = loadEditFromFile (engine, file);
    ASSERT_NE (loaded, nullptr);
    auto* trim = dynamic_cast<TrimPlugin*> (loaded->findPluginForID (id));
    ASSERT_NE (trim, nullptr);
    EXPECT_FALSE (trim->wasNew);
    EXPECT_GE (trim->restoreCalls, 1);
    EXPECT_FLOAT_EQ (trim->trimParam->getCurrentValue(), 2.0f);

    // initialiseIfNeeded initialises once per rate and block size.
    EXPECT_TRUE (trim->initialiseIfNeeded (makeInitialisationInfo()));
    EXPECT_FALSE (trim->initialiseIfNeeded (makeInitialisationInfo()));
    EXPECT_TRUE (trim->initialiseIfNeeded ({ 0.0, 44100.0, testBlockSize, nullptr }));
    EXPECT_EQ (trim->initialiseCalls, 2);
    EXPECT_EQ (trim->deinitialiseCalls, 1);
    trim->deinitialiseIfNeeded();
    trim->deinitialiseIfNeeded();
    EXPECT_EQ (trim->deinitialiseCalls, 2);
    EXPECT_FALSE (trim->isInitialised());

    auto block = makeConstant (8, 0.25f);
    trim->applyToBufferIfEnabled (makeContext (block));
    // 0.25 * 2.0 = 0.5; the last sample of the right channel shows that the gain covers both
    // channels and the whole block.
    EXPECT_EQ (block.getSample (1, 7), 0.5f);
}

TEST (RenderSessionTest, SharedObjectsAreMadeOncePerSessionAndType)
{
    struct Table { int routes = 0; };
    RenderSession a, b;
    // The 3 has to survive the next lookup in the same session, while the other session gets its
    // own table starting at 0.
    a.getShared<Table>().routes = 3;
    EXPECT_EQ (a.getShared<Table>().routes, 3);
    EXPECT_EQ (b.getShared<Table>().routes, 0);
    EXPECT_EQ (&a.getShared<Table>(), &a.getShared<Table>());
}
} // namespace audio_engine::test
