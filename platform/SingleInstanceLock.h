#pragma once

#include <juce_core/juce_core.h>

// One running instance of a program per user: an open-file-description lock on "<program>.lock" in the
// user's private folder. Other users, other displays and other sessions of the same user on other
// machines never meet it, and it goes with the process however that ends. Children do not inherit it.
namespace tolvan::platform
{
// The workstation's lock name: its application name, also used by the launcher's check.
constexpr const char* workstationInstanceName = "Tolvan";

class SingleInstanceLock
{
public:
    enum class Outcome
    {
        acquired,       // this object holds the lock until it is destroyed
        heldElsewhere,  // another instance of the program runs for this user
        unavailable     // no private folder or lock file could be made; nothing is known
    };

    explicit SingleInstanceLock (const juce::String& programName);
    ~SingleInstanceLock();

    // Takes the lock unless another process holds it.
    Outcome acquire();
    bool isHeld() const { return descriptor >= 0; }

    // Whether a process holds the program's lock now; looks without taking it, so it never gets in the
    // way of an instance that is starting.
    static bool isHeldElsewhere (const juce::String& programName);

    // "<private folder>/<program>.lock"; an invalid File when the user has no private folder.
    static juce::File lockFileFor (const juce::String& programName);

private:
    juce::String programName;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
} // namespace tolvan::platform
