#include "tests/ai/NodeGraphEditorTestSupport.h"

using namespace tolvan::test;

namespace
{
juce::String nodeClasses (const NativeNodeGraph& graph)
{
    juce::StringArray classes;
    for (const auto& n : graph.nodes)
        classes.add (juce::String (n.id) + ":" + n.classType);
    return classes.joinIntoString (",");
}
} // namespace

TEST_F (NodeGraphEditorTest, OpensOnTheFacadesGraphWithTheFirstNodeSelectedAndItsWidgetsInRows)
{
    EXPECT_EQ (editor->runGraphButton.getButtonText(), "Run Graph");
    EXPECT_EQ (editor->runGraphButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff0e7490));
    EXPECT_EQ (editor->runGraphButton.getTooltip(), "Run active AI workflow");
    ASSERT_EQ (editor->presetBox.getNumItems(), 3);
    EXPECT_EQ (editor->presetBox.getItemText (0), "Preset: ACE-Step Audio");
    EXPECT_EQ (editor->presetBox.getItemText (1), "Preset: Orvex");
    EXPECT_EQ (editor->presetBox.getItemText (2), "Preset: SAM Audio");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);
    EXPECT_EQ (editor->statusLabel.getText(), "Native ACE-Step Engine (built-in nodes ready)");
    EXPECT_EQ (editor->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff8b93a7));

    ASSERT_EQ (editor->placeholderButtons.size(), 14);
    const auto tokens = NativeNodeGraph::placeholderTokens();
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_EQ (editor->placeholderButtons[i]->getButtonText(), tokens[i]);
        EXPECT_EQ (editor->placeholderButtons[i]->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff22d3ee));
    }
    EXPECT_FALSE (tokens.contains ("{{INSTRUMENT_PRESET}}"));

    EXPECT_EQ (editor->selectedNodeId, 1);
    EXPECT_EQ (editor->selectedNodeIds, std::set<int> { 1 });
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#1 CheckpointLoaderSimple");
    EXPECT_EQ (rowNames().joinIntoString (","), "ckpt_name");
    EXPECT_EQ (editor->inspectorRows[0].editor->getText(), "acestep-v15-xl-turbo");
    EXPECT_TRUE (editor->inspectorRows[0].editor->isVisible());
    EXPECT_EQ (&editor->graph(), &daw->nodeGraph) << "the editor edits the facade's graph, never a copy";
}

TEST_F (NodeGraphEditorTest, ChoosingAPresetReplacesTheGraphAndSelectsItsFirstNode)
{
    struct Case
    {
        int boxId;
        int activePreset;
        void (NativeNodeGraph::*build)();
    };
    for (const auto& c : { Case { 3, NativeNodeGraph::samAudioSeparate, &NativeNodeGraph::buildSamAudioPreset },
                           Case { 2, NativeNodeGraph::orvexGenerate, &NativeNodeGraph::buildOrvexGeneratePreset },
                           Case { 1, NativeNodeGraph::aceStepAudio, &NativeNodeGraph::buildAceStepAudioPreset } })
    {
        editor->presetBox.setSelectedId (c.boxId, juce::sendNotificationSync);
        NativeNodeGraph expected;
        (expected.*c.build)();
        EXPECT_EQ (graph().activePreset, c.activePreset);
        EXPECT_EQ (nodeClasses (graph()), nodeClasses (expected));
        EXPECT_EQ (editor->presetBox.getSelectedId(), c.boxId);
        EXPECT_EQ (editor->selectedNodeId, expected.nodes.front().id);
        EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#1 " + expected.nodes.front().classType);
    }
}

TEST_F (NodeGraphEditorTest, ResetDefaultRebuildsTheActivePresetWithoutAsking)
{
    graph().buildOrvexGeneratePreset();
    editor->refreshFromEngineGraph();
    EXPECT_EQ (editor->presetBox.getSelectedId(), 2) << "the box follows the graph without rebuilding it";

    const auto pristine = graphJson();
    graph().removeNode (1);
    graph().nodes.front().widgets.set ("bars", 64);
    editor->selectedNodeId = 3;
    editor->resetButton.onClick();
    EXPECT_EQ (graphJson(), pristine);
    EXPECT_EQ (editor->selectedNodeId, 1);
}

TEST_F (NodeGraphEditorTest, BusyStateDisablesRunGraphOnceAndRunGraphCallsTheHook)
{
    int runs = 0;
    editor->onRunGraph = [&runs] { ++runs; };
    editor->runGraphButton.onClick();
    EXPECT_EQ (runs, 1);

    editor->setAiBusy (true);
    editor->runGraphButton.setButtonText ("changed");
    editor->setAiBusy (true);
    EXPECT_EQ (editor->runGraphButton.getButtonText(), "changed") << "a repeat changes nothing";
    EXPECT_FALSE (editor->runGraphButton.isEnabled());
    EXPECT_EQ (editor->runGraphButton.getTooltip(),
               "An AI generation is currently running. Wait for it to finish or click STOP GENERATION.");

    editor->setAiBusy (false);
    EXPECT_TRUE (editor->runGraphButton.isEnabled());
    EXPECT_EQ (editor->runGraphButton.getButtonText(), "Run Graph");
    EXPECT_EQ (editor->runGraphButton.getTooltip(), "Run active AI workflow");
}

TEST_F (NodeGraphEditorTest, CustomSchemasShowTheirCountAndAnEmptyListRestoresTheBuiltInText)
{
    std::vector<acestep::NativeNodeSchema> schemas (3);
    editor->setCustomNodeSchemas (std::move (schemas));
    EXPECT_EQ (editor->customSchemas.size(), 3u);
    EXPECT_EQ (editor->statusLabel.getText(), "Native Engine + 3 custom node(s)");
    EXPECT_EQ (editor->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff10b981));

    editor->setCustomNodeSchemas ({});
    EXPECT_EQ (editor->statusLabel.getText(), "Native ACE-Step Engine (built-in nodes ready)");
    EXPECT_EQ (editor->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff8b93a7));
}

TEST_F (NodeGraphEditorTest, CloseButtonCallsItsHook)
{
    int closes = 0;
    editor->onCloseRequested = [&closes] { ++closes; };
    editor->closeButton.onClick();
    EXPECT_EQ (closes, 1);
}

TEST_F (NodeGraphEditorTest, ControlsAreLaidOutOnTheToolbarAndTheInspectorPanel)
{
    EXPECT_EQ (editor->runGraphButton.getBounds(), juce::Rectangle<int> (4, 3, 84, 24));
    EXPECT_EQ (editor->closeButton.getBounds(), juce::Rectangle<int> (1082, 3, 54, 24));
    EXPECT_EQ (editor->inspectorTitleLabel.getBounds(), juce::Rectangle<int> (861, 36, 209, 22));
    EXPECT_EQ (editor->placeholderButtons[0]->getBounds(), juce::Rectangle<int> (861, 62, 66, 20));
    EXPECT_EQ (editor->inspectorRows[0].editor->getBounds(), juce::Rectangle<int> (949, 156, 185, 22));

    editor->setBounds (0, 0, 300, 400);
    EXPECT_EQ (editor->inspectorTitleLabel.getX(), 106);
    EXPECT_EQ (editor->closeButton.getWidth(), 0);
}

TEST_F (NodeGraphEditorTest, CtrlASelectsEveryNodeAndDeleteRemovesThemWithTheirLinks)
{
    EXPECT_TRUE (key ('a', juce::ModifierKeys::commandModifier));
    EXPECT_EQ (editor->selectedNodeIds.size(), graph().nodes.size());
    EXPECT_EQ (editor->selectedNodeId, graph().nodes.front().id);

    EXPECT_FALSE (key (' ')) << "the space bar goes on to the transport";
    EXPECT_FALSE (key (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (graph().nodes.empty());

    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    EXPECT_TRUE (graph().nodes.empty());
    EXPECT_TRUE (graph().links.empty());
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "Select a Node");
    EXPECT_FALSE (editor->hasSelection());

    // An empty graph: Ctrl+A selects nothing and is still taken; Delete passes on.
    EXPECT_TRUE (key ('a', juce::ModifierKeys::commandModifier));
    EXPECT_EQ (editor->selectedNodeId, -1);
    EXPECT_FALSE (key (juce::KeyPress::backspaceKey));
    editor->refreshFromEngineGraph();
    EXPECT_EQ (editor->selectedNodeId, -1);
}

TEST_F (NodeGraphEditorTest, DeletingOnlyAStaleSelectionRemovesNothingButClearsIt)
{
    editor->selectedNodeId = 77;
    editor->selectedNodeIds = { 77, 78 };
    const auto before = graphJson();
    EXPECT_FALSE (editor->deleteSelectedNodes());
    EXPECT_EQ (graphJson(), before);
    EXPECT_EQ (editor->selectedNodeId, -1);
    EXPECT_TRUE (editor->selectedNodeIds.empty());
}

TEST_F (NodeGraphEditorTest, KeysTypedIntoAnInspectorFieldStayThere)
{
    // The editor has to be on screen for a field to hold the keyboard focus.
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& field = *editor->inspectorRows[0].editor;
    field.grabKeyboardFocus();
    if (juce::Component::getCurrentlyFocusedComponent() != &field)
        GTEST_SKIP() << "this display gives no window the keyboard focus";

    EXPECT_FALSE (key (juce::KeyPress::deleteKey));
    EXPECT_FALSE (key ('a', juce::ModifierKeys::commandModifier));
    EXPECT_NE (graph().findNode (1), nullptr);
    EXPECT_EQ (editor->selectedNodeIds.size(), 1u);
    editor->removeFromDesktop();
}
