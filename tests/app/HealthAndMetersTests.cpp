/*
 * Checks the sidecar's health polling and the resource meters against inputs whose results are
 * known. In the poller tests one fixture owns a test sidecar, a ready flag, a mutex and the
 * telemetry; a polling thread updates the flag and telemetry while the test runs the message loop
 * and waits for them to change. Faults are switched on and off in the running sidecar, so a single
 * poller passes through up and down states in turn. The meter tests use no thread: they feed in
 * CPU, memory and VRAM figures and read back fractions, texts, colours and pixels.
 */
#include "app/HealthPoller.h"
#include "app/SystemResourceMetersComponent.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvan::test::jsonObject;
using tolvan::test::StandinSidecar;

class HealthPollerTest : public tolvan::test::MessageLoopTest
{
protected:
    // Called by the test, not by the fixture's constructor, so that faults can be configured
    // before the first request goes out. The bridge is built first because the poller takes a
    // reference to it.
    void startPolling()
    {
        bridge = std::make_unique<acestep::AceStepBridge> (standin.baseUrl(), juce::String());
        poller = std::make_unique<HealthPoller> (*bridge, ready, mutex, telemetry);
        poller->startThread();
    }

    bool telemetryValid()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return telemetry.valid;
    }

    // The order matters: members are destroyed in reverse, so the poller goes first, then the
    // bridge it refers to, and after them the telemetry, mutex, flag and sidecar.
    StandinSidecar standin { { "--vram-total-gb", "6" } };
    std::atomic<bool> ready { false };
    std::mutex mutex;
    acestep::MemoryTelemetry telemetry;
    std::unique_ptr<acestep::AceStepBridge> bridge;
    std::unique_ptr<HealthPoller> poller;
};

TEST_F (HealthPollerTest, ReadyOnlyOnAnOkReplyWithABody)
{
    ASSERT_TRUE (standin.isRunning());
    const auto always = [] (juce::var fault)
    {
        fault.getDynamicObject()->setProperty ("count", 0);
        return jsonObject ({ { "faults", juce::Array<juce::var> { fault } } });
    };
    startPolling();
    // The flag and the telemetry are separate variables, so both are waited for; ready alone would
    // not show that the figures have arrived.
    ASSERT_TRUE (runUntil ([&] { return ready.load() && telemetryValid(); }, 8000));
    {
        const std::lock_guard<std::mutex> guard (mutex);
        EXPECT_DOUBLE_EQ (telemetry.vramTotalGb, 6.0);
    }

    // An error page has a body, but is no answer of a sidecar that is up.
    standin.configure (always (jsonObject ({ { "on", "/health" }, { "do", "reply" }, { "status", 500 }, { "raw", "internal error" } })));
    ASSERT_TRUE (runUntil ([&] { return ! ready.load() && ! telemetryValid(); }, 8000));
    standin.reset();
    // Recovery is awaited before the next fault. Otherwise the next wait could be met by the down
    // state left over from this one.
    ASSERT_TRUE (runUntil ([&] { return ready.load(); }, 8000));

    // A connection closed without a reply.
    standin.configure (always (jsonObject ({ { "on", "/health" }, { "do", "drop" } })));
    ASSERT_TRUE (runUntil ([&] { return ! ready.load() && ! telemetryValid(); }, 8000));
    standin.reset();
    ASSERT_TRUE (runUntil ([&] { return ready.load(); }, 8000));

    // Nothing listening.
    standin.stop();
    ASSERT_TRUE (runUntil ([&] { return ! ready.load() && ! telemetryValid(); }, 8000));
}

TEST_F (HealthPollerTest, StopsPromptlyWhileARequestHangs)
{
    ASSERT_TRUE (standin.isRunning());
    standin.configure (jsonObject ({ { "faults", juce::Array<juce::var> { jsonObject ({ { "on", "/health" }, { "do", "hang" }, { "count", 0 } }) } } }));
    startPolling();
    // A held request is logged only when it ends, so give the poller its first request's time.
    juce::Thread::sleep (1000);
    const auto before = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (poller->stop (2000)); // ended on its own, not killed
    // 1500 ms is below the 2000 ms granted to stop(), so a stop that used up its whole allowance
    // fails here too.
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1500u);
    EXPECT_FALSE (ready.load());
}

TEST (SystemResourceMeters, FiguresTextsAndColours)
{
    SystemResourceMetersComponent meters;
    // The first CPU sample is only a baseline. Usage comes from the difference to the next one:
    // 600 of 1000 ticks idle leaves 400 busy, or 40%.
    meters.applyReadings (tolvan::platform::CpuTimes { 0, 0 }, std::nullopt);
    meters.applyReadings (tolvan::platform::CpuTimes { 600, 1000 }, tolvan::platform::MemoryFigures { 32ull << 30, 20ull << 30 });
    EXPECT_FLOAT_EQ (meters.getCpuFraction(), 0.4f);
    EXPECT_EQ (meters.cpuText(), "40%");
    // 32 GiB in total less 20 GiB available gives 12 in use.
    EXPECT_EQ (meters.ramText(), "12.0/32G");

    meters.setVram (true, 7.2, 8.0);
    EXPECT_FLOAT_EQ (meters.getVramFraction(), 0.9f);
    EXPECT_EQ (meters.vramText(), "7.2/8G");
    EXPECT_EQ (SystemResourceMetersComponent::fillColourFor (0.9f, juce::Colours::green), juce::Colour (0xfff43f5e));
    EXPECT_EQ (SystemResourceMetersComponent::fillColourFor (0.75f, juce::Colours::green), juce::Colour (0xffff7a18));
    EXPECT_EQ (SystemResourceMetersComponent::fillColourFor (0.5f, juce::Colours::green), juce::Colours::green);

    meters.setVram (true, 0.0, 0.0); // a report without a GPU
    EXPECT_EQ (meters.vramText(), "--");
    meters.setVram (false, 3.0, 8.0);
    EXPECT_EQ (meters.vramText(), "--");

    // The sidecar's RAM is used only while the host gave none.
    meters.setRamFallback (true, 1.0, 2.0);
    EXPECT_EQ (meters.ramText(), "12.0/32G");
}
} // namespace

namespace
{
TEST (SystemResourceMeters, PaintsThreeBarsWithTheLevelColours)
{
    SystemResourceMetersComponent meters;
    meters.setSize (240, 30);
    meters.applyReadings (tolvan::platform::CpuTimes { 0, 0 }, std::nullopt);
    meters.applyReadings (tolvan::platform::CpuTimes { 900, 1000 }, tolvan::platform::MemoryFigures { 32ull << 30, 8ull << 30 });
    meters.setVram (true, 7.2, 8.0);
    const auto image = meters.createComponentSnapshot (meters.getLocalBounds(), true, 1.0f);

    // Bars run from y 18 (3 + row 12 + gap 3), 4 px high. CPU 10 %: a short green fill; VRAM 90 %: red.
    const int barY = 19;
    // 240 less two margins and two gaps of 8 leaves 208, and 208 / 3 is 69 in whole pixels. The
    // sections therefore start at x 8, 85 and 162.
    const int section = (240 - 32) / 3;
    EXPECT_EQ (image.getPixelAt (9, barY).getRed(), juce::Colour (0xff10b981).getRed());
    EXPECT_EQ (image.getPixelAt (8 + section - 2, barY), juce::Colour (0xff0c0d10)); // the CPU track beyond the fill
    const int vramX = 8 + 2 * (section + 8);
    EXPECT_EQ (image.getPixelAt (vramX + 10, barY), juce::Colour (0xfff43f5e));
    EXPECT_EQ (image.getPixelAt (8 + section + 8 + 10, barY), juce::Colour (0xffff7a18)); // RAM 75 %: orange

    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("resource_meters.png"));
        juce::PNGImageFormat().writeImageToStream (image.rescaled (960, 120, juce::Graphics::lowResamplingQuality), out);
    }
}
} // namespace
