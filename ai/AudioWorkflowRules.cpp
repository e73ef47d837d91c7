/*
 * Turns field text, memory telemetry and box ids into values, with no state beyond a constant stem
 * table. The model choosers share hasSmallGraphicsMemory as their one test of the card; without a
 * valid report they choose or keep the large models.
 */
#include "ai/AudioWorkflowRules.h"

#include <limits>

namespace ai_workflow_rules
{
int64_t readSeedText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return -1;

    // After an optional sign, digits are read up to the first other character: "12abc" gives 12
    // and "-" gives 0.
    auto p = trimmed.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    constexpr auto maximum = std::numeric_limits<int64_t>::max();
    uint64_t value = 0;
    bool saturated = false;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        const auto digit = (uint64_t) (p.getAndAdvance() - '0');
        // Testing before multiplying keeps value within the int64 maximum, 9223372036854775807.
        // With 922337203685477580 read so far, a next digit of 7 still fits and 8 saturates.
        // Negative input meets the same limit, so -9223372036854775808 saturates to exactly the
        // minimum.
        if (value > ((uint64_t) maximum - digit) / 10)
        {
            saturated = true;
            break;
        }
        value = value * 10 + digit;
    }
    if (saturated)
        return negative ? std::numeric_limits<int64_t>::min() : maximum;
    return negative ? -(int64_t) value : (int64_t) value;
}

juce::Array<double> parseTimesteps (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",; []", {});
    tokens.removeEmptyStrings();

    juce::Array<double> values;
    // A token that is not a number reads as 0.0 and is still added: "[1.0, x; 0.5]" gives 1.0,
    // 0.0, 0.5.
    for (const auto& token : tokens)
        values.add (token.getDoubleValue());
    return values;
}

bool hasSmallGraphicsMemory (const acestep::MemoryTelemetry& telemetry)
{
    // An invalid report counts as 0 GB, which fails the lower bound, so an unknown card is not
    // treated as small.
    const double total = telemetry.valid ? telemetry.vramTotalGb : 0.0;
    return total > 0.5 && total < 11.5;
}

juce::String chooseGenerateModel (bool autoCheckpoint, const juce::String& checkpoint, const acestep::MemoryTelemetry& telemetry)
{
    if (autoCheckpoint && hasSmallGraphicsMemory (telemetry) && checkpoint == "acestep-v15-xl-turbo")
        return "acestep-v15-turbo";
    return checkpoint;
}

juce::String chooseCoverModel (const juce::String& checkpoint, const acestep::MemoryTelemetry& telemetry)
{
    if (checkpoint.isNotEmpty() && checkpoint != "auto")
        return checkpoint;
    return hasSmallGraphicsMemory (telemetry) ? "acestep-v15-sft" : "acestep-v15-xl-sft";
}

juce::String chooseLegoModel (const juce::String& checkpoint, const acestep::MemoryTelemetry& telemetry)
{
    if (checkpoint.isNotEmpty() && ! checkpoint.equalsIgnoreCase ("auto"))
        return checkpoint;
    return hasSmallGraphicsMemory (telemetry) ? "acestep-v15-base" : "acestep-v15-xl-base";
}

// These checkpoint ids differ from the Cover dialog's, where 4 and 7 are turbo models. Task ids
// sit one above the taskMode of generateTrackName: cover is 3 here and 2 there.
bool usesQualityModel (int checkpointItemId, int taskItemId)
{
    if (checkpointItemId == 3 || checkpointItemId == 4 || checkpointItemId == 6 || checkpointItemId == 7)
        return true;
    return checkpointItemId == 1 && (taskItemId == 3 || taskItemId == 4 || taskItemId == 5);
}

juce::String generateTrackName (int taskMode, bool hasReference)
{
    switch (taskMode)
    {
        case 2: return "Cover";
        case 3: return "Repaint";
        case 4: return "Extend";
        default: return hasReference ? "Text+Ref" : "AI Gen";
    }
}

namespace
{
// Rows are addressed by position and the array is sized by legoStemCount. Raising the count
// without adding a row would leave null pointers for legoStemIndexFor to compare against.
const LegoStem stems[legoStemCount] = {
    { "Guitar (guitar)", "guitar" },
    { "Bass (bass)", "bass" },
    { "Drums (drums)", "drums" },
    { "Lead Vocals (vocals)", "vocals" },
    { "Backing Vocals (backing_vocals)", "backing_vocals" },
    { "Keyboard / Piano (keyboard)", "keyboard" },
    { "Synthesizer (synth)", "synth" },
    { "Strings (strings)", "strings" },
    { "Percussion (percussion)", "percussion" },
    { "Brass (brass)", "brass" },
    { "Woodwinds (woodwinds)", "woodwinds" },
    { "FX / Sound Design (fx)", "fx" },
};
} // namespace

const LegoStem& legoStem (int index)
{
    return stems[juce::jlimit (0, legoStemCount - 1, index)];
}

int legoStemIndexFor (const juce::String& stemName)
{
    for (int i = 0; i < legoStemCount; ++i)
        if (stemName.equalsIgnoreCase (stems[i].id))
            return i;
    return 0;
}

juce::String legoStemDisplayName (const juce::String& stemId)
{
    if (stemId.isEmpty())
        return {};
    return stemId.substring (0, 1).toUpperCase() + stemId.substring (1).replaceCharacter ('_', ' ');
}

// Applies no floor itself; sourceTextFor in the Cover dialog raises the length to 0.1 before
// calling.
juce::String secondsText (double seconds)
{
    return juce::String (seconds, 2);
}
} // namespace ai_workflow_rules
