/*
 * Stateless helpers that style, fill and place controls for the AI dialogs, working only on the
 * components, rectangle or chooser holder passed in. The file chooser passes its answer through
 * the usability check before the caller hears of it. Both row layouts cut fixed widths from the
 * right, so the last control placed takes whatever width is left.
 */
#include "ai/AiDialogParts.h"

namespace ai_dialogs
{
void makeCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (11.5f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, captionText);
}

void makeFileLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
}

void closeDialog (juce::Component& content, int result)
{
    // Content that sits in no dialog window is left alone, and the result is dropped.
    if (auto* window = content.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

juce::String fileNameOf (const juce::String& path)
{
    // The unchecked factory accepts a path that is not absolute, which the File constructor would
    // assert on.
    return path.isEmpty() ? juce::String() : juce::File::createFileWithoutCheckingPath (path).getFileName();
}

bool isUsableChoice (const juce::File& file)
{
    // A dismissed chooser yields a File with an empty path, so cancelling never reaches the
    // caller's callback.
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

void chooseFile (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title, const juce::String& patterns,
                 std::function<void (const juce::File&)> chosen)
{
    holder = std::make_unique<juce::FileChooser> (title, juce::File(), patterns);
    // Returns before the user has chosen, so whatever the callback refers to must outlive this
    // call.
    holder->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [chosen] (const juce::FileChooser& chooser)
                         {
                             const auto file = chooser.getResult();
                             if (isUsableChoice (file))
                                 chosen (file);
                         });
}

void makeMultiLineEditor (juce::TextEditor& editor, const juce::String& text)
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (false);
    editor.setText (text, false);
}

void makeStrengthSlider (juce::Slider& slider, double maximum, double step, double value, int boxWidth, int boxHeight)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, boxHeight);
    slider.setRange (0.0, maximum, step);
    slider.setNumDecimalPlacesToDisplay (2);
    // Set after the range, because the slider clamps to it: with a maximum of 1.0, a value of 1.5
    // becomes 1.0.
    slider.setValue (value, juce::dontSendNotification);
}
void layoutFileRow (juce::Rectangle<int> row, juce::Component& label, juce::Component& browse, juce::Component& clear)
{
    // A row 300 wide leaves 156 for the label: 300 - 58 - 4 - 76 - 6.
    clear.setBounds (row.removeFromRight (58));
    row.removeFromRight (4);
    browse.setBounds (row.removeFromRight (76));
    row.removeFromRight (6);
    label.setBounds (row);
}

void layoutModelRow (juce::Rectangle<int> row, juce::Label& modelCaption, juce::Component& model, juce::Label& vaeCaption,
                     juce::Component& vae, juce::Label& seedCaption, juce::Component& seed)
{
    const auto column = [] (juce::Rectangle<int> area, juce::Label& caption, juce::Component& control)
    {
        caption.setBounds (area.removeFromTop (18));
        control.setBounds (area.removeFromTop (24));
    };
    column (row.removeFromRight (104), seedCaption, seed);
    row.removeFromRight (8);
    column (row.removeFromRight (182), vaeCaption, vae);
    row.removeFromRight (8);
    // A row 600 wide leaves 298 for the model.
    column (row, modelCaption, model);
}
} // namespace ai_dialogs
