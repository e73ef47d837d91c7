#pragma once

#include <juce_core/juce_core.h>

namespace acestep
{
// The environment variable that points the workstation at a sidecar on another loopback port. Meant
// for tests that run the real program against a stand-in; unset in normal use.
constexpr const char* sidecarAddressVariable = "TOLVAN_SIDECAR_URL";

// "http://127.0.0.1:8001", or the override when it is an http address on the loopback interface
// (127.0.0.1 or localhost) with a port and nothing after it; any other value is ignored.
juce::String sidecarBaseUrl();

// True for "http://127.0.0.1:<port>" and "http://localhost:<port>", port 1 .. 65535.
bool isLoopbackSidecarAddress (const juce::String&);

// The secret of the sidecar running at a loopback address, read afresh from the file its starter made
// (each run has its own); empty for any other address, or when there is no such file (a sidecar that
// asks for no token).
juce::String sidecarBearerToken (const juce::String& baseUrl);
} // namespace acestep
