#pragma once

#include <juce_core/juce_core.h>

// What the main window does with its first project: the start-up path fills it, the main component
// carries it out once.
struct StartupProjectConfig
{
    enum Kind
    {
        keepCurrentProject = 0,
        createProjectInFolder = 1,
        openProjectFile = 2
    };

    int kind = keepCurrentProject;
    juce::String projectName;  // kind 1, already cleaned by the start-up window's name rule
    juce::File parentFolder;   // kind 1: the new project's own folder is made inside it
    juce::File projectFile;    // kind 2
    juce::File scriptFile;     // console script run once the main window exists; only the command line sets it
    bool skipDefaultTemplate = false;
};
