#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A small decibel box set by dragging, typing or double-clicking. It only reports values through
// onValueChange (dB, minus-infinity flag; the dB is -100 with the flag); the strip turns them into
// engine calls. The trim box and the send box differ in range, drag direction, double-click and look.
class ScrubbyDecibelBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void (float, bool)> onValueChange;

    ~ScrubbyDecibelBox() override;

    void setValue (float dB, bool minusInfinity);
    float getValueDb() const noexcept { return valueDb; }
    bool isMinusInfinity() const noexcept { return minusInfinity; }
    void openInlineEditor();
    bool isEditing() const noexcept { return inlineEditor != nullptr; }
    juce::TextEditor* getInlineEditor() const noexcept { return inlineEditor.get(); }
    // The typed text: "-0" or "inf" give -inf, a number is limited to the range, empty text keeps
    // the value; text that is not a number is refused and the shown value stays.
    void commitText (const juce::String&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

protected:
    struct Range
    {
        float typedMax;   // limit of typed and set values
        float dragMax;    // limit while dragging
    };
    explicit ScrubbyDecibelBox (Range, bool startsAtMinusInfinity);

    virtual float draggedValue (float startDb, int dx, int dy) const = 0;
    virtual void doubleClicked() = 0;
    virtual juce::String editorText() const = 0;
    virtual float editorFontHeight() const = 0;
    void report();
    void closeInlineEditor();

    float valueDb = 0.0f;
    bool minusInfinity = false;
    float dragStartDb = 0.0f;
    bool dragged = false;
    std::unique_ptr<juce::TextEditor> inlineEditor;

private:
    Range range;
};

// The input trim: 0 dB at first, up to +24 dB.
class ScrubbyTrimBox final : public ScrubbyDecibelBox
{
public:
    ScrubbyTrimBox();
    juce::String getDisplayText() const;
    void paint (juce::Graphics&) override;

private:
    float draggedValue (float startDb, int dx, int dy) const override;
    void doubleClicked() override;
    juce::String editorText() const override;
    float editorFontHeight() const override { return 10.0f; }
};

// One aux send level: -inf at first, up to +6 dB; right and up raise it; double-click toggles
// between 0 dB and -inf.
class ScrubbySendBox final : public ScrubbyDecibelBox
{
public:
    explicit ScrubbySendBox (const juce::String& busName);
    juce::String getValueText() const;
    const juce::String& getBusName() const noexcept { return busName; }
    void paint (juce::Graphics&) override;

private:
    float draggedValue (float startDb, int dx, int dy) const override;
    void doubleClicked() override;
    juce::String editorText() const override;
    float editorFontHeight() const override { return 9.0f; }

    juce::String busName;
};
