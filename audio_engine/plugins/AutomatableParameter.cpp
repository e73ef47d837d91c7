/*
 * Stores a parameter's automation points in the plug-in's state tree and turns them, or the
 * parameter's base value, into the one float that playback reads. Edits go through AutomationCurve
 * into the tree, and reads look the curve up there again on each call, so undo and direct tree
 * edits need no extra syncing. AutomatableParameter keeps the current value in an atomic that
 * setParameter, the attached property and automation all write. AutomationSnapshot copies the
 * points when it is built, and then evaluates them with the same interpolate as the live curve, so
 * both give the same value for the same points.
 */
#include "AutomatableParameter.h"

#include "Plugin.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
AutomationCurve::AutomationCurve (juce::ValueTree state, juce::String id, juce::NormalisableRange<float> r)
    : pluginState (std::move (state)), paramID (std::move (id)), range (r)
{
}

juce::ValueTree AutomationCurve::getState() const
{
    for (auto child : pluginState)
        if (child.hasType (IDs::AUTOMATIONCURVE) && child[IDs::paramID].toString() == paramID)
            return child;
    return {};
}

juce::ValueTree AutomationCurve::getOrCreateState (juce::UndoManager* um)
{
    auto existing = getState();
    if (existing.isValid())
        return existing;

    juce::ValueTree curveState (IDs::AUTOMATIONCURVE);
    // The ID goes in without undo because the node is not in the tree yet. Appending it is the
    // undoable step, so one undo takes the curve away whole.
    curveState.setProperty (IDs::paramID, paramID, nullptr);
    pluginState.appendChild (curveState, um);
    return curveState;
}

int AutomationCurve::getNumPoints() const
{
    auto curveState = getState();
    return curveState.isValid() ? curveState.getNumChildren() : 0;
}

juce::ValueTree AutomationCurve::getPointState (int index) const
{
    return getState().getChild (index);
}

AutomationCurve::Point AutomationCurve::getPoint (int index) const
{
    // An index out of range, or a curve that does not exist yet, gives an invalid tree, and the
    // defaults then make a point of time 0, value 0 and curve 0.
    auto p = getPointState (index);
    return { (double) p.getProperty (IDs::time, 0.0), (float) p.getProperty (IDs::value, 0.0f),
             (float) p.getProperty (IDs::curve, 0.0f) };
}

int AutomationCurve::findInsertIndex (double time) const
{
    int n = getNumPoints();
    int i = 0;
    // The <= steps past points at the same time: with points at 0, 1, 1 and 2, a new point at 1
    // gets index 3.
    while (i < n && getPoint (i).time <= time)
        ++i;
    return i;
}

int AutomationCurve::addPoint (double time, float value, float curve, juce::UndoManager* um)
{
    auto curveState = getOrCreateState (um);
    int index = findInsertIndex (time);

    juce::ValueTree point (IDs::POINT);
    point.setProperty (IDs::time, time, nullptr);
    point.setProperty (IDs::value, range.snapToLegalValue (value), nullptr);
    // A straight segment stores no curve property, and getPoint reads its absence as 0.
    if (curve != 0.0f)
        point.setProperty (IDs::curve, juce::jlimit (-1.0f, 1.0f, curve), nullptr);
    curveState.addChild (point, index, um);
    return index;
}

void AutomationCurve::removePoint (int index, juce::UndoManager* um)
{
    auto curveState = getState();
    if (curveState.isValid() && juce::isPositiveAndBelow (index, curveState.getNumChildren()))
        curveState.removeChild (index, um);
}

int AutomationCurve::movePoint (int index, double time, float value, juce::UndoManager* um)
{
    auto curveState = getState();
    if (! curveState.isValid() || ! juce::isPositiveAndBelow (index, curveState.getNumChildren()))
        return -1;

    auto point = curveState.getChild (index);
    point.setProperty (IDs::time, time, um);
    point.setProperty (IDs::value, range.snapToLegalValue (value), um);

    // Counting the other points at or before the new time gives the index the point has once it is
    // taken out and put back. With times 0, 1, 2 and 3, moving index 0 to 2.5 counts 1 and 2, so
    // it lands at index 2. Until moveChild runs, the children can be out of order.
    int newIndex = 0;
    for (int i = 0; i < curveState.getNumChildren(); ++i)
        if (i != index && (double) curveState.getChild (i).getProperty (IDs::time, 0.0) <= time)
            ++newIndex;

    if (newIndex != index)
        curveState.moveChild (index, newIndex, um);
    return newIndex;
}

void AutomationCurve::setCurveValue (int index, float curve, juce::UndoManager* um)
{
    auto point = getPointState (index);
    if (point.isValid())
        point.setProperty (IDs::curve, juce::jlimit (-1.0f, 1.0f, curve), um);
}

std::vector<AutomationCurve::Point> AutomationCurve::getPoints() const
{
    std::vector<Point> points;
    int n = getNumPoints();
    points.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
        points.push_back (getPoint (i));
    return points;
}

float AutomationCurve::getValueAt (double time) const
{
    auto points = getPoints();
    return interpolate (points.data(), (int) points.size(), range, time);
}

float AutomationCurve::interpolate (const Point* points, int numPoints, const juce::NormalisableRange<float>& range,
                                    double time) noexcept
{
    if (numPoints == 0)
        return range.start;
    if (time <= points[0].time)
        return points[0].value;

    for (int i = 1; i < numPoints; ++i)
    {
        auto& previous = points[i - 1];
        auto& next = points[i];
        // A point's own time belongs to the segment after it. So previous.time <= time < next.time
        // holds below, the division never meets a zero length, and of several points at the same
        // time the last one wins.
        if (time >= next.time)
            continue;

        // The interpolation runs on the range's 0 to 1 scale, so a skewed range is crossed evenly
        // in its own proportions and not in raw values.
        auto t = (time - previous.time) / (next.time - previous.time);
        auto y0 = (double) range.convertTo0to1 (previous.value);
        auto y1 = (double) range.convertTo0to1 (next.value);

        double y;
        if (std::abs (previous.curve) < 0.01f)
            y = y0 + t * (y1 - y0);
        else
        {
            // Quadratic Bezier whose control point is the midpoint raised by 0.35 x curve; its time
            // control sits at the midpoint, so the Bezier parameter is linear in time.
            auto control = (y0 + y1) * 0.5 + 0.35 * previous.curve;
            // From 0 to 1 with curve 1 the control is 0.85, so halfway y is 0.5 x 0.85 + 0.25 =
            // 0.675 instead of 0.5. Between two points at 1 the same curve reaches 1.175, which
            // the clamp below brings back to 1.
            y = (1.0 - t) * (1.0 - t) * y0 + 2.0 * t * (1.0 - t) * control + t * t * y1;
        }
        return range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, y));
    }
    return points[numPoints - 1].value;
}

AutomatableParameter::AutomatableParameter (Plugin& owner, juce::String id, juce::String parameterName,
                                            juce::NormalisableRange<float> valueRange)
    : paramID (std::move (id)),
      plugin (owner),
      name (std::move (parameterName)),
      range (valueRange),
      curve (owner.state, paramID, valueRange)
{
    // The range may not contain 0, so the value starts at the range's lower end until something is
    // attached or set.
    currentValue.store (range.start);
}

AutomatableParameter::~AutomatableParameter() = default;

void AutomatableParameter::setParameter (float value, juce::NotificationType)
{
    value = range.snapToLegalValue (value);
    // Assigning the cached value writes the property with the undo manager it was bound to. With
    // nothing attached, only the atomic changes.
    if (attachedValue != nullptr)
        *attachedValue = value;
    currentValue.store (value);
}

void AutomatableParameter::attachToCurrentValue (juce::CachedValue<float>& value)
{
    // Only the address is kept, so the cached value must stay alive and in place until
    // detachFromCurrentValue.
    attachedValue = &value;
    updateFromAttachedValue();
}

void AutomatableParameter::detachFromCurrentValue()
{
    attachedValue = nullptr;
}

const juce::Identifier* AutomatableParameter::getAttachedProperty() const
{
    return attachedValue != nullptr ? &attachedValue->getPropertyID() : nullptr;
}

void AutomatableParameter::updateFromAttachedValue()
{
    if (attachedValue == nullptr)
        return;

    // Read the tree itself: the cached value may not have heard of the change yet.
    auto stored = plugin.state.getProperty (attachedValue->getPropertyID(), attachedValue->getDefault());
    currentValue.store ((float) stored);
}

void AutomatableParameter::updateToFollowCurve (double editTime)
{
    // Once the last point is removed, the next call here brings the base value back.
    if (isAutomationActive())
        setCurrentValueFromAutomation (curve.getValueAt (editTime));
    else
        updateFromAttachedValue();
}

AutomationSnapshot::AutomationSnapshot (AutomatableParameter& p)
    : parameter (&p), points (p.getCurve().getPoints()), range (p.getValueRange())
{
}

float AutomationSnapshot::getValueAt (double editTime) const noexcept
{
    return AutomationCurve::interpolate (points.data(), (int) points.size(), range, editTime);
}

void AutomationSnapshot::applyAt (double editTime) const noexcept
{
    // Without points interpolate would return the range's start, and storing that would overwrite
    // the base value.
    if (parameter != nullptr && isActive())
        parameter->setCurrentValueFromAutomation (getValueAt (editTime));
}
} // namespace audio_engine
