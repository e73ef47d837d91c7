#pragma once

#include "ai/NativeNodeSchema.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace acestep
{
// Finds the node types of the user's custom node packages on a background thread and turns each into a
// schema with isCustom set. A scan first runs the sidecar's scanning script ("scan_custom_nodes.py" under
// the install root's "scripts" folder) with the AI runtime's Python and reads the one JSON object it prints;
// when that yields nothing at all, the loader reads the Python sources itself and picks the type names out
// of NODE_CLASS_MAPPINGS. Results reach the caller on the message thread.
class CustomNodeLoader final : public juce::Thread
{
public:
    // Called once per scan on the message thread with the sorted schemas and the error texts of that scan.
    using Callback = std::function<void (std::vector<NativeNodeSchema> schemas, juce::StringArray errors)>;

    struct Settings
    {
        // Where "scripts/scan_custom_nodes.py" is looked for, in this order. Only the program's own install
        // roots belong here, never the working folder: a folder the program merely starts in must not be
        // able to put a script in its place.
        juce::Array<juce::File> installRoots = defaultInstallRoots();

        // The script's whole output must arrive within this time (the script stops itself after 6 s of
        // scanning); a script still printing or hanging then is stopped with everything it started.
        int scriptOutputDeadlineMs = 20000;

        // After the output has ended, how long the script may take to exit before it is stopped.
        int scriptExitWaitMs = 8000;

        // More output than this is not a scan result; the script is stopped and the output dropped.
        size_t maxScriptOutputBytes = 64 * 1024 * 1024;
    };

    // The folder of the running executable's parent, the executable's folder and the folder three levels
    // above it, in that order.
    static juce::Array<juce::File> defaultInstallRoots();

    // The AI runtime's Python under an install root, or the bare "python3" (looked up on the search path)
    // when the runtime is not installed there.
    static juce::String pythonProgramFor (const juce::File& installRoot);

    CustomNodeLoader();
    explicit CustomNodeLoader (Settings settings);

    // Stops the thread. A scan in progress is abandoned at once (its script, if one runs, is killed with
    // its process group), so this never waits on a script.
    ~CustomNodeLoader() override;

    // Asks for a scan of `folder`; any thread. A request not yet taken is replaced, and its callback is
    // dropped without being called.
    void requestScan (const juce::String& folder, Callback callback);

    // The schemas of the last finished scan, sorted; any thread.
    std::vector<NativeNodeSchema> getSchemas() const;

    // The pieces of a scan, open to tests.
    static void readScriptOutput (const juce::var& output, std::vector<NativeNodeSchema>& schemas, juce::StringArray& errors);
    static void scanSourcesQuick (const juce::File& folder, std::vector<NativeNodeSchema>& schemas);
    static void sortSchemas (std::vector<NativeNodeSchema>& schemas);

private:
    void run() override;
    void scan (const juce::String& folder, Callback callback);

    // Appends what the script reports. Returns a note of the loader's own when the script had to be
    // stopped (it is logged with the script's errors but does not count as an answer from the script).
    juce::String runScanScript (const juce::File& folder, std::vector<NativeNodeSchema>& schemas, juce::StringArray& errors);

    const Settings settings;

    mutable juce::CriticalSection lock;
    juce::String requestedFolder;
    Callback requestedCallback;
    bool pending = false;
    std::vector<NativeNodeSchema> storedSchemas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomNodeLoader)
};
} // namespace acestep
