/*
 * Splits the modular page into slot rectangles in whole pixels. Names, slot counts and geometry
 * are three tables keyed by the same layout number, so a change to one layout has to be carried
 * through each of them. In the count and the geometry, the default case makes an unknown number
 * behave like layout 0.
 */
#include "analysis/AnalyzerLayout.h"

#include "analysis/AnalyzerAnalysis.h"

namespace tolvan
{
juce::StringArray analyzerLayoutNames()
{
    return { "2x2 Grid (4 Meters)", "1 + 2 Top (3 Meters)", "1 + 2 Left (3 Meters)", "1 + 3 Left (4 Meters)",
             "2x1 Side-by-Side (2)", "1x2 Stacked (2)",     "4 Columns (4 Meters)",  "Single Slot (1 Meter)" };
}

int slotCountForLayout (int layout) noexcept
{
    switch (layout)
    {
        case 1:
        case 2: return 3;
        case 4:
        case 5: return 2;
        case 7: return 1;
        default: return 4;
    }
}

std::array<juce::Rectangle<int>, analyzerMaxSlots> computeSlotBounds (juce::Rectangle<int> area, int layout)
{
    using R = juce::Rectangle<int>;
    std::array<R, analyzerMaxSlots> slots {};
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w < 20 || h < 20)
        return slots;

    // Halves of the height and width with the 4-pixel gap taken out; the second half takes the odd
    // pixel, so the two fill the side exactly. For h = 101, c = 48 and d = 49, and 48 + 4 + 49 =
    // 101.
    const auto c = (h - 4) / 2, d = h - c - 4, e = (w - 4) / 2, f = w - e - 4;
    switch (layout)
    {
        case 1:
        {
            const auto m = roundHalfAway (h * 0.54);
            slots = { R (x, y, w, m), R (x, y + m + 4, e, h - m - 4), R (x + e + 4, y + m + 4, f, h - m - 4), R() };
            break;
        }
        case 2:
        {
            const auto m = roundHalfAway (w * 0.58);
            slots = { R (x, y, m, h), R (x + m + 4, y, w - m - 4, c), R (x + m + 4, y + c + 4, w - m - 4, d), R() };
            break;
        }
        case 3:
        {
            const auto m = roundHalfAway (w * 0.56), o = (h - 8) / 3;
            slots = { R (x, y, m, h), R (x + m + 4, y, w - m - 4, o), R (x + m + 4, y + o + 4, w - m - 4, o),
                      R (x + m + 4, y + 2 * o + 8, w - m - 4, h - 2 * o - 8) };
            break;
        }
        case 4: slots = { R (x, y, e, h), R (x + e + 4, y, f, h), R(), R() }; break;
        case 5: slots = { R (x, y, w, c), R (x, y + c + 4, w, d), R(), R() }; break;
        case 6:
        {
            // Whole-pixel column width; the last column takes the remainder. For w = 403, q = 97
            // and the last column is 100 wide.
            const auto q = (w - 12) / 4;
            slots = { R (x, y, q, h), R (x + q + 4, y, q, h), R (x + 2 * q + 8, y, q, h), R (x + 3 * q + 12, y, w - 3 * q - 12, h) };
            break;
        }
        case 7: slots = { area, R(), R(), R() }; break;
        default: slots = { R (x, y, e, c), R (x + e + 4, y, f, c), R (x, y + c + 4, e, d), R (x + e + 4, y + c + 4, f, d) }; break;
    }
    return slots;
}
} // namespace tolvan
