#include "launcher/LauncherApplication.h"

START_JUCE_APPLICATION (LauncherApplication)
