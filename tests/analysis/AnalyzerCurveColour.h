#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace tolvan::test
{
// A pixel of the spectrum's bright curve (0xff9cf3ff, 1.8 wide over its cyan glow), as any renderer
// leaves it on screen.
inline bool isSpectrumCurvePixel (juce::Colour c)
{
    return c.getBlue() > 200 && c.getGreen() > 190 && c.getRed() > 110 && c.getRed() < 200;
}

// The tallest run of rows (gaps of up to 2 rows bridged) in which a 5-pixel column band holds a curve
// pixel, over every band of the image: a tone's peak draws a run of dozens of rows, while light text
// elsewhere (the console's log lines) never runs past a line's height.
inline int tallestCurveRun (const juce::Image& image)
{
    int tallest = 0;
    for (int x0 = 0; x0 + 5 <= image.getWidth(); x0 += 2)
    {
        int run = 0, gap = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            bool hit = false;
            for (int x = x0; x < x0 + 5 && ! hit; ++x)
                hit = isSpectrumCurvePixel (image.getPixelAt (x, y));
            if (hit)
            {
                run += 1 + gap;
                gap = 0;
                tallest = std::max (tallest, run);
            }
            else if (run > 0 && ++gap > 2)
            {
                run = 0;
                gap = 0;
            }
        }
    }
    return tallest;
}
} // namespace tolvan::test
