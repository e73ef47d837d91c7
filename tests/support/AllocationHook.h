#pragma once

// Counts heap allocations made on the calling thread while a ScopedAllocationWatch is alive.
// The counting operator new comes with the tolvan_allocation_hook library; under a sanitizer that
// supplies its own operator new the hook is absent and isAvailable() is false.
namespace allocation_hook
{
bool isAvailable();

class ScopedAllocationWatch
{
public:
    ScopedAllocationWatch();
    ~ScopedAllocationWatch();
    int count() const;
};
} // namespace allocation_hook
