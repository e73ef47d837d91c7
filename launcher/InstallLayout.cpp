/*
 * Builds the launcher's paths from an install root and searches for that root, the workstation
 * program and the notices file. Both searches walk an ordered list of places and stop at the first
 * hit, so the order of a list is its priority. resolveInstallPaths must settle the root before
 * deriving the other paths from it, and the layout functions take that root as their argument.
 */
#include "launcher/InstallLayout.h"

namespace tolvan::launcher
{
bool existsAsFile (const juce::File& file)
{
    // An empty File is what the searches here return for "not found", so it can be passed in
    // directly.
    return file != juce::File() && file.exists() && ! file.isDirectory();
}

namespace layout
{
juce::File scriptsFolder (const juce::File& root) { return root.getChildFile ("scripts"); }
juce::File managerScript (const juce::File& root) { return scriptsFolder (root).getChildFile ("acestep_ram_manager.py"); }
juce::File apiServerScript (const juce::File& root) { return scriptsFolder (root).getChildFile ("run_acestep_api_quiet.py"); }
juce::File hardwareScript (const juce::File& root) { return scriptsFolder (root).getChildFile ("hardware_detect.py"); }
juce::File setupScript (const juce::File& root) { return scriptsFolder (root).getChildFile ("setup_ai_env.sh"); }
juce::File iconFile (const juce::File& root) { return root.getChildFile ("assets").getChildFile ("tolvan_icon_256.png"); }
juce::File logsFolder (const juce::File& root) { return root.getChildFile ("logs"); }
juce::File hardwareProfileFile (const juce::File& root) { return logsFolder (root).getChildFile ("hardware_profile.json"); }
juce::File backendLogFile (const juce::File& root) { return logsFolder (root).getChildFile ("acestep_backend.log"); }
juce::File workstationLogFile (const juce::File& root) { return logsFolder (root).getChildFile ("tolvan.log"); }
} // namespace layout

InstallPaths resolveInstallPaths (const juce::File& launcherFolder, const juce::File& workingFolder)
{
    // For a launcher in /a/b/c/d the candidates are /a/b/c/d, /a/b/c and /a, then the working
    // folder; /a/b is the level left out.
    const auto parent = launcherFolder.getParentDirectory();
    // Two levels up is deliberately not a candidate.
    const juce::File candidates[] { launcherFolder, parent, parent.getParentDirectory().getParentDirectory(), workingFolder };

    InstallPaths paths;
    // Set before the loop so that the paths below have a base even when no candidate holds the
    // manager script.
    paths.installRoot = launcherFolder;
    for (const auto& candidate : candidates)
    {
        if (candidate != juce::File() && existsAsFile (layout::managerScript (candidate)))
        {
            paths.installRoot = candidate;
            break;
        }
    }

    // These two paths are built without looking at the disk, so a caller has to check that they
    // exist, as probeHardware does for pythonExe.
    paths.aceStepDir = paths.installRoot.getChildFile ("third_party").getChildFile ("ACE-Step-1.5");
    paths.pythonExe = paths.aceStepDir.getChildFile (".venv").getChildFile ("bin").getChildFile ("python");

    const auto& root = paths.installRoot;
    // The bin folder comes before the root itself, and a Release build before a Debug one.
    const juce::File programs[] {
        root.getChildFile ("bin").getChildFile ("Tolvan"),
        root.getChildFile ("Tolvan"),
        root.getChildFile ("build").getChildFile ("Tolvan_artefacts").getChildFile ("Release").getChildFile ("Tolvan"),
        root.getChildFile ("build").getChildFile ("Tolvan_artefacts").getChildFile ("Debug").getChildFile ("Tolvan"),
    };
    for (const auto& program : programs)
    {
        if (existsAsFile (program))
        {
            paths.dawExe = program;
            break;
        }
    }

    return paths;
}

juce::File findNoticesFile (const juce::File& installRoot, const juce::File& launcherFolder, const juce::File& workingFolder)
{
    juce::Array<juce::File> candidates;
    // The root has the highest priority, but it is skipped when it is not an existing folder.
    if (installRoot.isDirectory())
        candidates.add (installRoot);
    const auto parent = launcherFolder.getParentDirectory();
    candidates.add (launcherFolder);
    candidates.add (parent);
    // This search includes the level that resolveInstallPaths leaves out.
    candidates.add (parent.getParentDirectory());
    candidates.add (parent.getParentDirectory().getParentDirectory());
    candidates.add (workingFolder);

    // Folders may appear twice in the list, for example when the root is the launcher's folder;
    // that costs one more look and cannot change the result.
    for (const auto& folder : candidates)
        if (folder != juce::File() && existsAsFile (folder.getChildFile (noticesFileName)))
            return folder.getChildFile (noticesFileName);

    return {};
}
} // namespace tolvan::launcher
