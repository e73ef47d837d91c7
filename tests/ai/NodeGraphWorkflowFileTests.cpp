#include "tests/ai/NodeGraphEditorTestSupport.h"
#include "tests/support/FileLimits.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan::test;

class NodeGraphWorkflowFileTest : public NodeGraphEditorTest
{
protected:
    NodeGraphWorkflowFileTest()
    {
        editor->confirmOverwrite = [this] (const juce::File& target, std::function<void (bool)> answer)
        {
            overwriteQuestions.add (target.getFullPathName());
            overwriteAnswer = std::move (answer);
        };
        editor->showError = [this] (const juce::String& message) { errorsShown.add (message); };
    }

    juce::String apiJson() { return juce::JSON::toString (graph().exportApiJson(), true); }

    bool loggedStartingWith (int level, const juce::String& prefix)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.category == "NodeGraph" && e.message.startsWith (prefix))
                return true;
        return false;
    }

    juce::StringArray overwriteQuestions;
    std::function<void (bool)> overwriteAnswer;
    juce::StringArray errorsShown;
};

TEST_F (NodeGraphWorkflowFileTest, ExportThenImportKeepsWhatTheApiFormCarries)
{
    for (auto build : { &NativeNodeGraph::buildAceStepAudioPreset, &NativeNodeGraph::buildOrvexGeneratePreset,
                        &NativeNodeGraph::buildSamAudioPreset })
    {
        (graph().*build)();
        graph().nodes[1].widgets.set ("typed", "{{PROMPT}} and more");
        editor->refreshFromEngineGraph();
        const auto exported = apiJson();
        const auto file = temp.file ("flow.json");
        editor->exportWorkflowToFile (file);
        if (! overwriteQuestions.isEmpty())
            overwriteAnswer (true);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (logged (ActivityLog::Info, "NodeGraph", "Exported API JSON -> " + file.getFullPathName()));

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n")) << "multi-line, CR LF";
        EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text), true), exported);

        graph().buildSamAudioPreset();
        graph().nodes.clear();
        graph().addNode (acestep::makeNodeSchema ("Other", "", "", {}, {}, {}), 0, 0);
        graph().nodes.back().id = 99; // an id the workflow does not have
        editor->refreshFromEngineGraph();
        const auto presetBefore = graph().activePreset;
        ASSERT_TRUE (editor->importWorkflowFromFile (file));
        EXPECT_EQ (apiJson(), exported);
        EXPECT_EQ (graph().activePreset, presetBefore) << "an import keeps the preset";
        EXPECT_TRUE (logged (ActivityLog::Info, "NodeGraph", "Imported workflow JSON: flow.json"));
        EXPECT_EQ (editor->selectedNodeId, 1) << "the editor shows the imported graph";
        EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#1 " + graph().nodes.front().classType);
        overwriteQuestions.clear();
    }
}

TEST_F (NodeGraphWorkflowFileTest, ExportPutsOnTheJsonExtensionUnlessItIsThere)
{
    EXPECT_EQ (NativeNodeGraphComponent::workflowExportTarget (temp.file ("flow.txt")), temp.file ("flow.json"));
    EXPECT_EQ (NativeNodeGraphComponent::workflowExportTarget (temp.file ("flow")), temp.file ("flow.json"));
    EXPECT_EQ (NativeNodeGraphComponent::workflowExportTarget (temp.file ("flow.JSON")), temp.file ("flow.JSON"));

    editor->exportWorkflowToFile (temp.file ("flow.txt"));
    EXPECT_TRUE (temp.file ("flow.json").existsAsFile());
    EXPECT_FALSE (temp.file ("flow.txt").exists());
    editor->exportWorkflowToFile ({}); // a cancelled chooser
    EXPECT_TRUE (overwriteQuestions.isEmpty());
}

TEST_F (NodeGraphWorkflowFileTest, ExportOntoAnExistingFileAsksFirstAndKeepsItWhenDeclined)
{
    const auto file = temp.file ("flow.json");
    file.replaceWithText ("old content");

    editor->exportWorkflowToFile (temp.file ("flow.txt")); // the question names the file that would be replaced
    ASSERT_EQ (overwriteQuestions, juce::StringArray (file.getFullPathName()));
    overwriteAnswer (false);
    EXPECT_EQ (file.loadFileAsString(), "old content");

    editor->exportWorkflowToFile (file);
    ASSERT_EQ (overwriteQuestions.size(), 2);
    graph().nodes.front().widgets.set ("changed", "after the question"); // what is written is the graph at the answer
    overwriteAnswer (true);
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (file), true), apiJson());
    EXPECT_TRUE (errorsShown.isEmpty());

    editor.reset();
    overwriteAnswer (true); // an answer after the editor is gone does nothing
}

TEST_F (NodeGraphWorkflowFileTest, AFailedExportIsLoggedWithThePathAndShown)
{
    juce::File folder;
    std::unique_ptr<SmallFileSystem> mounted;
    if (::geteuid() == 0)
    {
        // Permissions do not stop root; a read-only mount does.
        mounted = std::make_unique<SmallFileSystem> (256);
        if (! mounted->isMounted())
            GTEST_SKIP() << mounted->whyNot();
        mounted->folder().getChildFile ("existing.json").replaceWithText ("old");
        ASSERT_EQ (::mount ("none", mounted->folder().getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        folder = mounted->folder();
    }
    else
    {
        folder = temp.file ("locked");
        folder.createDirectory();
        folder.getChildFile ("existing.json").replaceWithText ("old");
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
    }

    const auto target = folder.getChildFile ("flow.json");
    editor->exportWorkflowToFile (target);
    EXPECT_FALSE (target.exists());
    ASSERT_EQ (errorsShown.size(), 1);
    EXPECT_TRUE (errorsShown[0].startsWith ("Failed to write workflow JSON: " + target.getFullPathName() + " ("));
    EXPECT_TRUE (logged (ActivityLog::Error, "NodeGraph", errorsShown[0]));
    EXPECT_FALSE (loggedStartingWith (ActivityLog::Info, "Exported"));

    const auto existing = folder.getChildFile ("existing.json");
    editor->exportWorkflowToFile (existing);
    ASSERT_EQ (overwriteQuestions.size(), 1);
    overwriteAnswer (true);
    EXPECT_EQ (errorsShown.size(), 2);
    EXPECT_EQ (existing.loadFileAsString(), "old");

    if (mounted != nullptr)
        ::mount ("none", mounted->folder().getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT, nullptr);
    else
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (NodeGraphWorkflowFileTest, ARejectedFileChangesNeitherTheGraphNorTheEditor)
{
    struct Case
    {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        { "broken.json", "{\"nodes\": [" },
        { "empty-nodes.json", "{\"nodes\": []}" },
        { "array.json", "[1, 2, 3]" },
        { "text.json", "\"a workflow\"" },
        { "no-class.json", "{\"3\": {\"inputs\": {}}}" },
        { "deep.json", nullptr },
    };

    editor->viewOffset = { -40, 7 };
    click (bodyOf (3));
    editor->selectedNodeIds = { 2, 3 };
    const auto graphBefore = graphJson();
    const auto rowsBefore = rowNames();

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        file.replaceWithText (c.text != nullptr ? juce::String (c.text) : juce::String::repeatedString ("[", 5000));
        EXPECT_FALSE (editor->importWorkflowFromFile (file)) << c.name;
        EXPECT_EQ (graphJson(), graphBefore) << c.name;
        EXPECT_EQ (editor->selectedNodeId, 3);
        EXPECT_EQ (editor->selectedNodeIds, (std::set<int> { 2, 3 }));
        EXPECT_EQ (rowNames(), rowsBefore);
        EXPECT_EQ (editor->viewOffset, juce::Point<float> (-40, 7));
        EXPECT_TRUE (loggedStartingWith (ActivityLog::Error, "Failed to parse workflow JSON: " + juce::String (c.name)))
            << c.name;
    }
    EXPECT_FALSE (loggedStartingWith (ActivityLog::Error, "Failed to parse workflow JSON: " + temp.path().getFullPathName()))
        << "the file's name only, not its folder";
}

TEST_F (NodeGraphWorkflowFileTest, AMissingFileOrAFolderIsIgnoredSilently)
{
    const auto before = graphJson();
    EXPECT_FALSE (editor->importWorkflowFromFile (temp.file ("missing.json")));
    EXPECT_FALSE (editor->importWorkflowFromFile (temp.path()));
    EXPECT_FALSE (editor->importWorkflowFromFile ({}));
    EXPECT_EQ (graphJson(), before);
    EXPECT_FALSE (loggedStartingWith (ActivityLog::Info, {}));
    EXPECT_FALSE (loggedStartingWith (ActivityLog::Error, {}));
}

TEST_F (NodeGraphWorkflowFileTest, AnImportKeepsThePrimaryOnlyWhenTheNewGraphHasThatId)
{
    const auto file = temp.file ("two.json");
    file.replaceWithText (R"({"5": {"class_type": "A", "inputs": {}}, "9": {"class_type": "B", "inputs": {"x": ["5", 0]}}})");

    click (bodyOf (2));
    ASSERT_TRUE (editor->importWorkflowFromFile (file));
    EXPECT_EQ (editor->selectedNodeId, 5) << "no node 2 any more: the first node";

    click (bodyOf (9));
    ASSERT_TRUE (editor->importWorkflowFromFile (file));
    EXPECT_EQ (editor->selectedNodeId, 9);
    EXPECT_EQ (editor->selectedNodeIds, std::set<int> { 9 });
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#9 B");
}
