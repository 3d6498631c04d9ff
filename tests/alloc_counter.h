#pragma once
// Counts heap allocations while a scope is open. Include in exactly one .cpp of a test or
// benchmark program: it replaces the global operator new for that program.

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#include <unistd.h>
#define ALLOC_COUNTER_TRACES 1
#else
#define ALLOC_COUNTER_TRACES 0  // the browser build: counts without stacks
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace alloc_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<long> count{0};

// The call stacks of the first few counted allocations, kept so a failing test or benchmark can
// say where they came from. Fixed storage: recording allocates nothing of its own.
constexpr int kTraces = 8, kTraceDepth = 24;
inline void* traces[kTraces][kTraceDepth] = {};
inline int traceDepths[kTraces] = {};
inline std::atomic<int> tracesKept{0};
inline thread_local bool tracing = false;

inline void Counted() {
    ++count;
    // backtrace() loads its unwinder with malloc on first use; the guard keeps that (and any
    // other allocation made while tracing) from recording itself.
    if (tracing || tracesKept.load() >= kTraces) return;
    tracing = true;
    [[maybe_unused]] const int at = tracesKept++;
#if ALLOC_COUNTER_TRACES
    if (at < kTraces) traceDepths[at] = backtrace(traces[at], kTraceDepth);
#endif
    tracing = false;
}

// Forgets the stacks kept so far; the next counted allocations are recorded afresh.
inline void ClearTraces() { tracesKept = 0; }

// Writes the kept stacks to stderr, one frame a line ("binary(symbol+0x1f)" or "binary(+0xoffset)":
// `addr2line -fCe binary 0xoffset` names the latter).
inline void PrintTraces() {
    const int kept = tracesKept.load() < kTraces ? tracesKept.load() : kTraces;
    for (int i = 0; i < kept; ++i) {
        std::fprintf(stderr, "allocation %d of the first %d counted:\n", i + 1, kept);
        std::fflush(stderr);
        // Skips Counted() and operator new themselves.
#if ALLOC_COUNTER_TRACES
        const int skip = traceDepths[i] > 2 ? 2 : 0;
        backtrace_symbols_fd(traces[i] + skip, traceDepths[i] - skip, STDERR_FILENO);
#endif
    }
}

// Counts the allocations made between construction and `allocations()`.
struct Scope {
    Scope() {
        count = 0;
        ClearTraces();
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
    if (alloc_counter::counting) alloc_counter::Counted();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size) {
    if (alloc_counter::counting) alloc_counter::Counted();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new(std::size_t size, std::align_val_t align) {
    if (alloc_counter::counting) alloc_counter::Counted();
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
    if (alloc_counter::counting) alloc_counter::Counted();
    return std::malloc(size ? size : 1);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (alloc_counter::counting) alloc_counter::Counted();
    return std::malloc(size ? size : 1);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
ALLOC_COUNTER_OUT_OF_LINE void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    if (alloc_counter::counting) alloc_counter::Counted();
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
