// The node inspector: a heading naming the primary node, one text row per widget, "+ Param" and the
// placeholder token buttons. Every keystroke goes straight into the node's widgets.
#include "ai/NativeNodeGraphComponent.h"

namespace
{
const juce::Colour tokenButtonColour { 0xff242833 };
const juce::Colour tokenTextColour { 0xff22d3ee };
const juce::Colour rowLabelColour { 0xfff1f5f9 };
} // namespace

void NativeNodeGraphComponent::buildInspector()
{
    inspectorTitleLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    inspectorTitleLabel.setText ("Node Inspector", juce::dontSendNotification);
    addAndMakeVisible (inspectorTitleLabel);

    for (const auto& token : NativeNodeGraph::placeholderTokens())
    {
        auto* button = placeholderButtons.add (new juce::TextButton (token));
        button->setColour (juce::TextButton::buttonColourId, tokenButtonColour);
        button->setColour (juce::TextButton::textColourOffId, tokenTextColour);
        button->onClick = [this, token] { insertPlaceholderToken (token); };
        addAndMakeVisible (button);
    }

    addParamButton.onClick = [this] { addParamClicked(); };
    addAndMakeVisible (addParamButton);
}

void NativeNodeGraphComponent::rebuildInspectorForSelectedNode()
{
    lastEditedEditor = nullptr;
    inspectorRows.clear(); // each row's label and field leave the panel with it

    const auto* node = graph().findNode (selectedNodeId);
    if (node == nullptr)
    {
        inspectorTitleLabel.setText ("Select a Node", juce::dontSendNotification);
        resized();
        return;
    }

    inspectorTitleLabel.setText ("#" + juce::String (node->id) + " " + node->classType, juce::dontSendNotification);
    for (const auto& widget : node->widgets)
        addInspectorRow (widget.name.toString(), widget.value);
    resized();
}

void NativeNodeGraphComponent::addInspectorRow (const juce::String& widgetName, const juce::var& value)
{
    InspectorRow row;
    row.widgetName = widgetName;

    row.label = std::make_unique<juce::Label> (juce::String(), widgetName);
    row.label->setFont (juce::Font (10.5f));
    row.label->setColour (juce::Label::textColourId, rowLabelColour);
    addAndMakeVisible (*row.label);

    row.editor = std::make_unique<juce::TextEditor>();
    row.editor->setFont (juce::Font (11.0f));
    row.editor->setText (value.toString(), juce::dontSendNotification);
    auto* field = row.editor.get();
    field->onFocusLost = [this, field] { lastEditedEditor = field; };
    field->onTextChange = [this, field, widgetName]
    {
        lastEditedEditor = field;
        if (auto* shown = graph().findNode (selectedNodeId))
            shown->widgets.set (widgetName, field->getText()); // stored as text, as typed
        repaint();
    };
    addAndMakeVisible (*row.editor);

    inspectorRows.push_back (std::move (row));
}

void NativeNodeGraphComponent::addParamClicked()
{
    auto* node = graph().findNode (selectedNodeId);
    if (node == nullptr)
        return;

    node->widgets.set ("param_" + juce::String (node->widgets.size() + 1), juce::String());
    rebuildInspectorForSelectedNode();
    repaint();
}

juce::TextEditor* NativeNodeGraphComponent::placeholderTarget() const
{
    if (lastEditedEditor != nullptr)
        return lastEditedEditor;
    if (inspectorRows.empty())
        return nullptr;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    for (const auto& row : inspectorRows)
        if (focused != nullptr && (focused == row.editor.get() || row.editor->isParentOf (focused)))
            return row.editor.get();
    return inspectorRows.front().editor.get();
}

void NativeNodeGraphComponent::insertPlaceholderToken (const juce::String& token)
{
    auto* target = placeholderTarget();
    if (target == nullptr)
        return;

    // Replaces a selected range. The field announces the change later, from the message loop; the value
    // is stored now as well, so a selection change before then cannot drop it.
    target->insertTextAtCaret (token);
    if (target->onTextChange)
        target->onTextChange();
    target->grabKeyboardFocus();
}
