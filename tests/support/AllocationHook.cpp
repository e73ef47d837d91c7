/*
 * Replaces the global operator new and delete with versions on top of malloc and free that count
 * allocations while a watch is on. The flag and the counter are thread local, so other threads
 * neither disturb the count nor need a lock. Under a sanitizer the replacements are left out and
 * the count stays 0, which is why isAvailable() has to be asked before a count means something.
 */
#include "tests/support/AllocationHook.h"

#include <cstdlib>
#include <new>

// Sanitizer runtimes replace operator new themselves; gcc says so with __SANITIZE_*__, clang only
// through __has_feature.
#if defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
  #define TOLVAN_SANITIZER_OWNS_NEW 1
 #endif
#endif

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(TOLVAN_SANITIZER_OWNS_NEW)
 // Defined as 0 instead of left undefined, because isAvailable() uses it as a value.
 #define TOLVAN_ALLOCATION_HOOK 0
#else
 #define TOLVAN_ALLOCATION_HOOK 1
#endif

namespace
{
thread_local bool watching = false;
thread_local int allocations = 0;

void* allocate (std::size_t size)
{
    if (watching)
        ++allocations;
    // malloc may return null for 0 bytes, but operator new must return a real pointer, so 0
    // becomes 1.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (watching)
        ++allocations;
    const auto align = (std::size_t) alignment;
    // aligned_alloc wants a size that is a multiple of the alignment: 50 bytes at 32 become 64.
    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if TOLVAN_ALLOCATION_HOOK
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // This form must report failure as null, and an exception leaving a noexcept function would
    // end the program.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
// free() takes memory from malloc and aligned_alloc alike, so each form of delete can share it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace allocation_hook
{
bool isAvailable() { return TOLVAN_ALLOCATION_HOOK != 0; }

// Starts from 0 and shares one flag per thread, so watches on the same thread must not overlap: an
// inner one would reset the count and end the outer one's watching.
ScopedAllocationWatch::ScopedAllocationWatch()
{
    allocations = 0;
    watching = true;
}

ScopedAllocationWatch::~ScopedAllocationWatch() { watching = false; }

int ScopedAllocationWatch::count() const { return allocations; }
} // namespace allocation_hook
