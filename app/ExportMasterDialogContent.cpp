/*
 * Fills a form from one set of export options and reads it back into another when Export is
 * pressed. The constructor sets the controls without notifications, attaches the handlers and then
 * runs updateFormatControls and updateLoudnessControls once, so that dependent controls match the
 * stored choices. Later format changes rebuild the depth and quality lists and end in
 * updateDitherEnablement. exportPressed hands what collectOptions accepts to the callback and
 * closes the dialog, while an unreadable number in use keeps it open. Browsing changes only the
 * path text; writing the file is up to the callback.
 */
#include "app/ExportMasterDialogContent.h"

#include "ui/Palette.h"

namespace
{
namespace palette = acestep_ui::palette;

// Runs parallel to rateNames: combo id i + 1 stands for entry i in both, so the two must keep the
// same order and length.
constexpr double offlineRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const char* const rateNames[] = { "44.1 kHz (CD / Streaming)", "48 kHz (Video / Standard)", "88.2 kHz (2x CD)",
                                  "96 kHz (Hi-Res)",           "176.4 kHz (4x CD)",          "192 kHz (Mastering Hi-Res)" };

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

void styleHeader (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Colour colour, float height)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height, juce::Font::bold));
    label.setColour (juce::Label::textColourId, colour);
    parent.addAndMakeVisible (label);
}

// Ids 1 to 5 stand for formats 0 to 4, so id 3 gives 2 (FLAC). Id 0, which means no selection,
// falls back to 0.
int formatFromComboId (int id)
{
    return id >= 2 && id <= 5 ? id - 1 : 0;
}
} // namespace

// Checks the whole text before converting it, because getDoubleValue reads unusable text as 0.
// "-14.0", ".5" and "5." pass; "1,5", "1e3", "1.2.3", a lone "-" and an empty field give nullopt.
std::optional<double> parseDecimalField (const juce::String& text)
{
    const auto t = text.trim();
    int digits = 0, dots = 0;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else if (c == '.')
            ++dots;
        else if (! ((c == '-' || c == '+') && i == 0))
            return std::nullopt;
    }
    if (digits == 0 || dots > 1)
        return std::nullopt;
    return t.getDoubleValue();
}

juce::String ExportMasterDialogContent::titleText (double liveSampleRate)
{
    return "Export Master Mix  |  Live Playback: " + juce::String (juce::roundToInt (liveSampleRate))
           + " Hz (Master offline render sample rate is independent)";
}

ExportMasterDialogContent::ExportMasterDialogContent (const DawEngine::ExportMasterOptions& initialOptions, double liveSampleRate,
                                                      bool loopSet, bool selectionSet, bool revealFile, ExportCallback callback)
    : options (initialOptions), onExport (std::move (callback))
{
    // The prompts are members, so the browse and export steps below call whatever is set in them.
    confirmReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
    { tolvan::prompts::confirmReplace (this, file, std::move (answer)); };
    showProblem = [this] (const juce::String& title, const juce::String& message) { tolvan::prompts::showProblem (this, title, message); };

    styleHeader (*this, titleLabel, titleText (liveSampleRate), palette::text, 11.5f);
    styleHeader (*this, formatHeader, "FORMAT & ENCODING", palette::accent, 11.5f);
    styleHeader (*this, rangeHeader, "RANGE, TAIL & LOUDNESS", palette::accent, 11.5f);
    styleHeader (*this, metadataHeader, "METADATA (OPTIONAL)", palette::accent, 11.5f);
    const std::pair<juce::Label*, const char*> fieldLabels[] = {
        { &outputLabel, "Output File:" },        { &formatLabel, "Audio Format:" },        { &rateLabel, "Sample Rate (Offline):" },
        { &depthLabel, "Bit Depth:" },           { &qualityLabel, "Quality / Compression:" }, { &channelsLabel, "Channels:" },
        { &rangeLabel, "Render Range:" },        { &tailLabel, "Tail Allowance (sec):" }, { &normaliseLabel, "Normalization:" },
        { &targetLabel, "Target (dB / LUFS):" }, { &ceilingLabel, "TP Ceiling (dBTP):" }, { &titleFieldLabel, "Title:" },
        { &artistLabel, "Artist:" },             { &albumLabel, "Album:" },
    };
    for (auto& [label, text] : fieldLabels)
        styleHeader (*this, *label, text, palette::muted, 11.0f);

    outputEditor.setText (options.destinationPath, juce::dontSendNotification);
    browseButton.onClick = [this] { browse(); };

    formatCombo.addItemList ({ "WAV (Uncompressed PCM / Float)", "AIFF (Uncompressed PCM)", "FLAC (Lossless Compressed)",
                               "OGG Vorbis (Lossy Compressed)", "Opus (Lossy Compressed)" },
                             1);
    // A stored format outside 0 to 4 is clamped to the nearest entry: 9 selects id 5, Opus.
    formatCombo.setSelectedId (juce::jlimit (0, 4, options.format) + 1, juce::dontSendNotification);

    for (int i = 0; i < 6; ++i)
        rateCombo.addItem (rateNames[i], i + 1);
    // 48 kHz is the fallback when no listed rate lies within 10 Hz. A device rate of 44098 selects
    // 44.1 kHz, while 22050 ends at id 2.
    int rateId = 2;
    for (int i = 0; i < 6; ++i)
        if (std::abs (offlineRates[i] - options.sampleRate) <= 10.0)
            rateId = i + 1;
    rateCombo.setSelectedId (rateId, juce::dontSendNotification);
    rateCombo.setTooltip ("Decoupled from live audio playback sample rate. Render higher or lower without changing project playback.");

    channelsCombo.addItem ("Stereo (2 ch)", 1);
    channelsCombo.addItem ("Mono (1 ch)", 2);
    channelsCombo.setSelectedId (options.mono ? 2 : 1, juce::dontSendNotification);

    ditherToggle.setToggleState (options.dither, juce::dontSendNotification);
    ditherToggle.setTooltip ("Applies triangular (TPDF) dithering when exporting integer PCM formats (16-bit / 24-bit).");

    rangeCombo.addItem ("Full Project", 1);
    rangeCombo.addItem (loopSet ? "Loop Range" : "Loop Range (No Loop Set)", 2);
    rangeCombo.addItem (selectionSet ? "Timeline Selection" : "Timeline Selection (Empty)", 3);
    rangeCombo.setItemEnabled (2, loopSet);
    rangeCombo.setItemEnabled (3, selectionSet);
    auto rangeId = juce::jlimit (0, 2, options.rangeMode) + 1;
    // A remembered range that no longer exists would select a disabled entry, so the choice
    // returns to Full Project.
    if ((rangeId == 2 && ! loopSet) || (rangeId == 3 && ! selectionSet))
        rangeId = 1;
    rangeCombo.setSelectedId (rangeId, juce::dontSendNotification);

    tailEditor.setText (oneDecimal (options.tailSeconds), juce::dontSendNotification);
    tailEditor.setTooltip ("Extra seconds rendered after range end so reverbs and delays decay naturally.");
    trimToggle.setToggleState (options.trimSilence, juce::dontSendNotification);
    wrapToggle.setToggleState (options.wrapTail, juce::dontSendNotification);
    wrapToggle.setTooltip ("Mixes tail reverb/delay back onto the start for seamless loops (requires Tail > 0).");
    // Wrapping and trimming exclude each other: ticking one clears the other, without a
    // notification so that the handlers do not trigger each other. Wrapping also needs a tail, so
    // an unreadable one or one of at most 0.05 s becomes 2.0; a tail of 3.5 stays.
    wrapToggle.onClick = [this]
    {
        if (! wrapToggle.getToggleState())
            return;
        trimToggle.setToggleState (false, juce::dontSendNotification);
        const auto tail = parseDecimalField (tailEditor.getText());
        if (! tail.has_value() || *tail <= 0.05)
            tailEditor.setText ("2.0", juce::dontSendNotification);
    };
    trimToggle.onClick = [this]
    {
        if (trimToggle.getToggleState())
            wrapToggle.setToggleState (false, juce::dontSendNotification);
    };

    normaliseCombo.addItemList ({ "Off", "Peak Level (dBFS)", "RMS Level (dBFS)", "Loudness (Int. LUFS)" }, 1);
    normaliseCombo.setSelectedId (juce::jlimit (0, 3, options.normaliseMode) + 1, juce::dontSendNotification);
    normaliseCombo.onChange = [this]
    {
        // Each mode has its own unit, so a number left from another mode would mean something
        // else; choosing a mode puts in its default. Off leaves the text alone. The constructor
        // selects the stored mode without a notification, so the stored target is not overwritten.
        switch (normaliseCombo.getSelectedId())
        {
            case 2: targetEditor.setText ("-1.0", juce::dontSendNotification); break;
            case 3: targetEditor.setText ("-12.0", juce::dontSendNotification); break;
            case 4: targetEditor.setText ("-14.0", juce::dontSendNotification); break;
            default: break;
        }
        updateLoudnessControls (false);
    };
    targetEditor.setText (oneDecimal (options.normaliseTarget), juce::dontSendNotification);
    limitToggle.setToggleState (options.limitTruePeak, juce::dontSendNotification);
    limitToggle.onClick = [this] { updateLoudnessControls (false); };
    ceilingEditor.setText (oneDecimal (options.truePeakCeiling), juce::dontSendNotification);

    titleEditor.setText (options.title, juce::dontSendNotification);
    artistEditor.setText (options.artist, juce::dontSendNotification);
    albumEditor.setText (options.album, juce::dontSendNotification);

    revealToggle.setToggleState (revealFile, juce::dontSendNotification);
    exportButton.setColour (juce::TextButton::buttonColourId, palette::accentDark);
    exportButton.onClick = [this] { exportPressed(); };
    cancelButton.onClick = [this] { closeDialog (0); };

    // Attached after the stored format is selected; the first update is the explicit call below.
    formatCombo.onChange = [this] { updateFormatControls (false); };
    depthCombo.onChange = [this] { updateDitherEnablement(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &outputEditor, &browseButton, &formatCombo, &rateCombo, &depthCombo, &qualityCombo, &channelsCombo, &ditherToggle,
             &rangeCombo, &tailEditor, &trimToggle, &wrapToggle, &normaliseCombo, &targetEditor, &limitToggle, &ceilingEditor,
             &titleEditor, &artistEditor, &albumEditor, &revealToggle, &exportButton, &cancelButton })
        addAndMakeVisible (c);

    // `true` makes the first pass take the stored depth and quality instead of the defaults that a
    // format change brings.
    updateFormatControls (true);
    updateLoudnessControls (true);
    setSize (620, 565);
}

ExportMasterDialogContent::~ExportMasterDialogContent()
{
    // Drops a chooser that may still be open before the other members are destroyed.
    browseChooser.reset();
}

int ExportMasterDialogContent::selectedFormat() const
{
    return formatFromComboId (formatCombo.getSelectedId());
}

void ExportMasterDialogContent::updateFormatControls (bool initial)
{
    const auto format = selectedFormat();
    const auto ext = DawEngine::getFileExtensionForFormat (format);

    const auto path = outputEditor.getText().trim();
    // Only a path with a different ending is rewritten, and it then also becomes absolute,
    // starting from the current working folder. An empty field stays empty.
    if (path.isNotEmpty() && ! path.endsWithIgnoreCase (ext))
        outputEditor.setText (juce::File::getCurrentWorkingDirectory().getChildFile (path).withFileExtension (ext).getFullPathName(),
                              juce::dontSendNotification);

    // Read before the list is cleared, since clearing loses the selection. The item ids are the
    // bit depths themselves, so the selected id can be used as the depth directly.
    const auto remembered = initial ? options.bitDepth : depthCombo.getSelectedId();
    depthCombo.clear (juce::dontSendNotification);
    if (format == 0)
    {
        depthCombo.addItem ("16-bit PCM", 16);
        depthCombo.addItem ("24-bit PCM", 24);
        depthCombo.addItem ("32-bit Float", 32);
        // 24-bit is the default for anything but a remembered 16 or 32.
        depthCombo.setSelectedId (remembered == 16 || remembered == 32 ? remembered : 24, juce::dontSendNotification);
        depthCombo.setEnabled (true);
    }
    else if (format <= 2)
    {
        depthCombo.addItem ("16-bit PCM", 16);
        depthCombo.addItem ("24-bit PCM", 24);
        // AIFF and FLAC offer no float entry here, so a remembered 32 becomes 24.
        depthCombo.setSelectedId (remembered == 16 ? 16 : 24, juce::dontSendNotification);
        depthCombo.setEnabled (true);
    }
    else
    {
        // The lossy formats have one fixed entry. The disabled combo also tells collectOptions to
        // report 32.
        depthCombo.addItem ("Auto (Lossy Float)", 32);
        depthCombo.setSelectedId (32, juce::dontSendNotification);
        depthCombo.setEnabled (false);
    }

    qualityCombo.clear (juce::dontSendNotification);
    const auto qualities = DawEngine::getQualityOptionsForFormat (format);
    // An empty list means the format has no quality setting; the disabled combo makes
    // collectOptions report 0.
    if (qualities.isEmpty())
    {
        qualityCombo.addItem ("Uncompressed", 1);
        qualityCombo.setSelectedId (1, juce::dontSendNotification);
        qualityCombo.setEnabled (false);
    }
    else
    {
        qualityCombo.addItemList (qualities, 1);
        // Defaults after a format change: entry 5 for FLAC, entry 9 or the last one for OGG, and
        // "256 kbps" for Opus. With 8 OGG entries, min (9, 7) gives 7. If the Opus text is not in
        // the list, indexOf returns -1, which is raised to 0.
        int index = 0;
        if (format == 2)
            index = 5;
        else if (format == 3)
            index = juce::jmin (9, qualities.size() - 1);
        else if (format == 4)
            index = juce::jmax (0, qualities.indexOf ("256 kbps"));
        // The stored quality is an index into the list of its own format, so it is used only while
        // that format is still selected.
        if (initial && format == options.format)
            index = options.quality;
        // The index is clamped to the list and moved by one, because combo ids start at 1.
        qualityCombo.setSelectedId (juce::jlimit (0, qualities.size() - 1, index) + 1, juce::dontSendNotification);
        qualityCombo.setEnabled (true);
    }

    // The depth list was rebuilt without notifications, so its onChange did not run and the dither
    // state has to be refreshed here.
    updateDitherEnablement();
}

void ExportMasterDialogContent::updateDitherEnablement()
{
    // Dither applies to 16 and 24 bits in formats 0 to 2. Elsewhere the tick is removed as well as
    // disabled, and it does not come back by itself when an integer depth is chosen again.
    const auto enabled = selectedFormat() <= 2 && depthCombo.getSelectedId() < 32;
    ditherToggle.setEnabled (enabled);
    if (! enabled)
        ditherToggle.setToggleState (false, juce::dontSendNotification);
}

void ExportMasterDialogContent::updateLoudnessControls (bool)
{
    // Ids 1 to 4 become modes 0 to 3. The limiter is available only for loudness, mode 3, and the
    // ceiling needs the limiter to be ticked too.
    const auto mode = normaliseCombo.getSelectedId() - 1;
    targetEditor.setEnabled (mode != 0);
    limitToggle.setEnabled (mode == 3);
    ceilingEditor.setEnabled (mode == 3 && limitToggle.getToggleState());
}

std::optional<DawEngine::ExportMasterOptions> ExportMasterDialogContent::collectOptions (juce::String* problem) const
{
    // Starts from the options given at construction, so values without a control here, such as
    // rangeStart and rangeEnd, pass through unchanged.
    auto result = options;
    const auto path = outputEditor.getText().trim();
    // A relative path is resolved against the working folder. An empty one is kept empty, as it
    // would otherwise resolve to that folder itself.
    result.destinationPath = path.isEmpty() ? juce::String() : juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
    result.format = selectedFormat();
    // Clamped before indexing, so an empty selection (id 0) reads the first rate instead of a
    // place before the array. Id 4 gives 96000.
    result.sampleRate = offlineRates[juce::jlimit (1, 6, rateCombo.getSelectedId()) - 1];
    result.bitDepth = depthCombo.isEnabled() ? depthCombo.getSelectedId() : 32;
    result.quality = qualityCombo.isEnabled() ? juce::jmax (0, qualityCombo.getSelectedId() - 1) : 0;
    result.mono = channelsCombo.getSelectedId() == 2;
    result.dither = ditherToggle.isEnabled() && ditherToggle.getToggleState();
    result.rangeMode = juce::jlimit (0, 2, rangeCombo.getSelectedId() - 1);
    result.useMasterPlugins = true;
    result.trimSilence = trimToggle.getToggleState();
    result.wrapTail = wrapToggle.getToggleState();
    result.normaliseMode = juce::jlimit (0, 3, normaliseCombo.getSelectedId() - 1);
    result.limitTruePeak = limitToggle.getToggleState();
    result.title = titleEditor.getText().trim();
    result.artist = artistEditor.getText().trim();
    result.album = albumEditor.getText().trim();

    // A number field in use must hold a number: a typo read as 0 would be a 0 LUFS or 0 dBTP export.
    juce::StringArray refused;
    // A readable number is clamped, even if its field is not in use: a tail of "45" becomes 30.0.
    // An unreadable one is refused when the field is in use; otherwise the stored value is kept,
    // so a disabled field cannot block the export.
    const auto readField = [&refused] (const juce::TextEditor& editor, const char* name, bool inUse, double low, double high,
                                       double keep) -> double
    {
        if (const auto value = parseDecimalField (editor.getText()))
            return juce::jlimit (low, high, *value);
        if (inUse)
            refused.add (juce::String (name) + " '" + editor.getText() + "' is not a number.");
        return keep;
    };
    result.tailSeconds = readField (tailEditor, "Tail Allowance", true, 0.0, 30.0, options.tailSeconds);
    // With normalisation on, "3" is clamped to 0.0 and "-70" to -60.0.
    result.normaliseTarget = (float) readField (targetEditor, "Normalization Target", result.normaliseMode != 0, -60.0, 0.0,
                                                options.normaliseTarget);
    // In use under the same condition that enables the field in updateLoudnessControls; the two
    // must stay in step, or a disabled field could refuse the export.
    result.truePeakCeiling = (float) readField (ceilingEditor, "True-Peak Ceiling", result.normaliseMode == 3 && result.limitTruePeak,
                                                -12.0, 0.0, options.truePeakCeiling);

    // Checked after all fields are read, so one message lists each wrong field on its own line.
    if (! refused.isEmpty())
    {
        if (problem != nullptr)
            *problem = refused.joinIntoString ("\n");
        return std::nullopt;
    }
    return result;
}

void ExportMasterDialogContent::exportPressed()
{
    juce::String problem;
    const auto collected = collectOptions (&problem);
    if (! collected.has_value())
    {
        if (showProblem)
            showProblem ("Export Master", problem);
        return;
    }

    // The export runs here, inside the click; the dialog closes once it is done.
    juce::WeakReference<ExportMasterDialogContent> weakThis (this);
    // Called through a local copy: if the callback destroys this dialog, the onExport member goes
    // with it while the call is still running.
    auto callback = onExport;
    if (callback)
        callback (*collected, revealToggle.getToggleState());
    // The callback returns no result, so the dialog closes whether or not a file was written.
    if (weakThis != nullptr)
        closeDialog (1);
}

void ExportMasterDialogContent::closeDialog (int result)
{
    // Export passes 1 and Cancel passes 0. Outside a DialogWindow this does nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

void ExportMasterDialogContent::browse()
{
    const auto ext = DawEngine::getFileExtensionForFormat (selectedFormat());
    const auto typed = outputEditor.getText().trim();
    // An empty field starts the chooser at the path the dialog was opened with.
    const auto initial = juce::File::getCurrentWorkingDirectory().getChildFile (typed.isNotEmpty() ? typed : options.destinationPath);
    // Held in a member because the chooser must outlive this call; a second Browse replaces the
    // first chooser.
    browseChooser = std::make_unique<juce::FileChooser> ("Select Master Export Destination", initial, "*" + ext);
    juce::WeakReference<ExportMasterDialogContent> weakThis (this);
    browseChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                [weakThis, ext] (const juce::FileChooser& fc)
                                {
                                    auto result = fc.getResult();
                                    if (result != juce::File() && ! result.getFileName().endsWithIgnoreCase (ext))
                                        result = result.withFileExtension (ext);
                                    // Posted so that destinationChosen runs after the chooser's
                                    // callback has ended. A cancelled chooser sends an empty file,
                                    // which destinationChosen ignores.
                                    juce::MessageManager::callAsync ([weakThis, result]
                                    {
                                        if (weakThis != nullptr)
                                            weakThis->destinationChosen (result);
                                    });
                                });
}

void ExportMasterDialogContent::destinationChosen (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    auto target = chosen;
    // The extension is taken again from the format now selected, which may differ from the one
    // when the chooser opened. This comes before the replace question, so that the question names
    // the path that goes into the field.
    const auto ext = DawEngine::getFileExtensionForFormat (selectedFormat());
    if (! target.getFileName().endsWithIgnoreCase (ext))
        target = target.withFileExtension (ext);

    juce::WeakReference<ExportMasterDialogContent> weakThis (this);
    // The path reaches the field only through this callback; until it runs, the old text stays.
    // The weak reference covers a dialog closed in the meantime.
    tolvan::prompts::writeUnlessRefused (confirmReplace, target, [weakThis, target]
    {
        if (weakThis != nullptr)
            weakThis->outputEditor.setText (target.getFullPathName(), juce::dontSendNotification);
    });
}

void ExportMasterDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (palette::windowBackground);
    // The line is inset by 14 px on both sides, so it is drawn only when the width exceeds 28.
    if (getWidth() - 14 > 14)
    {
        g.setColour (palette::outline);
        g.fillRect (14, 36, getWidth() - 28, 1);
    }
}

void ExportMasterDialogContent::resized()
{
    // The layout is fixed for the 620 px width set in the constructor: 16 px margins leave 588,
    // from x = 16 to 604. Rows of three start at 16, 214 and 412 with 8 px gaps; the last column
    // is 192 wide instead of 190 so that it ends at 604. A new row means moving the ones below it
    // and raising the height of 565.
    titleLabel.setBounds (16, 12, 588, 20);
    outputLabel.setBounds (16, 42, 588, 16);
    outputEditor.setBounds (16, 58, 498, 26);
    browseButton.setBounds (520, 58, 84, 26);

    formatHeader.setBounds (16, 94, 588, 18);
    formatLabel.setBounds (16, 116, 288, 16);
    formatCombo.setBounds (16, 132, 288, 24);
    rateLabel.setBounds (316, 116, 288, 16);
    rateCombo.setBounds (316, 132, 288, 24);
    depthLabel.setBounds (16, 164, 190, 16);
    qualityLabel.setBounds (214, 164, 190, 16);
    channelsLabel.setBounds (412, 164, 192, 16);
    depthCombo.setBounds (16, 180, 190, 24);
    qualityCombo.setBounds (214, 180, 190, 24);
    channelsCombo.setBounds (412, 180, 192, 24);
    ditherToggle.setBounds (16, 210, 588, 22);

    rangeHeader.setBounds (16, 242, 588, 18);
    rangeLabel.setBounds (16, 264, 386, 16);
    rangeCombo.setBounds (16, 280, 386, 24);
    tailLabel.setBounds (414, 264, 190, 16);
    tailEditor.setBounds (414, 280, 190, 24);
    trimToggle.setBounds (16, 312, 294, 22);
    wrapToggle.setBounds (310, 312, 294, 22);
    normaliseLabel.setBounds (16, 340, 190, 16);
    normaliseCombo.setBounds (16, 356, 190, 24);
    targetLabel.setBounds (214, 340, 126, 16);
    targetEditor.setBounds (214, 356, 126, 24);
    limitToggle.setBounds (348, 356, 138, 24);
    ceilingLabel.setBounds (494, 340, 110, 16);
    ceilingEditor.setBounds (494, 356, 110, 24);

    metadataHeader.setBounds (16, 392, 588, 18);
    titleFieldLabel.setBounds (16, 414, 190, 16);
    artistLabel.setBounds (214, 414, 190, 16);
    albumLabel.setBounds (412, 414, 192, 16);
    titleEditor.setBounds (16, 430, 190, 24);
    artistEditor.setBounds (214, 430, 190, 24);
    albumEditor.setBounds (412, 430, 192, 24);

    revealToggle.setBounds (16, 523, 220, 30);
    cancelButton.setBounds (374, 523, 84, 30);
    exportButton.setBounds (466, 523, 138, 30);
}
