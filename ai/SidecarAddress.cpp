/*
 * Settles the address the sidecar is reached at and the token that goes with it. Both rest on the
 * same loopback test: an override that fails it gives way to the default address, and an address
 * that fails it gets an empty token.
 */
#include "ai/SidecarAddress.h"

#include "platform/SidecarSecret.h"

namespace acestep
{
bool isLoopbackSidecarAddress (const juce::String& address)
{
    for (auto* prefix : { "http://127.0.0.1:", "http://localhost:" })
    {
        if (! address.startsWith (prefix))
            continue;
        const auto port = address.fromFirstOccurrenceOf (prefix, false, false);
        // The digits-only test also refuses a trailing path such as "8001/x", and five digits at
        // most keep getIntValue() from overflowing.
        return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789") && port.getIntValue() >= 1
               && port.getIntValue() <= 65535;
    }
    return false;
}

juce::String sidecarBaseUrl()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable (sidecarAddressVariable, {}).trim();
    return isLoopbackSidecarAddress (overridden) ? overridden : juce::String ("http://127.0.0.1:8001");
}

juce::String sidecarBearerToken (const juce::String& baseUrl)
{
    if (! isLoopbackSidecarAddress (baseUrl))
        return {};
    return tolvan::platform::readSidecarSecret (tolvan::platform::sidecarSecretFile (juce::URL (baseUrl).getPort()));
}
} // namespace acestep
