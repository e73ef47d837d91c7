/*
 * Turns drags, typed text and double-clicks into a decibel value with a separate minus-infinity
 * flag. The base class holds the value, the gestures and the inline editor; the trim and send
 * boxes supply the drag formula, the double-click action, the editor's text and the painting.
 * Gestures that set the value end in report(), while setValue() makes no callback, so an owner can
 * write a level back without starting a loop.
 */
#include "mixer/ScrubbyValueBoxes.h"

#include "base/ActivityLog.h"
#include "mixer/ConsoleFaderLaw.h"

#include <cmath>

namespace
{
// At or below floorDb a level counts as minus infinity. valueDb then rests at -60, which gives
// drags a finite start, while the callback receives -100.
constexpr float floorDb = -60.0f, dragFloorDb = -60.5f, reportedMinusInfinityDb = -100.0f;
const juce::Colour textColour (0xfff1f5f9), mutedText (0xff8b93a7), outlineColour (0xff262a35);
} // namespace

ScrubbyDecibelBox::ScrubbyDecibelBox (Range r, bool startsAtMinusInfinity) : range (r)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    if (startsAtMinusInfinity)
    {
        valueDb = dragStartDb = floorDb;
        minusInfinity = true;
    }
}

ScrubbyDecibelBox::~ScrubbyDecibelBox() = default;

void ScrubbyDecibelBox::setValue (float dB, bool minusInf)
{
    // For example, -75 dB becomes minus infinity, and +30 dB on the trim box stops at +24.
    minusInfinity = minusInf || dB <= floorDb;
    valueDb = minusInfinity ? floorDb : juce::jlimit (floorDb, range.typedMax, dB);
    repaint();
}

void ScrubbyDecibelBox::report()
{
    if (onValueChange)
        onValueChange (minusInfinity ? reportedMinusInfinityDb : valueDb, minusInfinity);
    repaint();
}

void ScrubbyDecibelBox::mouseDown (const juce::MouseEvent&)
{
    dragged = false;
    // Each drag event is worked out from this start and the whole distance, so a setValue() during
    // the drag does not add up. Minus infinity starts at -60 dB: 40 px up on the trim box then
    // gives -50 dB.
    dragStartDb = minusInfinity ? floorDb : valueDb;
}

void ScrubbyDecibelBox::mouseDrag (const juce::MouseEvent& e)
{
    // Below 3 px the press still counts as a click, which mouseUp() answers by opening the editor.
    // Once dragged is set, returning to the start does not make it a click again.
    if (juce::roundToInt (e.getDistanceFromDragStart()) < 3)
        return;

    dragged = true;
    const auto v = juce::jlimit (dragFloorDb, range.dragMax,
                                 draggedValue (dragStartDb, juce::roundToInt ((float) e.getDistanceFromDragStartX()),
                                               juce::roundToInt ((float) e.getDistanceFromDragStartY())));
    minusInfinity = v <= floorDb;
    valueDb = minusInfinity ? floorDb : v;
    report();
}

void ScrubbyDecibelBox::mouseUp (const juce::MouseEvent&)
{
    if (! dragged)
        openInlineEditor();
}

void ScrubbyDecibelBox::mouseDoubleClick (const juce::MouseEvent&)
{
    // An open editor is dropped without committing, so its text cannot replace the value that
    // doubleClicked() sets.
    closeInlineEditor();
    doubleClicked();
    report();
}

void ScrubbyDecibelBox::openInlineEditor()
{
    inlineEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *inlineEditor;
    editor.setJustification (juce::Justification::centred);
    editor.setFont (juce::Font (editorFontHeight(), juce::Font::bold));
    editor.setText (editorText(), false);
    editor.selectAll();

    // The editor's callbacks post their work: committing deletes the editor, which must not happen
    // inside its own callback. An answer arriving after the editor closed does nothing.
    juce::Component::SafePointer<ScrubbyDecibelBox> safeThis (this);
    // The address is only compared, never followed, as the editor may be deleted before the posted
    // call runs.
    const auto* editorAddress = &editor;
    const auto later = [safeThis, editorAddress] (std::function<void (ScrubbyDecibelBox&)> work)
    {
        juce::MessageManager::callAsync ([safeThis, editorAddress, work]
        {
            if (safeThis != nullptr && safeThis->inlineEditor.get() == editorAddress)
                work (*safeThis);
        });
    };
    editor.onReturnKey = [later] { later ([] (ScrubbyDecibelBox& box) { box.commitText (box.inlineEditor->getText()); }); };
    // Return and a following loss of focus can both post a commit. The first closes the editor, so
    // the second finds no match and is ignored.
    editor.onFocusLost = editor.onReturnKey;
    editor.onEscapeKey = [later]
    {
        later ([] (ScrubbyDecibelBox& box)
        {
            box.closeInlineEditor();
            box.repaint();
        });
    };

    addAndMakeVisible (editor);
    // Adding a child does not change the box's size, so the editor gets its bounds only through
    // this direct call.
    resized();
    editor.grabKeyboardFocus();
}

void ScrubbyDecibelBox::closeInlineEditor()
{
    inlineEditor.reset();
}

void ScrubbyDecibelBox::commitText (const juce::String& typed)
{
    const auto text = typed.trim();
    closeInlineEditor();

    // This test comes before the number is parsed, because "-0" as a number would just be 0 dB.
    if (console_fader::meansMinusInfinity (text))
    {
        minusInfinity = true;
        valueDb = floorDb;
    }
    else if (text.isNotEmpty())
    {
        const auto number = console_fader::parseNumber (text);
        if (! number.has_value())
        {
            tolvan::activity::warn ("Mixer", "'" + text + "' is not a level in dB; the value stays as it was.");
            repaint();
            return;
        }

        minusInfinity = *number <= floorDb;
        // Typing 40 in the send box gives +6 dB.
        valueDb = minusInfinity ? floorDb : juce::jlimit (floorDb, range.typedMax, (float) *number);
    }
    // Empty text arrives here too, so the unchanged value is reported once more.
    report();
}

void ScrubbyDecibelBox::resized()
{
    if (inlineEditor != nullptr)
        inlineEditor->setBounds (getLocalBounds());
}

//==============================================================================
ScrubbyTrimBox::ScrubbyTrimBox() : ScrubbyDecibelBox ({ 24.0f, 24.0f }, false)
{
    setTooltip ("Trim: Drag up (+24 dB) / down (-inf), click to type (-0 = -inf), double-click = 0.00 dB");
}

juce::String ScrubbyTrimBox::getDisplayText() const
{
    if (minusInfinity)
        return "Trim: -inf";
    // Values that round to zero get a fixed text, so -0.003 does not appear as a signed zero.
    if (std::abs (valueDb) < 0.005f)
        return "Trim: 00.00 dB";
    return "Trim: " + juce::String (valueDb > 0.0f ? "+" : "") + juce::String (valueDb, 2) + " dB";
}

float ScrubbyTrimBox::draggedValue (float startDb, int, int dy) const
{
    // Screen y grows downwards, hence the minus: 40 px up (dy = -40) raises 0 dB to +10 dB.
    // Sideways movement is ignored.
    return startDb - 0.25f * (float) dy;
}

void ScrubbyTrimBox::doubleClicked()
{
    valueDb = 0.0f;
    minusInfinity = false;
}

juce::String ScrubbyTrimBox::editorText() const
{
    // commitText() reads "-0" as minus infinity, so confirming the untouched text keeps that
    // state.
    return minusInfinity ? juce::String ("-0") : juce::String (valueDb, 2);
}

void ScrubbyTrimBox::paint (juce::Graphics& g)
{
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                             juce::jmax ((float) getHeight() - 1.0f, 0.0f));
    g.setColour (juce::Colour (0xff0c0d10));
    g.fillRoundedRectangle (box, 4.0f);

    // The bar spans 84 dB, from -60 to +24, so 0 dB fills 60/84, about 71 percent of the width.
    const auto fraction = minusInfinity ? 0.0f : juce::jlimit (0.0f, 1.0f, (valueDb + 60.0f) / 84.0f);
    g.setColour (juce::Colour (valueDb > 0.05f && ! minusInfinity ? 0x33ff7a18 : 0x3322d3ee));
    g.fillRoundedRectangle (box.withWidth (juce::jmax (box.getWidth() * fraction, 0.0f)), 4.0f);

    g.setColour (outlineColour);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (minusInfinity ? mutedText : textColour);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (getDisplayText(), juce::Rectangle<int> (4, 0, juce::jmax (getWidth() - 8, 0), getHeight()),
                juce::Justification::centred, true);
}

//==============================================================================
ScrubbySendBox::ScrubbySendBox (const juce::String& name) : ScrubbyDecibelBox ({ 6.0f, 6.0f }, true), busName (name)
{
    setTooltip ("Send to " + busName + ": Drag up/down or left/right (-inf to +6 dB), click to type, double-click to toggle 0 dB / -inf");
}

juce::String ScrubbySendBox::getValueText() const
{
    if (minusInfinity)
        return "-inf";
    if (std::abs (valueDb) < 0.05f)
        return "0.0";
    return juce::String (valueDb > 0.0f ? "+" : "") + juce::String (valueDb, 1);
}

float ScrubbySendBox::draggedValue (float startDb, int dx, int dy) const
{
    // Sideways movement counts half: from -10 dB, 16 px right and 8 px up add 0.25 * (8 + 8) = 4
    // dB, giving -6 dB.
    return startDb + 0.25f * ((float) dx / 2.0f - (float) dy);
}

void ScrubbySendBox::doubleClicked()
{
    // The old flag is kept because both new values depend on it. Any finite level goes to minus
    // infinity, not just 0 dB.
    const bool wasMinusInfinity = minusInfinity;
    minusInfinity = ! wasMinusInfinity;
    valueDb = wasMinusInfinity ? 0.0f : floorDb;
}

juce::String ScrubbySendBox::editorText() const
{
    return minusInfinity ? juce::String ("-0") : juce::String (valueDb, 1);
}

void ScrubbySendBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) w - 1.0f, 0.0f), juce::jmax ((float) h - 1.0f, 0.0f));
    const bool boosted = ! minusInfinity && valueDb > 0.05f;

    g.setColour (juce::Colour (0xff0c0d10));
    g.fillRoundedRectangle (box, 3.0f);
    if (! minusInfinity)
    {
        g.setColour (juce::Colour (boosted ? 0x3dff7a18 : 0x3d22d3ee));
        // The bar spans 66 dB, from -60 to +6, so 0 dB fills about 91 percent. The 2 px minimum
        // keeps a level just above -60 dB distinct from minus infinity, which has no bar.
        g.fillRoundedRectangle (box.withWidth (juce::jmax (box.getWidth() * (valueDb + 60.0f) / 66.0f, 2.0f)), 3.0f);
    }
    g.setColour (juce::Colour (minusInfinity ? 0xff262a35 : 0x7322d3ee));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    const auto inner = w - 8;
    // The value takes up to 32 px and the name gets the rest: a box 80 px wide has 72 px inside,
    // leaving 40 for the name.
    const auto valueWidth = juce::jmin (inner, 32);
    g.setFont (juce::Font (8.5f, juce::Font::bold));
    g.setColour (juce::Colour (minusInfinity ? 0xcc8b93a7 : 0xfff1f5f9));
    g.drawText (busName, juce::Rectangle<int> (4, 0, juce::jmax (inner - valueWidth, 0), h), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (minusInfinity ? 0xb28b93a7 : boosted ? 0xffff7a18 : 0xff22d3ee));
    g.drawText (getValueText(), juce::Rectangle<int> (w - 4 - valueWidth, 0, juce::jmax (valueWidth, 0), h),
                juce::Justification::centredRight, false);
}
