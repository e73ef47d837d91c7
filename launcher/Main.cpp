/*
 * Generates the program's entry point, which runs a TolvanLauncherApp.
 */
#include "launcher/TolvanLauncherApp.h"

START_JUCE_APPLICATION (TolvanLauncherApp)
