#pragma once

#include <juce_graphics/juce_graphics.h>

// The shared dark palette of both programs.
namespace acestep_ui::palette
{
inline const juce::Colour windowBackground { 0xff0c0d10 };
inline const juce::Colour panel { 0xff13151a };
inline const juce::Colour control { 0xff1a1d24 };
inline const juce::Colour hover { 0xff242833 };
inline const juce::Colour navPressed { 0xff343742 };
inline const juce::Colour outline { 0xff262a35 };
inline const juce::Colour outlineStrong { 0xff3b4254 };
inline const juce::Colour text { 0xfff1f5f9 };
inline const juce::Colour muted { 0xff8b93a7 };
inline const juce::Colour menuBarText { 0xffa2a8b8 };
inline const juce::Colour accent { 0xff22d3ee };
inline const juce::Colour accentDark { 0xff0e7490 };
inline const juce::Colour record { 0xfff43f5e };
inline const juce::Colour white { 0xffffffff };

// Linux has no Segoe UI; one installed family keeps text measurements stable on every machine.
inline const char* const uiTypefaceName = "DejaVu Sans";
} // namespace acestep_ui::palette
