#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// What every AI dialog shares: its background, its caption style, how it closes itself and how it
// picks one existing file.
namespace ai_dialogs
{
inline const juce::Colour background { 0xff0c0d10 };
inline const juce::Colour captionText { 0xff8b93a7 };

// A caption label: bold, height 11.5, muted text.
void makeCaption (juce::Label&, const juce::String& text);

// A label that shows a chosen file's name in white.
void makeFileLabel (juce::Label&, const juce::String& text);

// Ends the modal state of the dialog window that holds the content (1 after a confirm, 0 after Cancel).
void closeDialog (juce::Component& content, int result);

// The file name of a stored path; empty for an empty path.
juce::String fileNameOf (const juce::String& path);

// A chooser's answer is used only when it names an existing file that is not a folder.
bool isUsableChoice (const juce::File&);

// Opens an asynchronous chooser for one existing file; the holder owns it, so a newer chooser replaces
// an older one and the chooser dies with the dialog. `chosen` runs only for a usable file.
void chooseFile (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title, const juce::String& patterns,
                 std::function<void (const juce::File&)> chosen);

// A multi-line, word-wrapped editor in which Return does not start a new line.
void makeMultiLineEditor (juce::TextEditor&, const juce::String& text);

// A horizontal slider with an editable text box on its right.
void makeStrengthSlider (juce::Slider&, double maximum, double step, double value, int boxWidth, int boxHeight);

// A file label with "Browse..." (76 wide) and "Clear" (58 wide) at the right of the row.
void layoutFileRow (juce::Rectangle<int> row, juce::Component& label, juce::Component& browse, juce::Component& clear);

// Three captioned columns (caption 18 over control 24), from the right: the seed 104 wide, the
// decoder 182 wide, the model in the rest, 8 apart.
void layoutModelRow (juce::Rectangle<int> row, juce::Label& modelCaption, juce::Component& model, juce::Label& vaeCaption,
                     juce::Component& vae, juce::Label& seedCaption, juce::Component& seed);

// The LoRA choosers.
inline constexpr const char* loraChooserTitle = "Select LoRA (.safetensors / .pt)";
inline constexpr const char* loraAdapterChooserTitle = "Select LoRA Adapter (.safetensors / .pt)";
inline constexpr const char* loraPatterns = "*.safetensors;*.pt;*";
} // namespace ai_dialogs
