// The add-node menu and the workflow files: import replaces the graph with a workflow read from a JSON
// file, export writes the graph as API-form JSON.
#include "ai/NativeNodeGraphComponent.h"

#include "base/BoundedJson.h"
#include "ai/NodeGraphAddNodeMenu.h"
#include "base/ActivityLog.h"
#include "platform/SafeFileWrite.h"

namespace
{
const juce::String logCategory { "NodeGraph" };

// Workflow files are small; a larger file is not read into memory.
constexpr juce::int64 maxWorkflowFileBytes = 64 * 1024 * 1024;

// Success is told by error staying empty, not by the text: an empty file gives empty text and no
// error, so callers must test error.
juce::String readWorkflowText (const juce::File& file, juce::String& error)
{
    // The size is checked before loading, so an oversized file costs no memory. The limit of
    // 67108864 bytes also fits the int that the string conversion below takes.
    if (file.getSize() > maxWorkflowFileBytes)
    {
        error = "larger than " + juce::File::descriptionOfSizeInBytes (maxWorkflowFileBytes);
        return {};
    }
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        error = "cannot be read";
        return {};
    }
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}
} // namespace

//==============================================================================
std::vector<acestep::NativeNodeSchema> NativeNodeGraphComponent::addNodeMenuSchemas() const
{
    // Built-in schemas come first and custom ones after them. A menu result is turned into an
    // index into this combined list, so its order must not change between building the menu and
    // reading the answer.
    auto schemas = NativeNodeGraph::builtinNodeSchemas();
    // The component's own list wins; the loader is asked only while that list is empty.
    const auto custom = customSchemas.empty() ? customNodeLoader.getSchemas() : customSchemas;
    schemas.insert (schemas.end(), custom.begin(), custom.end());
    return schemas;
}

void NativeNodeGraphComponent::showAddNodeMenu (juce::Point<int> screenPosition, float x, float y)
{
    // The answer adds from this list, so a scan finishing while the menu is open changes nothing.
    auto schemas = addNodeMenuSchemas();
    // The menu has to be built before the next statement moves the list into the callback, which
    // leaves the local one without its contents.
    auto menu = acestep::nodegraph::buildAddNodeMenu (schemas);
    juce::Component::SafePointer<NativeNodeGraphComponent> safeThis (this);
    // The menu answers later, possibly after the editor is gone, so the callback holds a
    // SafePointer and its own copies of the position and the list.
    presentMenu (std::move (menu), screenPosition, [safeThis, schemas = std::move (schemas), x, y] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleAddNodeMenuResult (result, schemas, x, y);
    });
}

// Works on the list the menu was built from, not a fresh one, so the index still means the entry
// the user saw. A negative index adds nothing and leaves the selection alone.
void NativeNodeGraphComponent::handleAddNodeMenuResult (int result, const std::vector<acestep::NativeNodeSchema>& schemas,
                                                        float x, float y)
{
    const auto index = acestep::nodegraph::schemaIndexForAddNodeMenuResult (result, schemas.size());
    if (index < 0)
        return;

    // The nodes selected before stay selected beside the new primary.
    selectedNodeId = graph().addNode (schemas[(size_t) index], x, y);
    // The inspector shows the primary node, which has just become the new one, so its rows must be
    // rebuilt.
    rebuildInspectorForSelectedNode();
    repaint();
}

//==============================================================================
void NativeNodeGraphComponent::importWorkflowFile()
{
    // The chooser is a member because launchAsync returns at once and the dialog needs the object
    // to live on until the user answers.
    fileChooser = std::make_unique<juce::FileChooser> ("Import Workflow / API JSON", juce::File(), "*.json");
    juce::Component::SafePointer<NativeNodeGraphComponent> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  // A cancelled dialog delivers an empty File, which
                                  // importWorkflowFromFile turns away without logging.
                                  if (safeThis != nullptr)
                                      safeThis->importWorkflowFromFile (chooser.getResult());
                              });
}

// Returns true only when the graph was replaced. A path that is no existing file returns false
// silently; later failures are logged as well.
bool NativeNodeGraphComponent::importWorkflowFromFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    // One error string runs through reading, parsing and importing. Each step is tried only while
    // it is empty, so the log reports the first failure.
    juce::String error;
    const auto text = readWorkflowText (file, error);
    juce::var workflow;
    if (error.isEmpty())
        workflow = tolvan::parseBoundedJson (text, error);

    // The graph is replaced only when the file holds a workflow; otherwise graph and editor stay as they were.
    if (error.isEmpty() && graph().importWorkflowJson (workflow, &error))
    {
        ActivityLog::getInstance().info (logCategory, "Imported workflow JSON: " + file.getFileName());
        refreshFromEngineGraph();
        return true;
    }

    ActivityLog::getInstance().error (logCategory, "Failed to parse workflow JSON: " + file.getFileName()
                                                       + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
    return false;
}

//==============================================================================
void NativeNodeGraphComponent::exportWorkflowFile()
{
    // The overwrite question is asked for the file actually written, which may differ from the chosen name.
    fileChooser = std::make_unique<juce::FileChooser> ("Export Workflow API JSON", juce::File(), "*.json");
    juce::Component::SafePointer<NativeNodeGraphComponent> safeThis (this);
    // The flags leave out warnAboutOverwriting, because exportWorkflowToFile asks once the
    // extension is settled.
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->exportWorkflowToFile (chooser.getResult());
                              });
}

// Makes the name end in .json: "song" becomes "song.json", "take.txt" becomes "take.json", and
// "A.JSON" stays, as the extension test ignores case.
juce::File NativeNodeGraphComponent::workflowExportTarget (const juce::File& chosen)
{
    return chosen.hasFileExtension ("json") ? chosen : chosen.withFileExtension ("json");
}

void NativeNodeGraphComponent::exportWorkflowToFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    const auto target = workflowExportTarget (chosen);
    // Only an existing target needs a question; a new file is written at once.
    if (! target.existsAsFile())
    {
        writeWorkflowJson (target);
        return;
    }

    juce::Component::SafePointer<NativeNodeGraphComponent> safeThis (this);
    // Both ways of asking end in this callback. It keeps its own copy of the target, so the file
    // written is the one named in the question.
    auto answer = [safeThis, target] (bool replace)
    {
        if (safeThis != nullptr && replace)
            safeThis->writeWorkflowJson (target);
    };

    // When set, this callback replaces the message box. It must call the answer with true, or
    // nothing is written.
    if (confirmOverwrite)
    {
        confirmOverwrite (target, std::move (answer));
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Export Workflow API JSON")
                             .withMessage ("\"" + target.getFileName() + "\" already exists in " + target.getParentDirectory().getFullPathName()
                                           + ". Replace it?")
                             .withButton ("Replace")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);
    // Result 1 is the first button, "Replace"; the other results count as a refusal.
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
}

void NativeNodeGraphComponent::writeWorkflowJson (const juce::File& target)
{
    auto text = juce::JSON::toString (graph().exportApiJson(), false);
    // Existing CRLF pairs are folded to LF first. Without that step the second replace would turn
    // "\r\n" into "\r\r\n".
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    juce::String error;
    if (tolvan::writeTextSafely (target, text, &error))
    {
        ActivityLog::getInstance().info (logCategory, "Exported API JSON -> " + target.getFullPathName());
        return;
    }

    // The old file, if any, is left as it was.
    const auto message = "Failed to write workflow JSON: " + target.getFullPathName() + " (" + error + ")";
    // The failure is logged in either case, then shown through showError if set, else in a message
    // box.
    ActivityLog::getInstance().error (logCategory, message);
    if (showError)
        showError (message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export Workflow API JSON", message, {}, this);
}
