/*
 * Builds the content of two dialog windows: a painted about panel with version, credits and
 * trademark text, and a scrolling view of the third-party notices. The about panel does not open
 * the second window itself; its licences button closes the panel and then runs the callback given
 * to its constructor. The licences view looks for the notices file on disk once, while it is
 * constructed, and shows a built-in summary when it gets no text from it. Both contents lay out
 * their children in resized() and close through the same helper, which acts on whichever dialog
 * window encloses them.
 */
#include "app/AboutDialogs.h"

#include "app/ProjectUiHelpers.h"
#include "platform/Platform.h"
#include "platform/ProgramFile.h"
#include "ui/Palette.h"

namespace
{
namespace palette = acestep_ui::palette;

// Both notices appear in the about text and in the embedded summary, so an edit here changes the
// two together.
const char* const vstNotice = "VST is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.";
const char* const asioNotice = "ASIO is a trademark and software of Steinberg Media Technologies GmbH.";

// Walks up the parent chain to the dialog window and ends its modal state with result 0. Content
// hosted outside a DialogWindow finds no parent of that class, and the call does nothing.
void closeEnclosingDialog (juce::Component& content)
{
    if (auto* dialog = content.findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}

// Repeats the mark once per character of the heading, so "ABC" with '=' gives "ABC", a line of
// "===" and a final line break. Callers add any blank line that should follow.
juce::String underlined (const juce::String& heading, juce::juce_wchar mark)
{
    return heading + "\n" + juce::String::repeatedString (juce::String::charToString (mark), heading.length()) + "\n";
}
} // namespace

//==============================================================================
AboutDialogContent::AboutDialogContent (std::function<void()> showLicenses) : onShowLicenses (std::move (showLicenses))
{
    iconImage = tolvan_project_ui::loadIcon();

    licensesButton.setColour (juce::TextButton::buttonColourId, palette::accentDark);
    licensesButton.setColour (juce::TextButton::textColourOffId, palette::white);
    licensesButton.onClick = [this]
    {
        // Copied first: closing the dialog deletes this component.
        auto show = onShowLicenses;
        // From here on only the local copy may be used, not the members of this component.
        closeEnclosingDialog (*this);
        // An empty std::function throws when called, so a dialog built without a callback just
        // closes.
        if (show)
            show();
    };
    closeButton.onClick = [this] { closeEnclosingDialog (*this); };
    addAndMakeVisible (licensesButton);
    addAndMakeVisible (closeButton);
    // Setting the size triggers resized(), which places the two buttons.
    setSize (520, 340);
}

AboutDialogContent::~AboutDialogContent() = default;

juce::String AboutDialogContent::versionLine()
{
    return "Version " + juce::String (TOLVAN_VERSION_STRING) + " - Hybrid AI Digital Audio Workstation";
}

juce::String AboutDialogContent::bodyText()
{
    // The first literal is wrapped in a juce::String because two plain character pointers cannot
    // be joined with +.
    return juce::String ("Built with JUCE (Raw Material Software Limited) and Tolvan's own audio engine (the Tolvan developers).\n")
           + "Local AI engines integrate ACE-Step 1.5 XL (MIT / Apache-2.0), Orvex via llama.cpp (MIT) & Qwen3-14B (Apache-2.0), "
             "and Meta SAM Audio (SAM License, Nov 19, 2025).\n\n"
           + vstNotice + "\n" + asioNotice;
}

void AboutDialogContent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll (palette::windowBackground);

    tolvan_project_ui::paintHeaderBand (g, w, getHeight(), 96);
    tolvan_project_ui::paintIcon (g, iconImage, { 20.0f, 18.0f, 60.0f, 60.0f });

    g.setColour (palette::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("TOLVAN", 94, 20, 380, 26, juce::Justification::centredLeft);
    g.setColour (palette::muted);
    g.setFont (juce::Font (12.5f));
    g.drawText (versionLine(), 94, 46, 400, 18, juce::Justification::centredLeft);

    // The card has a fixed height and ends at y = 284, 14 pixels above the button row at the
    // constructed height of 340. The texts in it start at x = 34 and are w - 68 wide, which leaves
    // 14 pixels inside each edge.
    const juce::Rectangle<float> card (20.0f, 110.0f, (float) (w - 40), 174.0f);
    g.setColour (palette::control);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (card, 6.0f, 1.0f);

    g.setColour (palette::accent);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("BUILT WITH & TRADEMARK NOTICES", 34, 120, w - 68, 18, juce::Justification::centredLeft);

    g.setColour (juce::Colour (0xffcbd5e1));
    g.setFont (juce::Font (11.5f));
    g.drawFittedText (bodyText(), 34, 142, w - 68, 132, juce::Justification::topLeft, 10, 1.0f);
}

void AboutDialogContent::resized()
{
    const auto w = getWidth(), h = getHeight();
    licensesButton.setBounds (20, h - 42, juce::jmin (w - 40, 184), 28);
    // The 224 is the licences button's 184 plus three 20 pixel margins' worth less the middle one,
    // so the close button shrinks instead of overlapping: at w = 520 it gets its full 92, at w =
    // 280 it gets 56 and starts at x = 204, where the other button ends, and at 224 or less it has
    // no width.
    const auto closeWidth = juce::jmin (juce::jmax (w - 224, 0), 92);
    closeButton.setBounds (w - closeWidth - 20, h - 42, closeWidth, 28);
}

//==============================================================================
juce::File findNoticesFile (const juce::File& preferredFolder)
{
    // The search order is the preferred folder, the program's folder, three levels of parents
    // above it, then the working directory; the first folder holding the file wins.
    const auto programFolder = tolvan::platform::getProgramFile().getParentDirectory();
    const juce::File candidates[] = {
        preferredFolder.isDirectory() ? preferredFolder : juce::File(),
        programFolder,
        programFolder.getParentDirectory(),
        programFolder.getParentDirectory().getParentDirectory(),
        programFolder.getParentDirectory().getParentDirectory().getParentDirectory(),
        juce::File::getCurrentWorkingDirectory(),
    };
    // A preferred folder that is not a directory became an empty File above and is skipped here.
    for (const auto& folder : candidates)
        if (folder != juce::File())
            if (const auto file = folder.getChildFile ("THIRD_PARTY_LICENSES.txt"); file.existsAsFile())
                return file;
    // The empty File answers false to existsAsFile(), which is how the licences dialog recognises
    // a failed search.
    return {};
}

juce::String embeddedNoticesSummary()
{
    // The underline is measured from the finished title, so it still fits when the version string
    // changes length.
    const juce::String title ("TOLVAN v" + juce::String (TOLVAN_VERSION_STRING) + " - THIRD-PARTY LICENSES & TRADEMARK NOTICES");
    juce::String text;
    text << underlined (title, '=') << "\n"
         << underlined ("TRADEMARK NOTICES", '-') << vstNotice << "\n" << asioNotice << "\n\n"
         << underlined ("CORE FRAMEWORKS & LIBRARIES", '-')
         << "- JUCE (Raw Material Software Limited): Dual AGPLv3 / Commercial JUCE License; the Debian build used here\n"
            "  links the system's zlib, libpng, libjpeg, FreeType, FLAC, libogg/libvorbis and Opus libraries.\n"
         << "- Tolvan's audio engine (the Tolvan developers), linking libsamplerate (BSD-2-Clause), SoundTouch (LGPL-2.1)\n"
            "  and Rubber Band (GPL-2.0-or-later) from the system's packages.\n\n"
         << underlined ("LOCAL AI ENGINES & ON-DEMAND MODELS", '-')
         << "- ACE-Step 1.5 XL: MIT License (code); Apache-2.0 (on-demand checkpoints & Qwen3-Embedding-0.6B).\n"
         << "- Orvex: llama-cpp-python & llama.cpp (MIT); Qwen3-14B GGUF (Apache-2.0, on-demand).\n"
         << "- SAM Audio: Meta SAM License (Last Updated Nov 19, 2025); dacvae (Apache-2.0);\n"
            "  torchdiffeq (MIT); descript-audiotools (MIT).\n"
         << "- Python sidecar packages installed on demand: Python (PSF-2.0), uv (MIT/Apache-2.0), PyTorch/torchvision\n"
            "  (BSD-3-Clause), torchaudio (BSD-2-Clause), transformers & huggingface_hub (Apache-2.0), FastAPI (MIT),\n"
            "  Uvicorn/httpx/NumPy/psutil (BSD-3-Clause), soundfile (BSD-3-Clause, wrapping libsndfile LGPL-2.1).\n\n"
         << "Full license texts are provided in THIRD_PARTY_LICENSES.txt in the Tolvan installation folder.\n";
    return text;
}

LicensesDialogContent::LicensesDialogContent (const juce::File& preferredFolder) : noticesFile (findNoticesFile (preferredFolder))
{
    // The reveal action is a replaceable function; the click handler checks that it is set before
    // calling it.
    revealFile = [] (const juce::File& file) { return tolvan::platform::revealInFileManager (file); };

    const auto found = noticesFile.existsAsFile();
    const auto content = found ? noticesFile.loadFileAsString() : juce::String();
    // Tests the text rather than the file, so a notices file that is empty or cannot be read also
    // falls back to the summary.
    const auto text = content.isNotEmpty() ? content : embeddedNoticesSummary();

    titleLabel.setText (found ? "Showing " + noticesFile.getFullPathName() : juce::String ("Third-Party Licenses & Notices (Embedded Summary)"),
                        juce::dontSendNotification);
    titleLabel.setFont (juce::Font (11.5f));
    titleLabel.setColour (juce::Label::textColourId, palette::muted);

    textView.setMultiLine (true, true);
    textView.setReadOnly (true);
    textView.setCaretVisible (false);
    // Font and text colour apply to text added afterwards, so they are set before setText(). The
    // fixed-width font also makes the underlines as wide as their headings.
    textView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    textView.setColour (juce::TextEditor::backgroundColourId, palette::panel);
    textView.setColour (juce::TextEditor::textColourId, palette::text);
    textView.setColour (juce::TextEditor::outlineColourId, palette::outline);
    textView.setText (text, juce::dontSendNotification);
    // Starts the view at the first line; false means the move selects nothing.
    textView.moveCaretToTop (false);

    revealButton.setEnabled (found);
    revealButton.onClick = [this]
    {
        // The button state was fixed at construction, so the file is checked again in case it was
        // removed while the dialog was open.
        if (noticesFile.existsAsFile() && revealFile)
            revealFile (noticesFile);
    };
    closeButton.onClick = [this] { closeEnclosingDialog (*this); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &titleLabel, &textView, &revealButton, &closeButton })
        addAndMakeVisible (c);
    setSize (740, 560);
}

LicensesDialogContent::~LicensesDialogContent() = default;

void LicensesDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (palette::windowBackground);
}

void LicensesDialogContent::resized()
{
    auto inner = getLocalBounds().reduced (14);
    titleLabel.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 22)));
    inner.removeFromTop (6);
    // The button row is cut off before the text view takes the rest. At 740 by 560 the text gets
    // 712 by 464 pixels.
    auto row = inner.removeFromBottom (juce::jmin (inner.getHeight(), 30));
    inner.removeFromBottom (10);
    textView.setBounds (inner);
    revealButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 170)));
    // Taken from what the reveal button left, so the two cannot overlap and the close button is
    // the first to shrink in a narrow window.
    closeButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 92)));
}
