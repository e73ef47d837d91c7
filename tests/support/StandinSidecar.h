#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

// The stand-in AI sidecar (sidecar/scripts/acestep_ram_manager.py) run by a test on a free loopback
// port, with its test controls on and a folder of its own. It leaves its secret in the user's private
// folder as the test process sees it when the object is made (an isolated test's own), where the
// workstation's bridge finds it. Stopped with SIGTERM when the object dies.
namespace tolvan::test
{
class StandinSidecar
{
public:
    // Extra command-line options, e.g. {"--result-style", "absolute"}.
    explicit StandinSidecar (const juce::StringArray& extraArguments = {}, const juce::File& workingFolder = {});
    ~StandinSidecar();

    bool isRunning() const { return port > 0; }
    int getPort() const { return port; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }
    // The run's secret, which every request must carry.
    const juce::String& getSecret() const { return secret; }

    // Test controls (section 5 of the stand-in contract).
    juce::var control (const juce::String& method, const juce::String& path, const juce::var& body = {});
    void configure (const juce::var& settings) { control ("POST", "/_standin/config", settings); }
    void addFault (const juce::var& fault);
    void reset() { control ("POST", "/_standin/reset", juce::var (new juce::DynamicObject())); }
    // The recorded requests on a path ("/release_task" ...), oldest first.
    juce::Array<juce::var> requestsTo (const juce::String& path);

    // Stops the server (SIGTERM) and returns its exit code; -1 when it had to be killed.
    int stop();

private:
    void drainOutput();

    int pid = -1;
    int outputFd = -1;
    int port = 0;
    juce::String secret;
    std::thread drain;
    juce::File folder;
};

// A JSON object built from key/value pairs, in order.
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members);
} // namespace tolvan::test
