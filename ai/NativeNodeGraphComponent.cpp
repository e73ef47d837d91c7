/*
 * Builds the graph editor's toolbar and handles selection, keys, status display and layout.
 * Replacing the whole graph through a preset ends in refreshFromEngineGraph, which brings the
 * preset box, selection and inspector back in line with it. The selection lives in two fields:
 * selectedNodeIds is the full set, and selectedNodeId is the primary node, with -1 for none. Code
 * that changes one has to update the other, because the inspector and node dragging follow the
 * primary while deletion takes both.
 */
#include "ai/NativeNodeGraphComponent.h"

#include "ai/NodeGraphCanvasGeometry.h"

namespace
{
namespace canvas = acestep::nodegraph::canvas;

const juce::Colour runGraphColour { 0xff0e7490 };
const juce::Colour statusGrey { 0xff8b93a7 };
const juce::Colour statusGreen { 0xff10b981 };

const juce::String builtinStatusText { "Native ACE-Step Engine (built-in nodes ready)" };
const juce::String runGraphTooltip { "Run active AI workflow" };
const juce::String busyTooltip { "An AI generation is currently running. Wait for it to finish or click STOP GENERATION." };

// Preset box ids: 1 ACE-Step audio, 2 Orvex, 3 SAM Audio.
int presetBoxIdFor (int activePreset)
{
    // These numbers must match the item ids in buildToolbar and the cases in presetChosen. They
    // start at 1 because a ComboBox uses 0 for "nothing selected".
    switch (activePreset)
    {
        case NativeNodeGraph::orvexGenerate: return 2;
        case NativeNodeGraph::samAudioSeparate: return 3;
        default: return 1;
    }
}
} // namespace

NativeNodeGraphComponent::NativeNodeGraphComponent (DawEngine& e, acestep::CustomNodeLoader& loader)
    : engine (e), customNodeLoader (loader)
{
    // Without this the grabKeyboardFocus call in mouseDown would not give this component the
    // focus, and keyPressed would miss the editing keys.
    setWantsKeyboardFocus (true);
    // The toolbar and inspector come first because the refresh selects an item in the preset box,
    // which must already be filled.
    buildToolbar();
    buildInspector();
    refreshFromEngineGraph();
}

NativeNodeGraphComponent::~NativeNodeGraphComponent()
{
    // A chooser still open holds a completion that refers to this editor.
    fileChooser.reset();
    // This raw pointer must not outlive the rows, which own their editors.
    lastEditedEditor = nullptr;
    inspectorRows.clear();
}

void NativeNodeGraphComponent::buildToolbar()
{
    runGraphButton.setColour (juce::TextButton::buttonColourId, runGraphColour);
    runGraphButton.onClick = [this]
    {
        // Checked at click time because the callback is assigned after construction, and calling
        // an empty std::function throws.
        if (onRunGraph)
            onRunGraph();
    };
    runGraphButton.setTooltip (runGraphTooltip);

    presetBox.addItem ("Preset: ACE-Step Audio", 1);
    presetBox.addItem ("Preset: Orvex", 2);
    presetBox.addItem ("Preset: SAM Audio", 3);
    presetBox.setTooltip ("Switch active AI workflow preset");
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);

    addNodeButton.onClick = [this]
    {
        const auto corner = addNodeButton.getScreenBounds().getBottomLeft();
        // Subtracting the view offset puts the node at the same place in the visible canvas
        // however far it is panned: at offset 12, 12 the graph position is 108, 68.
        showAddNodeMenu (corner, 120.0f - viewOffset.x, 80.0f - viewOffset.y);
    };
    importButton.onClick = [this] { importWorkflowFile(); };
    exportButton.onClick = [this] { exportWorkflowFile(); };
    resetButton.onClick = [this] { resetToActivePreset(); };
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
            onCloseRequested();
    };

    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setColour (juce::Label::textColourId, statusGrey);
    statusLabel.setText (builtinStatusText, juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    for (auto* button : { &runGraphButton, &addNodeButton, &importButton, &exportButton, &resetButton, &closeButton })
        addAndMakeVisible (button);
}

// Runs for the user's choices, not for syncPresetSelector. Choosing a preset replaces the current
// graph, and an id without a case leaves it alone.
void NativeNodeGraphComponent::presetChosen()
{
    switch (presetBox.getSelectedId())
    {
        case 1: graph().buildAceStepAudioPreset(); break;
        case 2: graph().buildOrvexGeneratePreset(); break;
        case 3: graph().buildSamAudioPreset(); break;
        default: return;
    }
    // An old id could also exist in the new graph, so the selection is dropped and the refresh
    // picks the first node.
    selectedNodeId = -1;
    refreshFromEngineGraph();
}

void NativeNodeGraphComponent::resetToActivePreset()
{
    // No question is asked: the button's name says the edits go.
    switch (graph().activePreset)
    {
        case NativeNodeGraph::orvexGenerate: graph().buildOrvexGeneratePreset(); break;
        case NativeNodeGraph::samAudioSeparate: graph().buildSamAudioPreset(); break;
        default: graph().buildAceStepAudioPreset(); break;
    }
    selectedNodeId = -1;
    refreshFromEngineGraph();
}

void NativeNodeGraphComponent::syncPresetSelector()
{
    // Sent without notification, since otherwise onChange would run presetChosen and overwrite the
    // graph that is just being shown with a fresh preset.
    presetBox.setSelectedId (presetBoxIdFor (graph().activePreset), juce::dontSendNotification);
}

//==============================================================================
void NativeNodeGraphComponent::refreshFromEngineGraph()
{
    syncPresetSelector();
    selectedNodeIds.clear();

    const auto& nodes = graph().nodes;
    // The primary node survives a refresh if its id still exists; otherwise the first node takes
    // its place. A multi-selection shrinks to this one node either way.
    if (! nodes.empty() && graph().findNode (selectedNodeId) == nullptr)
        selectedNodeId = nodes.front().id;
    if (selectedNodeId >= 0)
        selectedNodeIds.insert (selectedNodeId);

    rebuildInspectorForSelectedNode();
    repaint();
}

void NativeNodeGraphComponent::setCustomNodeSchemas (std::vector<acestep::NativeNodeSchema>&& schemas)
{
    customSchemas = std::move (schemas);
    // A moved-from vector is only guaranteed to be valid, not empty, so it is cleared to keep the
    // promise made to the caller.
    schemas.clear();

    if (customSchemas.empty())
    {
        statusLabel.setColour (juce::Label::textColourId, statusGrey);
        statusLabel.setText (builtinStatusText, juce::dontSendNotification);
    }
    else
    {
        statusLabel.setColour (juce::Label::textColourId, statusGreen);
        statusLabel.setText ("Native Engine + " + juce::String ((int) customSchemas.size()) + " custom node(s)",
                             juce::dontSendNotification);
    }
    repaint();
}

// Only the run button is locked; the graph can still be edited during a job. Repeated calls with
// the same state return early and leave the button as it is.
void NativeNodeGraphComponent::setAiBusy (bool busy)
{
    if (busy == aiBusy)
        return;

    aiBusy = busy;
    runGraphButton.setEnabled (! busy);
    runGraphButton.setButtonText (busy ? "AI Busy..." : "Run Graph");
    runGraphButton.setTooltip (busy ? busyTooltip : runGraphTooltip);
    runGraphButton.repaint();
}

//==============================================================================
void NativeNodeGraphComponent::selectOnly (int nodeId)
{
    selectedNodeId = nodeId;
    selectedNodeIds = { nodeId };
}

void NativeNodeGraphComponent::selectAll()
{
    selectedNodeIds.clear();
    selectedNodeId = -1;
    for (const auto& node : graph().nodes)
    {
        // The first node in list order becomes the primary one, which need not be the node with
        // the lowest id.
        selectedNodeIds.insert (node.id);
        if (selectedNodeId < 0)
            selectedNodeId = node.id;
    }
    rebuildInspectorForSelectedNode();
    repaint();
}

bool NativeNodeGraphComponent::deleteSelectedNodes()
{
    // A copy that also takes in the primary node, in case that is missing from the set.
    auto doomed = selectedNodeIds;
    if (selectedNodeId >= 0)
        doomed.insert (selectedNodeId);
    if (doomed.empty())
        return false;

    bool removed = false;
    for (const auto id : doomed) // a std::set walks in ascending order
    {
        // removeNode reports nothing, so this lookup tells whether a node really went. Ids left
        // over from an earlier graph are skipped and do not count as a removal.
        if (graph().findNode (id) != nullptr)
        {
            graph().removeNode (id);
            removed = true;
        }
    }

    selectedNodeId = -1;
    selectedNodeIds.clear();

    if (removed)
    {
        rebuildInspectorForSelectedNode();
        repaint();
    }
    return removed;
}

// Returning false hands the key on to the parent components, so it must be returned for keys that
// are not used here.
bool NativeNodeGraphComponent::keyPressed (const juce::KeyPress& key)
{
    // Keys typed into an inspector field belong to the field.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain)
        return false; // the transport's key

    // commandModifier is Ctrl on Windows and Linux and Cmd on macOS.
    if (key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
    {
        selectAll();
        return true;
    }

    // With nothing to delete this returns false, and the key stays available to others.
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey) && plain)
        return deleteSelectedNodes();

    return false;
}

//==============================================================================
void NativeNodeGraphComponent::resized()
{
    const auto toolbar = canvas::layoutToolbar (getWidth(), getHeight());
    runGraphButton.setBounds (toolbar.runGraph);
    presetBox.setBounds (toolbar.presetBox);
    addNodeButton.setBounds (toolbar.addNode);
    importButton.setBounds (toolbar.importJson);
    exportButton.setBounds (toolbar.exportJson);
    resetButton.setBounds (toolbar.resetDefault);
    statusLabel.setBounds (toolbar.status);
    closeButton.setBounds (toolbar.close);

    // The inspector's layout depends on how many token buttons and rows exist, so it has to be
    // worked out again whenever rows are added or removed, not only when the size changes.
    const auto inspector = canvas::layoutInspector (getWidth(), getHeight(), placeholderButtons.size(), (int) inspectorRows.size());
    inspectorTitleLabel.setBounds (inspector.title);
    addParamButton.setBounds (inspector.addParam);
    for (int i = 0; i < placeholderButtons.size(); ++i)
        placeholderButtons[i]->setBounds (inspector.tokens[(size_t) i]);
    for (size_t i = 0; i < inspectorRows.size(); ++i)
    {
        inspectorRows[i].label->setBounds (inspector.rows[i].first);
        inspectorRows[i].editor->setBounds (inspector.rows[i].second);
    }
}
