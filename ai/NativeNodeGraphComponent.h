#pragma once

#include "ai/CustomNodeLoader.h"
#include "ai/NativeNodeGraph.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

// The AI workflow graph editor: a toolbar strip (run, preset, add node, import, export, reset, status,
// close), a canvas on the left where nodes and links are drawn and edited with the mouse, and a node
// inspector on the right that edits the selected node's widget values. It keeps no copy of the graph:
// every read and edit goes to the facade's nodeGraph, so what the editor shows is what the AI workflows
// submit and what the project stores. Message thread only.
class NativeNodeGraphComponent final : public juce::Component
{
public:
    enum DragMode
    {
        none = 0,
        panning = 1,
        movingNode = 2,
        linking = 3
    };

    // One row of the inspector: a widget's name and a field holding its value as text.
    struct InspectorRow
    {
        juce::String widgetName;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::TextEditor> editor;
    };

    NativeNodeGraphComponent (DawEngine&, acestep::CustomNodeLoader&);
    ~NativeNodeGraphComponent() override;

    //==============================================================================
    // Filled by the main window; an empty one is not called.
    std::function<void()> onCloseRequested;
    std::function<void()> onRunGraph;
    std::function<void (juce::Point<int>)> onDetachRequested;

    //==============================================================================
    // Called by the main window.
    // Re-reads the graph after something outside the editor replaced or changed it.
    void refreshFromEngineGraph();
    // The custom node types of the last finished scan (the argument is left empty).
    void setCustomNodeSchemas (std::vector<acestep::NativeNodeSchema>&& schemas);
    // While an AI job runs "Run Graph" is disabled and says so.
    void setAiBusy (bool busy);
    // Removes every selected node with its links; true when at least one node went.
    bool deleteSelectedNodes();
    bool hasSelection() const { return ! selectedNodeIds.empty() || selectedNodeId != -1; }

    //==============================================================================
    // Workflow files. The buttons ask for a file with a chooser; these take the chosen file.
    void importWorkflowFile();
    void exportWorkflowFile();
    // Replaces the graph with the workflow in the file; a file that is not a workflow changes nothing
    // and is logged. Returns whether the graph was replaced.
    bool importWorkflowFromFile (const juce::File&);
    // Writes the graph as API-form JSON to the file (".json" put on when missing). An existing file is
    // replaced only after confirmOverwrite agreed; a failed write is logged and shown through showError.
    void exportWorkflowToFile (const juce::File& chosen);
    static juce::File workflowExportTarget (const juce::File& chosen);

    // The questions and messages of the file commands: alert windows unless replaced (tests answer them).
    std::function<void (const juce::File& target, std::function<void (bool replace)>)> confirmOverwrite;
    std::function<void (const juce::String& message)> showError;

    //==============================================================================
    // Menus. The menu is shown by showMenu (an asynchronous popup unless replaced); its answer goes to
    // the handler, which tests may also call with an item id.
    std::function<void (juce::PopupMenu, juce::Point<int> screenPosition, std::function<void (int)> answer)> showMenu;
    juce::PopupMenu buildNodeContextMenu() const;
    void handleNodeContextMenuResult (int result, int clickedNodeId);
    // The built-in types followed by the custom ones (those pushed in, else the loader's latest list).
    std::vector<acestep::NativeNodeSchema> addNodeMenuSchemas() const;
    void showAddNodeMenu (juce::Point<int> screenPosition, float x, float y);
    void handleAddNodeMenuResult (int result, const std::vector<acestep::NativeNodeSchema>& schemas, float x, float y);

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    NativeNodeGraph& graph() const { return engine.nodeGraph; }

    //==============================================================================
    // View and gesture state; the main window and the tests read it, the gestures write it.
    DawEngine& engine;
    acestep::CustomNodeLoader& customNodeLoader;
    juce::Point<float> viewOffset { 12.0f, 12.0f };
    int selectedNodeId = -1;
    std::set<int> selectedNodeIds;
    bool detachDragArmed = false;
    bool aiBusy = false;
    int dragMode = none;
    juce::Point<float> dragStartMouse;
    juce::Point<float> dragStartPosition;
    juce::Point<int> detachPressPosition;
    int linkSourceNodeId = -1;
    int linkSourceSlot = -1;
    juce::Point<float> linkDragEnd;
    std::vector<acestep::NativeNodeSchema> customSchemas;

    juce::TextButton runGraphButton { "Run Graph" };
    juce::ComboBox presetBox;
    juce::TextButton addNodeButton { "+ Add Node" };
    juce::TextButton importButton { "Import JSON" };
    juce::TextButton exportButton { "Export JSON" };
    juce::TextButton resetButton { "Reset Default" };
    juce::Label statusLabel;
    juce::TextButton closeButton { "Close" };
    juce::Label inspectorTitleLabel;
    juce::OwnedArray<juce::TextButton> placeholderButtons;
    std::vector<InspectorRow> inspectorRows;
    juce::TextEditor* lastEditedEditor = nullptr;
    juce::TextButton addParamButton { "+ Param" };
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    void buildToolbar();
    void buildInspector();
    void presetChosen();
    void resetToActivePreset();
    void syncPresetSelector();
    void selectOnly (int nodeId);
    void selectAll();
    void rebuildInspectorForSelectedNode();
    void addInspectorRow (const juce::String& widgetName, const juce::var& value);
    void addParamClicked();
    void insertPlaceholderToken (const juce::String& token);
    juce::TextEditor* placeholderTarget() const;
    void writeWorkflowJson (const juce::File& target);
    void presentMenu (juce::PopupMenu, juce::Point<int> screenPosition, std::function<void (int)> answer);

    void pressOnCanvas (const juce::MouseEvent&);
    void pressOnNode (int nodeIndex, const juce::MouseEvent&);
    void finishLink (juce::Point<float> mouse);

    void paintGrid (juce::Graphics&, juce::Rectangle<int> canvas) const;
    void paintLinks (juce::Graphics&) const;
    void paintNode (juce::Graphics&, const NativeNodeGraph::Node&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeNodeGraphComponent)
};
