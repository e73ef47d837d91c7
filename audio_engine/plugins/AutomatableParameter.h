#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

namespace audio_engine
{
class Plugin;

// The automation points of one parameter: the "AUTOMATIONCURVE" child of the plug-in whose "paramID"
// names it, "POINT" children sorted by time. Made on the first point added.
class AutomationCurve
{
public:
    struct Point
    {
        double time = 0.0;
        float value = 0.0f;
        float curve = 0.0f;
    };

    AutomationCurve (juce::ValueTree pluginState, juce::String paramID, juce::NormalisableRange<float> range);

    int getNumPoints() const;
    Point getPoint (int index) const;
    int addPoint (double time, float value, float curve, juce::UndoManager*);   // equal times go after existing points
    void removePoint (int index, juce::UndoManager*);
    int movePoint (int index, double time, float value, juce::UndoManager*);
    void setCurveValue (int index, float curve, juce::UndoManager*);   // -1..1
    float getValueAt (double time) const;
    std::vector<Point> getPoints() const;

    // The interpolation shared by the curve and its audio-thread snapshots; points sorted by time.
    static float interpolate (const Point* points, int numPoints, const juce::NormalisableRange<float>&,
                              double time) noexcept;

    juce::ValueTree getState() const;   // invalid until a point exists

private:
    juce::ValueTree pluginState;
    juce::String paramID;
    juce::NormalisableRange<float> range;

    juce::ValueTree getOrCreateState (juce::UndoManager*);
    juce::ValueTree getPointState (int index) const;
    int findInsertIndex (double time) const;
};

// A plug-in parameter bound to a state property: the parameter, the property and automation follow
// each other. getCurrentValue is an atomic load, safe on any thread.
class AutomatableParameter : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutomatableParameter>;

    AutomatableParameter (Plugin&, juce::String paramID, juce::String name, juce::NormalisableRange<float>);
    ~AutomatableParameter() override;

    const juce::String paramID;

    juce::String getParameterName() const { return name; }
    juce::NormalisableRange<float> getValueRange() const { return range; }
    float getCurrentValue() const noexcept { return currentValue.load (std::memory_order_relaxed); }
    void setParameter (float value, juce::NotificationType);

    void attachToCurrentValue (juce::CachedValue<float>&);
    void detachFromCurrentValue();
    const juce::Identifier* getAttachedProperty() const;

    // Brings the atomic up to date with the state (after undo or a direct tree edit).
    void updateFromAttachedValue();
    // Stores an automation value (playback); the state is not touched.
    void setCurrentValueFromAutomation (float value) noexcept { currentValue.store (value, std::memory_order_relaxed); }
    // Message thread: the curve's value at editTime when automated, else the base value.
    void updateToFollowCurve (double editTime);

    Plugin& getPlugin() const { return plugin; }
    AutomationCurve& getCurve() { return curve; }
    bool isAutomationActive() const { return curve.getNumPoints() > 0; }

private:
    Plugin& plugin;
    juce::String name;
    juce::NormalisableRange<float> range;
    std::atomic<float> currentValue { 0.0f };
    juce::CachedValue<float>* attachedValue = nullptr;
    AutomationCurve curve;
};

// An immutable copy of one parameter's automation: built on the message thread (the plan holds one
// per automated parameter), evaluated on the audio thread without touching any state.
class AutomationSnapshot
{
public:
    AutomationSnapshot() = default;
    explicit AutomationSnapshot (AutomatableParameter&);

    AutomatableParameter* getParameter() const noexcept { return parameter.get(); }
    bool isActive() const noexcept { return ! points.empty(); }
    float getValueAt (double editTime) const noexcept;
    // Stores the value at editTime into the parameter's atomic; nothing when there are no points.
    void applyAt (double editTime) const noexcept;

private:
    AutomatableParameter::Ptr parameter;
    std::vector<AutomationCurve::Point> points;
    juce::NormalisableRange<float> range;
};
} // namespace audio_engine
