#pragma once

#include <juce_core/juce_core.h>

namespace tolvan::platform
{
// The running program's own file, read from /proc/self/exe once at start-up. JUCE's
// currentExecutableFile joins the name the program was started by to the folder current at the time of
// the call, so a start as "./Tolvan" or through PATH would make any working folder look like the
// program's own.
juce::File getProgramFile();
} // namespace tolvan::platform
