#include "tests/ai/NodeGraphEditorTestSupport.h"

using namespace tolvan::test;

// The ACE-Step preset's sampler is node 6 ("seed", "steps", "cfg", ...); node 1 has one widget.
class NodeGraphInspectorTest : public NodeGraphEditorTest
{
protected:
    int samplerId()
    {
        for (const auto& n : graph().nodes)
            if (n.classType == "DawAceStepSamplerNode")
                return n.id;
        ADD_FAILURE() << "no sampler";
        return -1;
    }

    void show (int id)
    {
        click (bodyOf (id));
        ASSERT_EQ (editor->selectedNodeId, id);
    }

    // Typing as the user does: the field changes and announces it from the message loop.
    void type (juce::TextEditor& field, const juce::String& text)
    {
        field.insertTextAtCaret (text);
        runUntil ([this, &field] { return editor->lastEditedEditor == &field; }, 2000);
    }

    juce::TextEditor& field (int row) { return *editor->inspectorRows[(size_t) row].editor; }
};

TEST_F (NodeGraphInspectorTest, RowsShowTheWidgetsOfThePrimaryNodeUnderItsClassType)
{
    const auto id = samplerId();
    show (id);
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#" + juce::String (id) + " DawAceStepSamplerNode");
    const auto& widgets = node (id).widgets;
    ASSERT_EQ ((int) editor->inspectorRows.size(), widgets.size());
    for (int i = 0; i < widgets.size(); ++i)
    {
        EXPECT_EQ (editor->inspectorRows[(size_t) i].widgetName, widgets.getName (i).toString());
        EXPECT_EQ (editor->inspectorRows[(size_t) i].label->getText(), widgets.getName (i).toString());
        EXPECT_EQ (field (i).getText(), widgets.getValueAt (i).toString());
    }
}

TEST_F (NodeGraphInspectorTest, TypingStoresTheFieldsTextAsTheWidgetsValue)
{
    const auto id = samplerId();
    show (id);
    const auto steps = rowNames().indexOf ("steps");
    ASSERT_GE (steps, 0);
    ASSERT_TRUE (node (id).widgets["steps"].isInt());

    field (steps).selectAll();
    type (field (steps), "12");
    const auto stored = node (id).widgets["steps"];
    EXPECT_TRUE (stored.isString()) << "typed values are text";
    EXPECT_EQ (stored.toString(), "12");
    EXPECT_EQ (rowNames().size(), node (id).widgets.size()) << "no widget added or lost";
}

TEST_F (NodeGraphInspectorTest, TokenButtonsInsertAtTheCaretOfTheFieldLastTypedIn)
{
    const auto id = samplerId();
    show (id);
    const auto second = rowNames()[1];
    field (1).setText ("ab", juce::dontSendNotification);
    field (1).setCaretPosition (1);
    type (field (1), "X");
    EXPECT_EQ (node (id).widgets[juce::Identifier (second)].toString(), "aXb");

    editor->placeholderButtons[1]->onClick(); // {{BPM}}
    EXPECT_EQ (field (1).getText(), "aX{{BPM}}b");
    EXPECT_EQ (node (id).widgets[juce::Identifier (second)].toString(), "aX{{BPM}}b");

    // A selected range is replaced.
    field (1).setHighlightedRegion ({ 0, 2 });
    editor->placeholderButtons[0]->onClick(); // {{PROMPT}}
    EXPECT_EQ (node (id).widgets[juce::Identifier (second)].toString(), "{{PROMPT}}{{BPM}}b");
}

TEST_F (NodeGraphInspectorTest, ATokenRightAfterSelectingANodeGoesIntoItsFirstField)
{
    const auto id = samplerId();
    show (id);
    type (field (2), "x");
    show (1); // another node: rows and the remembered field are new
    EXPECT_EQ (editor->lastEditedEditor, nullptr);
    field (0).setText ("", juce::dontSendNotification);
    editor->placeholderButtons[3]->onClick(); // {{SEED}}
    EXPECT_EQ (node (1).widgets["ckpt_name"].toString(), "{{SEED}}");
}

TEST_F (NodeGraphInspectorTest, AddParamAppendsANumberedEmptyWidgetWithARow)
{
    graph().addNode (acestep::makeNodeSchema ("Bare", "Bare", "test", {}, {}, {}), 600, 300);
    const auto id = graph().nodes.back().id;
    editor->refreshFromEngineGraph();
    editor->selectedNodeId = id;
    editor->refreshFromEngineGraph();
    ASSERT_EQ (editor->inspectorTitleLabel.getText(), "#" + juce::String (id) + " Bare");
    EXPECT_TRUE (editor->inspectorRows.empty());

    editor->addParamButton.onClick();
    editor->addParamButton.onClick();
    EXPECT_EQ (rowNames().joinIntoString (","), "param_1,param_2");
    EXPECT_TRUE (node (id).widgets["param_2"].isString());
    EXPECT_EQ (node (id).widgets["param_2"].toString(), "");

    // A name already taken is emptied, nothing added.
    node (id).widgets.remove ("param_1");
    node (id).widgets.set ("param_2", "kept?");
    editor->addParamButton.onClick();
    EXPECT_EQ (rowNames().joinIntoString (","), "param_2");
    EXPECT_EQ (node (id).widgets["param_2"].toString(), "");
}

TEST_F (NodeGraphInspectorTest, WithoutASelectionTokensAndAddParamDoNothing)
{
    click ({ 700, 500 });
    ASSERT_EQ (editor->inspectorTitleLabel.getText(), "Select a Node");
    const auto before = graphJson();
    editor->addParamButton.onClick();
    for (auto* button : editor->placeholderButtons)
        button->onClick();
    EXPECT_EQ (graphJson(), before);
}
