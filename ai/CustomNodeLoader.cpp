/*
 * Runs one low-priority worker thread that turns a folder of Python node packages into a sorted
 * list of schemas. requestScan leaves a folder and a callback in a single slot under the lock; run
 * takes them out, and scan then works without holding it. scan asks the external script first and
 * reads the sources itself only when that gave neither schemas nor errors. The result is stored
 * under the lock for getSchemas, then logged, then posted to the message thread. A shutdown
 * noticed after the script step ends the scan before any of this happens.
 */
#include "ai/CustomNodeLoader.h"

#include "ai/NodeGraphValueReading.h"
#include "base/BoundedJson.h"

#include "base/ActivityLog.h"
#include "platform/ChildProcess.h"
#include "platform/ProgramFile.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace acestep
{
namespace
{
using nodegraph::textsOf;

const juce::String logCategory { "CustomNodes" };

// The source scan's bounds, the same as the scanning script's: a custom nodes folder is user content and
// may hold anything, a link loop or a huge file included.
constexpr int maxSourceFiles = 5000;
// The scanned folder itself counts as depth 1, so folders down to seven levels below it are still
// listed.
constexpr int maxSourceDepth = 8;
constexpr juce::int64 maxSourceFileBytes = 2 * 1024 * 1024;

// The fallback is used only when the key is missing or the value is no object. A key that is
// present with an empty string yields the empty string.
juce::String textOr (const juce::var& object, const char* key, const juce::String& fallback)
{
    const auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (key) ? object[key].toString() : fallback;
}

// A node without "classType" gets an empty one here, and readScriptOutput then drops it. The
// display name falls back to the class type, so classType must be read first.
NativeNodeSchema schemaFromScript (const juce::var& node)
{
    NativeNodeSchema schema;
    schema.classType = textOr (node, "classType", {});
    schema.displayName = textOr (node, "displayName", schema.classType);
    schema.category = textOr (node, "category", "custom_nodes");
    schema.inputPinNames = textsOf (node["inputPinNames"]);
    schema.widgetNames = textsOf (node["widgetNames"]);
    schema.outputTypes = textsOf (node["outputTypes"]);
    schema.isCustom = true;

    // A juce::var shares arrays and objects by reference count; clone gives the schema its own
    // copies instead of parts of the parsed tree.
    if (auto* defaults = node["widgetDefaults"].getDynamicObject())
        for (const auto& property : defaults->getProperties())
            schema.widgetDefaults.set (property.name, property.value.clone());

    return schema;
}

NativeNodeSchema schemaFromSource (const juce::String& name, const juce::File& sourceFile)
{
    NativeNodeSchema schema;
    schema.classType = name;
    schema.displayName = name;
    schema.category = "custom_nodes/" + sourceFile.getParentDirectory().getFileName();
    schema.inputPinNames.add ("input");
    schema.outputTypes.add ("OUTPUT");
    schema.isCustom = true;
    return schema;
}

// The script prints one JSON object and nothing else; JUCE's parser would accept text after it.
bool looksLikeOneObject (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.startsWithChar ('{') && trimmed.endsWithChar ('}');
}

// Every "*.py" below the folder in path order, without following links, within the bounds above.
void collectPythonFiles (const juce::File& folder, int depth, juce::Array<juce::File>& files)
{
    if (depth > maxSourceDepth)
        return;

    // Files and folders are sorted together, so when the file limit cuts a large tree short, it
    // cuts at the same place on each scan of an unchanged tree.
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    children.sort();

    for (const auto& child : children)
    {
        // The array is shared by the whole recursion, so the limit counts files of the entire
        // tree, not of one folder.
        if (files.size() >= maxSourceFiles)
            return;
        // This test has to precede isDirectory, which follows a link and would lead the recursion
        // into its target.
        if (child.isSymbolicLink())
            continue;

        if (child.isDirectory())
            collectPythonFiles (child, depth + 1, files);
        else if (child.hasFileExtension ("py"))
            files.add (child);
    }
}

// The names quoted in a file's NODE_CLASS_MAPPINGS: between its first "{" and the next "}", the text
// between the first two double quotes of each line.
juce::StringArray mappedNames (const juce::String& source)
{
    const auto mapping = source.indexOf ("NODE_CLASS_MAPPINGS");
    if (mapping < 0)
        return {};

    const auto open = source.indexOfChar (mapping, '{');
    const auto close = open < 0 ? -1 : source.indexOfChar (open, '}');
    if (close < 0)
        return {};

    juce::StringArray names;
    for (const auto& line : juce::StringArray::fromLines (source.substring (open + 1, close)))
    {
        // A line such as "MyNode": MyNodeClass, gives MyNode. A line with fewer than two double
        // quotes adds nothing.
        const auto first = line.indexOfChar ('"');
        const auto second = first < 0 ? -1 : line.indexOfChar (first + 1, '"');
        if (second >= 0)
            names.add (line.substring (first + 1, second));
    }
    return names;
}

// An empty folder name logs nothing, since it brings neither an error nor an existing folder. A
// missing folder logs its error but no count.
void logScan (const juce::String& folder, bool folderExists, size_t schemaCount, const juce::StringArray& errors)
{
    for (const auto& error : errors)
        tolvan::activity::warn (logCategory, "Skipped/error: " + error);

    if (folderExists)
        tolvan::activity::info (logCategory, "Loaded " + juce::String (static_cast<juce::int64> (schemaCount)) + " custom node(s) from " + folder);
}
} // namespace

//==============================================================================
juce::Array<juce::File> CustomNodeLoader::defaultInstallRoots()
{
    // For a program at /src/build/app/Release/prog the roots are /src/build/app,
    // /src/build/app/Release and /src.
    const auto executableFolder = tolvan::platform::getProgramFile().getParentDirectory();
    return { executableFolder.getParentDirectory(),
             executableFolder,
             executableFolder.getParentDirectory().getParentDirectory().getParentDirectory() };
}

juce::String CustomNodeLoader::pythonProgramFor (const juce::File& installRoot)
{
    const auto venvPython = installRoot.getChildFile ("third_party/ACE-Step-1.5/.venv/bin/python");
    return venvPython.existsAsFile() ? venvPython.getFullPathName() : juce::String ("python3");
}

CustomNodeLoader::CustomNodeLoader() : CustomNodeLoader (Settings())
{
}

CustomNodeLoader::CustomNodeLoader (Settings loaderSettings)
    : juce::Thread ("AceStep-CustomNodeLoader"), settings (std::move (loaderSettings))
{
    // Started in the constructor body, when all members are initialised, because run uses the lock
    // and the request slot at once.
    startThread (Priority::low);
}

CustomNodeLoader::~CustomNodeLoader()
{
    // The flag is set before the wake-up, so a waiting thread sees it as soon as it wakes. A
    // running script read polls the same flag through shouldStop. The thread must have ended
    // before the members it uses are destroyed.
    signalThreadShouldExit();
    notify();
    stopThread (3000);
}

void CustomNodeLoader::requestScan (const juce::String& folder, Callback callback)
{
    {
        const juce::ScopedLock sl (lock);
        requestedFolder = folder;
        requestedCallback = std::move (callback);
        pending = true;
    }
    // Signalled after the lock is released, so the woken thread need not wait for it.
    notify();
}

std::vector<NativeNodeSchema> CustomNodeLoader::getSchemas() const
{
    // Returns a copy, which stays valid while a later scan replaces the stored list.
    const juce::ScopedLock sl (lock);
    return storedSchemas;
}

void CustomNodeLoader::run()
{
    while (! threadShouldExit())
    {
        juce::String folder;
        Callback callback;
        bool haveRequest = false;
        {
            const juce::ScopedLock sl (lock);
            if (pending)
            {
                folder = requestedFolder;
                callback = std::move (requestedCallback);
                // A moved-from std::function has an unspecified state, so the slot is emptied
                // explicitly.
                requestedCallback = nullptr;
                pending = false;
                haveRequest = true;
            }
        }

        if (haveRequest)
            scan (folder, std::move (callback));
        else
            wait (250);
    }
}

void CustomNodeLoader::scan (const juce::String& folder, Callback callback)
{
    std::vector<NativeNodeSchema> schemas;
    juce::StringArray errors;

    // getChildFile returns an absolute path as it is and resolves a relative one against the
    // working folder. An empty name would give the working folder itself, hence the isNotEmpty
    // test below.
    const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    const bool folderExists = folder.isNotEmpty() && directory.isDirectory();

    if (folderExists)
    {
        // The note is held apart from errors until the fallback has been decided. After a timeout
        // both lists are still empty, so the sources are read, and only then is the note added.
        const auto stopNote = runScanScript (directory, schemas, errors);

        // A scan abandoned for shutdown stores, logs and delivers nothing.
        if (threadShouldExit())
            return;

        if (schemas.empty() && errors.isEmpty())
            scanSourcesQuick (directory, schemas);

        if (stopNote.isNotEmpty())
            errors.add (stopNote);

        sortSchemas (schemas);
    }
    else if (folder.isNotEmpty())
    {
        errors.add ("Custom nodes folder not found: " + folder);
    }

    {
        const juce::ScopedLock sl (lock);
        // An empty or missing folder stores an empty list, so schemas of an earlier scan do not
        // linger.
        storedSchemas = schemas;
    }

    logScan (folder, folderExists, schemas.size(), errors);

    // This comes last because it moves the schemas away, after they were stored and counted. The
    // lambda does not capture this, so a delivery still queued when the loader is destroyed does
    // not touch it.
    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback = std::move (callback), schemas = std::move (schemas), errors]
                                         { callback (schemas, errors); });
}

juce::String CustomNodeLoader::runScanScript (const juce::File& folder, std::vector<NativeNodeSchema>& schemas, juce::StringArray& errors)
{
    juce::File root, script;
    for (const auto& candidate : settings.installRoots)
    {
        const auto file = candidate.getChildFile ("scripts/scan_custom_nodes.py");
        // The first root that holds the script wins, and the Python program is looked for under
        // that same root.
        if (candidate != juce::File() && file.existsAsFile())
        {
            root = candidate;
            script = file;
            break;
        }
    }

    // An empty return means there is no note to report; with both lists untouched, scan goes on to
    // the sources.
    if (script == juce::File())
        return {};

    tolvan::platform::ChildProcess child;
    if (! child.start ({ pythonProgramFor (root), script.getFullPathName(), folder.getFullPathName() }))
        return {};

    const auto shouldStop = [this] { return threadShouldExit(); };
    std::string output;
    const auto status = child.readOutput (output, settings.scriptOutputDeadlineMs, settings.maxScriptOutputBytes, shouldStop);

    using ReadStatus = tolvan::platform::ChildProcess::ReadStatus;
    if (status != ReadStatus::endOfOutput)
    {
        child.killGroup();

        if (status == ReadStatus::deadline)
            return "The node scanning script gave no complete answer within "
                   + juce::String (settings.scriptOutputDeadlineMs / 1000.0, 1) + " s and was stopped: " + script.getFullPathName();
        if (status == ReadStatus::limit)
            return "The node scanning script printed more than "
                   + juce::String (static_cast<juce::int64> (settings.maxScriptOutputBytes / (1024 * 1024)))
                   + " MiB and was stopped: " + script.getFullPathName();
        return {};
    }

    // The output is complete; a script that then does not exit is stopped rather than left behind.
    child.waitForExit (settings.scriptExitWaitMs, shouldStop);
    child.killGroup();

    // The cast to int fits at the default output limit of 64 MiB.
    const auto text = juce::String::fromUTF8 (output.data(), static_cast<int> (output.size()));
    if (! looksLikeOneObject (text))
        return {};

    juce::String error;
    const auto parsed = tolvan::parseBoundedJson (text, error);
    if (parsed.getDynamicObject() == nullptr)
        return {};

    readScriptOutput (parsed, schemas, errors);
    return {};
}

void CustomNodeLoader::readScriptOutput (const juce::var& output, std::vector<NativeNodeSchema>& schemas, juce::StringArray& errors)
{
    // Errors are taken even when "nodes" is absent, and a single one is enough to keep scan from
    // reading the sources.
    errors.addArray (textsOf (output["errors"]));

    if (const auto* nodes = output["nodes"].getArray())
    {
        for (const auto& node : *nodes)
        {
            if (node.getDynamicObject() == nullptr)
                continue;

            auto schema = schemaFromScript (node);
            if (schema.classType.isNotEmpty())
                schemas.push_back (std::move (schema));
        }
    }
}

void CustomNodeLoader::scanSourcesQuick (const juce::File& folder, std::vector<NativeNodeSchema>& schemas)
{
    juce::Array<juce::File> files;
    collectPythonFiles (folder, 1, files);

    for (const auto& file : files)
    {
        // Checked before loading, so an oversized file never enters memory.
        if (file.getSize() > maxSourceFileBytes)
            continue;

        for (const auto& name : mappedNames (file.loadFileAsString()))
            schemas.push_back (schemaFromSource (name, file));
    }
}

void CustomNodeLoader::sortSchemas (std::vector<NativeNodeSchema>& schemas)
{
    // Code-point order equals the byte order of UTF-8, so upper case sorts before lower case.
    std::stable_sort (schemas.begin(), schemas.end(), [] (const NativeNodeSchema& a, const NativeNodeSchema& b)
    {
        // Category decides first, then class type: "Zeta" comes before "alpha". Entries equal in
        // both keep the order in which they were found.
        if (const auto byCategory = a.category.compare (b.category); byCategory != 0)
            return byCategory < 0;
        return a.classType.compare (b.classType) < 0;
    });
}
} // namespace acestep
