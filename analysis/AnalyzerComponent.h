#pragma once

#include "analysis/AnalyzerAnalysis.h"
#include "analysis/AnalyzerSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The analyzer pane: the master bus in one of six live views or up to four at once on the "Modular"
// page. A 16 ms timer reads the master tap and updates the analysis while the panel shows; the views are
// painted on a child canvas rendered through an OpenGL context. While an AI generation runs and the halt
// setting is on, the context is detached and the timer stopped so the graphics memory is free for the AI
// engines. The choices are kept in the program's settings file. Message thread only, apart from the
// canvas's painting on the OpenGL thread (under the analysis lock).
class AnalyzerComponent : public juce::Component, public juce::DragAndDropContainer, private juce::Timer
{
public:
    using AnalyzerType = tolvan::AnalyzerType;
    static constexpr int modularPage = tolvan::AnalyzerSettings::modularPage;

    class GpuCanvas;
    class ModularSlotHeader;

    AnalyzerComponent();
    ~AnalyzerComponent() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onCloseRequested;
    std::function<void (juce::Point<int>)> onDetachRequested;
    std::function<void()> onRedockRequested;

    // Floating (true) or docked; clears the stop flag and lets rendering resume once shown.
    void setDetached (bool shouldBeDetached);
    bool isDetached() const noexcept { return detached; }
    // Tells the panel an AI generation started or ended.
    void setAiGenerationActive (bool active);
    bool isAiGenerationActive() const noexcept { return aiGenerationActive; }
    // Stops the timer and detaches the OpenGL context before the panel changes parent or goes away.
    void stopRendering();
    void shutdownRendering() { stopRendering(); }
    // Attaches or detaches the context and starts or stops the timer from the current state.
    void updateGpuState();

    // The page and view operations the controls call.
    void setViewPage (int page);
    void setSpectrumMode (int mode);
    void setModularLayout (int layout);
    void setSlotType (int slot, AnalyzerType type);
    void swapSlots (int a, int b);
    void setHaltDuringAiGen (bool halt);
    void setTunerA4Hz (double hz);
    int getSlotCount() const noexcept;
    bool isViewShown (AnalyzerType) const noexcept;

    // One analysis step from the master tap (the timer's work), callable directly; true when anything
    // the shown views draw changed.
    bool processAudio();
    // True while the shown views have come to rest: the timer neither analyses nor draws until the
    // master tap moves again or the page changes.
    bool isAtRest() const noexcept { return atRest; }

    // The views of `type` drawn into area (the canvas's painting calls it under the analysis lock).
    void drawView (juce::Graphics&, AnalyzerType type, juce::Rectangle<int> area, bool compact, juce::Point<int> hoverPos, bool hovering);

    const tolvan::AnalyzerSettings& getSettings() const noexcept { return settings; }
    const tolvan::AnalyzerAnalysis& getAnalysis() const noexcept { return analysis; }
    tolvan::AnalyzerAnalysis& getAnalysisForTesting() noexcept { return analysis; }
    bool isGlAttached() const noexcept { return glAttached; }
    bool isRenderingStopped() const noexcept { return renderingStopped; }
    bool isHalted() const noexcept { return settings.haltDuringAiGen && aiGenerationActive; }
    bool isTicking() const noexcept { return isTimerRunning(); }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    GpuCanvas& getCanvas() noexcept { return *canvas; }
    ModularSlotHeader& getSlotHeader (int slot) noexcept { return *slotHeaders[(size_t) slot]; }

    // The slot rectangles of the modular page in canvas coordinates.
    std::array<juce::Rectangle<int>, 4> slotBoundsInCanvas() const;
    // The halted notice's card in panel coordinates.
    juce::Rectangle<int> haltedNoticeCard() const;

    // The controls, named as the user sees them.
    std::array<juce::TextButton, 7> viewButtons;
    juce::TextButton lineModeButton { "Line" }, barsModeButton { "Bars" }, bothModeButton { "Bars + Line" };
    juce::ToggleButton haltToggle { "Halt GPU on AI Gen" };
    juce::Label gpuStatusLabel;
    juce::TextButton detachButton { "Detach" }, closeButton { "X" };
    juce::Label layoutLabel { {}, "Layout:" };
    juce::ComboBox layoutBox;
    juce::Label modularHintLabel;
    juce::Label tunerA4Label { {}, "A4:" };
    juce::ComboBox tunerA4Box;
    juce::TextButton keepGpuRunningButton { "Keep GPU Running During AI Gen" };

private:
    void timerCallback() override;
    void loadSettings();
    void saveSettings();
    void updateButtonStates();
    void updateSlotHeaders();
    void requestFrame();
    bool isSpectrumShown() const noexcept { return isViewShown (AnalyzerType::Spectrum); }
    bool isTunerShown() const noexcept { return isViewShown (AnalyzerType::Tuner); }
    bool hasSecondRow() const noexcept { return settings.viewPage == 0 || settings.viewPage == 5 || settings.viewPage == modularPage; }

    tolvan::AnalyzerSettings settings;
    bool aiGenerationActive = false;
    bool detached = false;
    bool renderingStopped = false;
    bool glAttached = false;
    bool atRest = false;
    bool frameOwed = false;        // the analysis changed since the last frame
    int ticksSinceFrame = 0;

    std::unique_ptr<GpuCanvas> canvas;
    std::array<std::unique_ptr<ModularSlotHeader>, 4> slotHeaders;
    juce::OpenGLContext openGLContext;
    tolvan::AnalyzerAnalysis analysis;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzerComponent)
};

// The drawing surface: the views of the page, painted on the OpenGL thread while the context is attached.
class AnalyzerComponent::GpuCanvas : public juce::Component
{
public:
    explicit GpuCanvas (AnalyzerComponent& panel);
    ~GpuCanvas() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Point<int> hoverPos;
    bool hovering = false;

    // The views of the page as the canvas shows them (the frame's content).
    void paintViews (juce::Graphics&);
    // Frames painted so far (any thread).
    int getFramesPainted() const noexcept { return framesPainted.load(); }

private:
    AnalyzerComponent* owner;
    juce::Image frame;
    std::atomic<int> framesPainted { 0 };
};

// The header of one modular slot: its number (a drag handle), the view choice, move buttons and "F".
class AnalyzerComponent::ModularSlotHeader : public juce::Component, public juce::DragAndDropTarget
{
public:
    explicit ModularSlotHeader (int slotIndex);
    ~ModularSlotHeader() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    static constexpr const char* dragPrefix = "AnalyzerSlot:";

    const int slotIndex;
    bool dragHover = false;
    juce::ComboBox typeBox;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, fullSizeButton { "F" };

    std::function<void (int slot, AnalyzerType)> onTypeChanged;
    std::function<void (int from, int to)> onSwapRequested;
    std::function<void (AnalyzerType)> onOpenFullSize;
};
