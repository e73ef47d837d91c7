// The editor's own drawing: toolbar band, inspector background and, clipped to the canvas, the dot grid,
// the links, the link being dragged and the nodes with pins and widget previews. The toolbar controls and
// the inspector rows are child components and draw themselves on top.
#include "ai/NativeNodeGraphComponent.h"

#include "ai/NodeGraphCanvasGeometry.h"

namespace
{
namespace canvas = acestep::nodegraph::canvas;

namespace colours
{
// Colours are written as alpha, red, green, blue. All are opaque except shadow, whose alpha 0x55
// is 85 of 255, a third.
const juce::Colour window { 0xff0c0d10 };
const juce::Colour panel { 0xff13151a };
const juce::Colour separator { 0xff262a35 };
const juce::Colour gridDot { 0xff1f232e };
const juce::Colour linkBase { 0xff22d3ee };
const juce::Colour selection { 0xffff7a18 };
const juce::Colour shadow { 0x55000000 };
const juce::Colour body { 0xff1a1d24 };
const juce::Colour header { 0xff242833 };
const juce::Colour border { 0xff3b4254 };
const juce::Colour text { 0xfff1f5f9 };
// Same value as window, so the ring around a pin's dot looks like bare canvas.
const juce::Colour pinDisc { 0xff0c0d10 };
const juce::Colour inputDot { 0xff10b981 };
const juce::Colour outputDot { 0xff22d3ee };
const juce::Colour placeholderText { 0xfff59e0b };
const juce::Colour previewText { 0xff8b93a7 };
} // namespace colours

// Each link is stroked twice along one path: this wide stroke faintly, then the narrow core over
// it.
const juce::PathStrokeType linkGlowStroke { 5.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
const juce::PathStrokeType linkCoreStroke { 1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
const juce::PathStrokeType draggedLinkStroke { 2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };

// The 11 px disc lies under a 7.6 px dot, which leaves a dark ring 1.7 px wide. The dot's colour
// stays set on the graphics context, so callers must choose their text colour afterwards.
void drawPin (juce::Graphics& g, juce::Point<float> centre, juce::Colour dot)
{
    g.setColour (colours::pinDisc);
    g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (centre));
    g.setColour (dot);
    g.fillEllipse (juce::Rectangle<float> (7.6f, 7.6f).withCentre (centre));
}
} // namespace

// Paints back to front: window, toolbar band and inspector panel, then within the canvas the grid,
// links, dragged link and nodes. Changing the order changes what covers what.
void NativeNodeGraphComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto canvasArea = canvas::canvasBounds (w, h);

    g.fillAll (colours::window);

    g.setColour (colours::panel);
    g.fillRect (0, 0, w, canvas::toolbarHeight);
    g.setColour (colours::separator);
    g.drawHorizontalLine (canvas::toolbarHeight, 0.0f, (float) w);

    g.setColour (colours::panel);
    g.fillRect (canvas::inspectorBounds (w, h));
    g.setColour (colours::separator);
    // The canvas width is used as an x position here, which relies on the canvas starting at the
    // left edge.
    g.drawVerticalLine (canvasArea.getWidth(), (float) canvas::toolbarHeight, (float) h);

    // The clip holds until the function returns, so a node or link scrolled past the canvas edge
    // cannot draw over the toolbar or inspector. Anything meant for those areas has to be painted
    // before this point.
    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (canvasArea);
    paintGrid (g, canvasArea);
    paintLinks (g);

    if (dragMode == linking)
        if (const auto* source = graph().findNode (linkSourceNodeId))
        {
            g.setColour (colours::selection);
            // viewOffset shifts the pin but is not applied to linkDragEnd, which must therefore
            // already be in component coordinates.
            g.strokePath (canvas::linkPath (canvas::outputPinPosition (*source, linkSourceSlot, viewOffset), linkDragEnd),
                          draggedLinkStroke);
        }

    // Nodes later in the list cover earlier ones where they overlap.
    for (const auto& node : graph().nodes)
        paintNode (g, node);
}

void NativeNodeGraphComponent::paintGrid (juce::Graphics& g, juce::Rectangle<int> canvasArea) const
{
    g.setColour (colours::gridDot);
    // The origin follows viewOffset, so the dots move with the nodes when the view is panned.
    const auto origin = canvas::gridOrigin (viewOffset);
    const auto bottom = canvas::canvasBottom (getHeight());
    for (int x = origin.x; x < canvasArea.getWidth(); x += canvas::gridSpacing)
        for (int y = origin.y; y < bottom; y += canvas::gridSpacing)
            g.fillRect (x, y, 2, 2);
}

void NativeNodeGraphComponent::paintLinks (juce::Graphics& g) const
{
    for (const auto& link : graph().links)
    {
        juce::Point<float> start, end;
        // start and end hold usable points only when linkEnds returns true; otherwise the link is
        // skipped and the rest are still drawn.
        if (! canvas::linkEnds (graph(), link, viewOffset, start, end))
            continue;

        const auto path = canvas::linkPath (start, end);
        g.setColour (colours::linkBase.withAlpha (0.14f));
        g.strokePath (path, linkGlowStroke);
        g.setColour (colours::linkBase.withAlpha (0.92f));
        g.strokePath (path, linkCoreStroke);
    }
}

void NativeNodeGraphComponent::paintNode (juce::Graphics& g, const NativeNodeGraph::Node& node) const
{
    // The primary node is kept apart from the selected set and may be missing from it, so both are
    // checked.
    const bool selected = node.id == selectedNodeId || selectedNodeIds.count (node.id) != 0;
    const auto bounds = canvas::nodeBounds (node, viewOffset);
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto height = bounds.getHeight();
    const auto width = canvas::nodeWidth;

    g.setColour (colours::shadow);
    // The shadow width here and the halo width below are plain numbers that do not follow
    // canvas::nodeWidth. 199 less 1.5 per side and 202 less 3 per side both give 196, so a
    // different node width needs both changed to keep the margins even.
    g.fillRoundedRectangle ({ x - 1.5f, y + 1.5f, 199.0f, height + 3.0f }, 8.0f);
    if (selected)
    {
        g.setColour (colours::selection.withAlpha (0.16f));
        g.fillRoundedRectangle ({ x - 3.0f, y - 3.0f, 202.0f, height + 6.0f }, 9.0f);
    }
    g.setColour (colours::body);
    g.fillRoundedRectangle (bounds, 7.0f);

    {
        // Clipping to the rounded outline keeps the square header fills inside the corners. The
        // block ends before the border is drawn, since this clip would cut off the outer half of
        // that stroke.
        juce::Graphics::ScopedSaveState headerClip (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (bounds, 7.0f);
        g.reduceClipRegion (rounded);
        g.setColour (selected ? colours::header.overlaidWith (colours::selection.withAlpha (0.18f)) : colours::header);
        g.fillRect (juce::Rectangle<float> (x, y, width, canvas::headerHeight));
        g.setColour (selected ? colours::selection : colours::linkBase.withAlpha (0.8f));
        // Drawn after the header fill, which would otherwise hide this 2 px strip.
        g.fillRect (juce::Rectangle<float> (x, y, width, 2.0f));
        g.setColour (colours::separator);
        g.drawHorizontalLine ((int) (y + canvas::headerHeight), x, x + width);
    }

    g.setColour (selected ? colours::selection : colours::border);
    g.drawRoundedRectangle (bounds, 7.0f, selected ? 1.6f : 1.0f);

    g.setColour (colours::text);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText ("#" + juce::String (node.id) + " " + node.title, juce::Rectangle<float> (x + 8.0f, y + 2.0f, 180.0f, 20.0f),
                juce::Justification::centredLeft, true);

    g.setFont (juce::Font (10.0f));
    for (int i = 0; i < node.inputPins.size(); ++i)
    {
        // The label box is 14 px high and starts 7 px above the pin centre, which lines the text
        // up with the pin. drawPin changes the colour, so it is set again for each label.
        const auto centre = canvas::inputPinPosition (node, i, viewOffset);
        drawPin (g, centre, colours::inputDot);
        g.setColour (colours::text);
        g.drawText (node.inputPins[i], (int) (x + 8.0f), (int) (centre.y - 7.0f), 90, 14, juce::Justification::centredLeft, true);
    }
    for (int i = 0; i < node.outputPins.size(); ++i)
    {
        const auto centre = canvas::outputPinPosition (node, i, viewOffset);
        drawPin (g, centre, colours::outputDot);
        g.setColour (colours::text);
        // The box ends 8 px inside the right edge, mirroring the input labels. At a width of 196
        // it starts at x + 98, exactly where the input label box ends.
        g.drawText (node.outputPins[i], (int) (x + width - 98.0f), (int) (centre.y - 7.0f), 90, 14,
                    juce::Justification::centredRight, true);
    }

    g.setFont (juce::Font (9.5f));
    auto lineY = canvas::firstPreviewLineY (node, viewOffset);
    // previewLines decides how many widgets are shown, and the index picks both name and value, so
    // lines follow widget order.
    for (int i = 0; i < canvas::previewLines (node); ++i)
    {
        const auto value = node.widgets.getValueAt (i).toString();
        // Just the opening braces are looked for, so text with an unknown token is highlighted
        // too.
        g.setColour (value.contains ("{{") ? colours::placeholderText : colours::previewText);
        g.drawText (node.widgets.getName (i).toString() + ": " + value, (int) (x + 7.0f), (int) lineY, 182, 14,
                    juce::Justification::centredLeft, true);
        lineY += canvas::previewLineHeight;
    }
}
