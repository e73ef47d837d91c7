// The launcher's small dialogs: the Hugging Face token, the notices, and the logs folder.
#include "launcher/LauncherComponent.h"
#include "launcher/TokenStore.h"

#include "platform/Platform.h"
#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

using namespace tolvan::launcher;

namespace
{
const char* const vstTrademark = "VST is a registered trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.";

juce::String builtInNotices()
{
    // Puts a rule of the same length under a heading: "ABC" with '=' becomes "ABC", a line break,
    // "===" and another line break.
    const auto underline = [] (const juce::String& title, juce::juce_wchar c)
    { return title + "\n" + juce::String::repeatedString (juce::String::charToString (c), title.length()) + "\n"; };

    // This text stands in when no notices file can be read, so the dialog has something to show
    // even in an incomplete install. Its last line points to the full licence texts, which are not
    // built in.
    juce::String text;
    text << underline ("TOLVAN v1.0.0 - THIRD-PARTY LICENSES & TRADEMARK NOTICES", '=') << "\n"
         << underline ("TRADEMARK NOTICES", '-')
         << vstTrademark << "\n"
         << "ASIO is a trademark and software of Steinberg Media Technologies GmbH, registered in Europe and other countries.\n\n"
         << underline ("CORE FRAMEWORKS & LIBRARIES", '-')
         << "JUCE 7 (GPLv3 / JUCE licence), with the libraries it includes (FLAC: BSD-3-Clause; Ogg and Vorbis: BSD-3-Clause;\n"
         << "  zlib: zlib licence; libjpeg and libpng: their own permissive licences)\n"
         << "Tolvan audio engine (this program's own; in place of Tracktion Engine), using SoundTouch (LGPL-2.1),\n"
         << "  Rubber Band (GPL-2.0+), libsamplerate (BSD-2-Clause), FFTW (GPL-2.0+), libopusenc and opusfile (BSD-3-Clause),\n"
         << "  libebur128 (MIT)\n\n"
         << underline ("LOCAL AI ENGINES & ON-DEMAND MODELS", '-')
         << "ACE-Step 1.5 XL (Apache-2.0)\n"
         << "Orvex engine with llama.cpp (MIT) and its GGUF model (Qwen3: Apache-2.0)\n"
         << "SAM Audio (SAM licence; gated download)\n"
         << "Python packages the sidecar installs: each under its own licence (PyTorch: BSD-3-Clause; others as shipped)\n\n"
         << "Full license texts are provided in THIRD_PARTY_LICENSES.txt in the Tolvan installation folder.\n";
    return text;
}

// The notices dialog's content.
class LauncherLicensesView final : public juce::Component
{
public:
    LauncherLicensesView (const juce::File& file, const juce::String& text) : noticesFile (file)
    {
        header.setText ("Tolvan v1.0.0  |  Copyright (c) Tolvan developers\n" + juce::String (vstTrademark), juce::dontSendNotification);
        header.setFont (juce::Font (acestep_ui::palette::uiTypefaceName, 11.5f, juce::Font::plain));
        header.setColour (juce::Label::textColourId, juce::Colour (0xffcbd5e1));
        addAndMakeVisible (header);

        notices.setMultiLine (true, true);
        notices.setReadOnly (true);
        notices.setScrollbarsShown (true);
        notices.setCaretVisible (false);
        notices.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
        notices.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff13151a));
        notices.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff1f5f9));
        notices.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff262a35));
        notices.setText (text, false);
        // Starts the reader at the top of the text.
        notices.setCaretPosition (0);
        addAndMakeVisible (notices);

        // The view also opens with the built-in text, and then there may be no file to show; the
        // button is grey in that case.
        reveal.setEnabled (existsAsFile (noticesFile));
        reveal.onClick = [this]
        {
            // Looked up again at the click, because the file can be removed while the dialog is
            // open.
            if (existsAsFile (noticesFile))
                tolvan::platform::revealInFileManager (noticesFile);
        };
        close.onClick = [this]
        {
            // The view does not know its window and looks for it among its parents. Ending the
            // modal state closes the dialog, and JUCE then deletes it together with this view.
            if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
                dialog->exitModalState (0);
        };
        addAndMakeVisible (reveal);
        addAndMakeVisible (close);
        // The dialog takes its first size from its content, so the view has to have one before it
        // is handed over. Setting it also runs resized() for the first layout.
        setSize (700, 500);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0c0d10)); }

    void resized() override
    {
        // The fixed strips are cut off first and the text gets what is left, so it alone grows
        // with the window. At 700 x 500 the margins leave 672 x 472; header, buttons and gaps take
        // 36 + 6 + 30 + 10 = 82, so the text is 390 high.
        auto area = getLocalBounds().reduced (14);
        header.setBounds (area.removeFromTop (36));
        area.removeFromTop (6);
        auto row = area.removeFromBottom (30);
        area.removeFromBottom (10);
        notices.setBounds (area);
        // The two buttons are cut from opposite ends of the row, so widening the window widens the
        // gap between them and not the buttons.
        reveal.setBounds (row.removeFromLeft (166));
        close.setBounds (row.removeFromRight (90));
    }

private:
    juce::File noticesFile;
    juce::Label header;
    juce::TextEditor notices;
    juce::TextButton reveal { "Reveal License File" }, close { "Close" };
};
} // namespace

void LauncherComponent::showHfTokenDialog()
{
    // Not held by a smart pointer: the last argument of enterModalState makes JUCE delete the
    // dialog after it is dismissed.
    auto* dialog = new juce::AlertWindow ("Hugging Face Token (for SAM Audio)",
                                          "SAM Audio weights (facebook/sam-audio-base) are gated on Hugging Face.\n"
                                          "1. Request access at https://huggingface.co/facebook/sam-audio-base\n"
                                          "2. Create a Read token at https://huggingface.co/settings/tokens and paste it below:",
                                          juce::MessageBoxIconType::NoIcon);
    // The last argument masks the input, so the token is not readable on the screen while it is
    // pasted.
    dialog->addTextEditor ("token", {}, "HF Access Token (hf_...):", true);
    dialog->addButton ("Save Token", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const SafePointer<LauncherComponent> target (this);
    // The plain `dialog` pointer is usable in the callback because JUCE runs modal callbacks
    // before it deletes the component. The launcher has no such guarantee, so it is held through a
    // SafePointer.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([target, dialog] (int result)
    {
        if (result != 1 || target == nullptr)
            return;

        // Copied tokens often bring spaces or a line break along, which are removed here. If
        // nothing remains, the method returns without saving, so an empty entry does not overwrite
        // a token stored earlier.
        const auto token = dialog->getTextEditorContents ("token").trim();
        if (token.isEmpty())
            return;

        const auto home = userHomeFolder();
        // The log line names the file and leaves out the token, because the log is shown in the
        // window and also written to standard output.
        if (const auto saved = saveHuggingFaceToken (home, token); saved.wasOk())
            target->appendLog ("Saved Hugging Face token to " + tokenFileFor (home).getFullPathName());
        else
            target->appendLog ("[ERR] Failed to write Hugging Face token file: " + saved.getErrorMessage());
    }), true);
}

void LauncherComponent::showLicensesDialog()
{
    const auto file = findNoticesFile (paths.installRoot, launcherFolder, workingFolder);
    // A missing file, an unreadable one and an empty one all end up as empty text, and the
    // built-in notices then take over.
    auto text = existsAsFile (file) ? file.loadFileAsString() : juce::String();
    if (text.isEmpty())
        text = builtInNotices();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Tolvan - Licensing & Third-Party Notices";
    options.dialogBackgroundColour = juce::Colour (0xff0c0d10);
    // The dialog owns the view from here on. It receives the file as well as the text, so its
    // reveal button refers to the same file that was looked up for the text.
    options.content.setOwned (new LauncherLicensesView (file, text));
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    // launchAsync returns while the dialog is still open, so the title bar can be styled here; the
    // pointer is not kept, as the dialog deletes itself when closed.
    if (auto* dialog = options.launchAsync())
        applyDarkTitleBar (dialog);
}

void LauncherComponent::openLogsFolder()
{
    const auto logs = layout::logsFolder (paths.installRoot);
    // Before the first launch there may be no logs folder yet, so it is created to give the file
    // manager something to show. An existing folder is left as it is.
    logs.createDirectory();
    tolvan::platform::revealInFileManager (logs);
}
