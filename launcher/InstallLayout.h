#pragma once

#include <juce_core/juce_core.h>

// Where the launcher finds what it runs and shows, relative to one install folder. The same layout serves
// an installed copy (launcher beside or below the install folder) and a developer tree.
namespace tolvan::launcher
{
// True when the path is set and names an entry that is not a folder.
bool existsAsFile (const juce::File& file);

struct InstallPaths
{
    juce::File installRoot;
    juce::File aceStepDir;
    juce::File pythonExe;
    juce::File dawExe; // empty when no workstation program was found
};

// The first of the launcher's folder E, its parent and the folder three levels above E, and the working
// folder that holds scripts/acestep_ram_manager.py becomes the install root (E when none does).
InstallPaths resolveInstallPaths (const juce::File& launcherFolder, const juce::File& workingFolder);

namespace layout
{
juce::File scriptsFolder (const juce::File& root);
juce::File managerScript (const juce::File& root);
juce::File apiServerScript (const juce::File& root);
juce::File hardwareScript (const juce::File& root);
juce::File setupScript (const juce::File& root);
juce::File iconFile (const juce::File& root);
juce::File logsFolder (const juce::File& root);
juce::File hardwareProfileFile (const juce::File& root);
juce::File backendLogFile (const juce::File& root);
juce::File workstationLogFile (const juce::File& root);
} // namespace layout

constexpr const char* noticesFileName = "THIRD_PARTY_LICENSES.txt";

// The notices file: in the install root (when it is a folder), the launcher's folder E, its parent, the
// two folders above that, and the working folder, in this order; empty when none holds it.
juce::File findNoticesFile (const juce::File& installRoot, const juce::File& launcherFolder, const juce::File& workingFolder);
} // namespace tolvan::launcher
