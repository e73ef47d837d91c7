#pragma once

#include "app/UserPrompts.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// The Export Master dialog's content: edits a copy of the export options with the format, depth,
// quality, dither, range, tail, normalisation and metadata rules, and hands them to the export callback.
class ExportMasterDialogContent final : public juce::Component
{
public:
    using ExportCallback = std::function<void (const DawEngine::ExportMasterOptions&, bool revealFile)>;

    ExportMasterDialogContent (const DawEngine::ExportMasterOptions&, double liveSampleRate, bool loopSet, bool selectionSet,
                               bool revealFile, ExportCallback onExport);
    ~ExportMasterDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static juce::String titleText (double liveSampleRate);

    void updateFormatControls (bool initial);
    void updateDitherEnablement();
    void updateLoudnessControls (bool initial);

    // The options as the controls say; empty, with the reason, when a numeric field in use is no number.
    std::optional<DawEngine::ExportMasterOptions> collectOptions (juce::String* problem = nullptr) const;
    // "Export Master": refuses bad numbers with a notice, else exports and closes the dialog.
    void exportPressed();
    // The destination chooser's completion, callable with a path.
    void destinationChosen (const juce::File&);

    int selectedFormat() const;

    // Replaceable questions (tests answer them directly).
    tolvan::prompts::ConfirmReplace confirmReplace;
    tolvan::prompts::ShowProblem showProblem;

    juce::Label titleLabel, formatHeader, rangeHeader, metadataHeader;
    juce::Label outputLabel, formatLabel, rateLabel, depthLabel, qualityLabel, channelsLabel, rangeLabel, tailLabel,
        normaliseLabel, targetLabel, ceilingLabel, titleFieldLabel, artistLabel, albumLabel;
    juce::TextEditor outputEditor, tailEditor, targetEditor, ceilingEditor, titleEditor, artistEditor, albumEditor;
    juce::TextButton browseButton { "Browse..." };
    juce::ComboBox formatCombo, rateCombo, depthCombo, qualityCombo, channelsCombo, rangeCombo, normaliseCombo;
    juce::ToggleButton ditherToggle { "Enable TPDF Dithering (recommended for 16-bit / 24-bit)" }, trimToggle { "Trim Silence" },
        wrapToggle { "Wrap Tail (Loop)" }, limitToggle { "Limit True Peak" }, revealToggle { "Show Exported File in File Manager" };
    juce::TextButton exportButton { "Export Master" }, cancelButton { "Cancel" };

private:
    void browse();
    void closeDialog (int result);

    DawEngine::ExportMasterOptions options;
    ExportCallback onExport;
    std::unique_ptr<juce::FileChooser> browseChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportMasterDialogContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportMasterDialogContent)
};

// A decimal number typed by the user ("-14", "0.5", "+3.", ".25"); empty for anything else, so a typo
// is refused rather than read as 0.
std::optional<double> parseDecimalField (const juce::String& text);
