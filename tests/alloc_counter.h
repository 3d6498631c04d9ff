#pragma once
// Counts heap allocations while a scope is open. Include in exactly one .cpp of a test or
// benchmark program: it replaces the global operator new for that program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<long> count{0};

// Counts the allocations made between construction and `allocations()`.
struct Scope {
    Scope() {
        count = 0;
        counting = true;
    }
    ~Scope() { counting = false; }
    long allocations() const { return count.load(); }
};
}  // namespace alloc_counter

// Kept out of line: inlined into callers, GCC pairs the malloc/free inside with new/delete
// expressions and warns of a mismatch that is not there.
#define ALLOC_COUNTER_OUT_OF_LINE __attribute__((noinline))

ALLOC_COUNTER_OUT_OF_LINE void* operator new(std::size_t size) {
    if (alloc_counter::counting) ++alloc_counter::count;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size) {
    if (alloc_counter::counting) ++alloc_counter::count;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new(std::size_t size, std::align_val_t align) {
    if (alloc_counter::counting) ++alloc_counter::count;
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
ALLOC_COUNTER_OUT_OF_LINE void operator delete(void* p) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete[](void* p) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete(void* p, std::size_t) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
// The nothrow and array-aligned forms too: libraries in the process (Mesa's shader compiler)
// allocate with one form and free with another, and both sides must be ours.
ALLOC_COUNTER_OUT_OF_LINE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (alloc_counter::counting) ++alloc_counter::count;
    return std::malloc(size ? size : 1);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (alloc_counter::counting) ++alloc_counter::count;
    return std::malloc(size ? size : 1);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    if (alloc_counter::counting) ++alloc_counter::count;
    const std::size_t a = static_cast<std::size_t>(align);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
ALLOC_COUNTER_OUT_OF_LINE void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
ALLOC_COUNTER_OUT_OF_LINE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
