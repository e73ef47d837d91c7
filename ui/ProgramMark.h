#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acestep_ui
{
// The program's built-in mark, drawn where no icon file exists: a dark rounded square with cyan dots,
// an orange glow and a white mirrored waveform. Its design is 56 x 56 px; it is scaled to fill `box`.
void paintProgramMark (juce::Graphics&, juce::Rectangle<float> box);
} // namespace acestep_ui
