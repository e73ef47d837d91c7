/*
 * Replaces the stock JUCE painting of scroll bars, buttons, text editors, popup menus, menu bars,
 * combo boxes and sliders. JUCE calls the overrides while a component repaints, passing the
 * geometry and the state to show, so a widget gets this look without drawing code of its own.
 * Widgets not covered here keep the LookAndFeel_V4 drawing.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acestep_ui
{
// The dark look of every window of both programs. Set it on a top-level component so all children
// inherit it; it must outlive them.
class AceStepLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AceStepLookAndFeel();

    // The thumb values run along the bar: a y and a height when it is vertical, an x and a width
    // when it is horizontal.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // Paints behind the caption; the text comes from drawButtonText, which keeps its inherited
    // version.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // Runs after the text is painted, so the outline lies on top of it.
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // icon and textColour may be null.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    // proportion runs from 0 to 1; the matching angle is startAngle + proportion * (endAngle -
    // startAngle), in radians.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float proportion,
                           float startAngle, float endAngle, juce::Slider&) override;
};
} // namespace acestep_ui
