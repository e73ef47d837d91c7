#pragma once

// Counts heap allocations made on the calling thread while a ScopedAllocationWatch is alive.
// The counting operator new lives in AllocationHook.cpp of this test binary; under a sanitizer that
// supplies its own operator new the hook is absent and isAvailable() is false.
namespace audio_engine::test::allocation_hook
{
bool isAvailable();

class ScopedAllocationWatch
{
public:
    ScopedAllocationWatch();
    ~ScopedAllocationWatch();
    int count() const;
};
} // namespace audio_engine::test::allocation_hook
