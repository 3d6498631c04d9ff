// A recycling pool for Bullet's memory. Bullet frees and asks again for the same blocks as
// pairs of bodies meet and part (collision algorithms' child lists, broadphase nodes); the
// pool keeps freed blocks by size class and hands them out again, so a run in progress takes
// nothing from the heap once every size has been seen.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/physics/physics_internal.h"

namespace physics_detail {

namespace {

constexpr size_t kHeader = 16;     // keeps Bullet's 16-byte alignment
constexpr int kMinClass = 5;       // 32-byte blocks
constexpr int kMaxClass = 24;      // 16 MiB; larger blocks go straight to the heap
constexpr uint32_t kHuge = 0xffffu;

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    std::mutex mutex;
    FreeBlock* free[kMaxClass + 1] = {};
    uint64_t requests = 0;
    uint64_t heapAllocations = 0;
};

Pool& ThePool() {
    static Pool* pool = new Pool();  // never freed: Bullet objects may outlive static destructors
    return *pool;
}

void* PoolAlloc(size_t size) {
    Pool& pool = ThePool();
    const size_t total = size + kHeader;
    const int sizeClass = std::max(kMinClass, static_cast<int>(std::bit_width(total - 1)));
    std::lock_guard<std::mutex> lock(pool.mutex);
    ++pool.requests;
    char* raw = nullptr;
    uint32_t tag = static_cast<uint32_t>(sizeClass);
    if (sizeClass > kMaxClass) {
        raw = static_cast<char*>(std::malloc(total));
        tag = kHuge;
        ++pool.heapAllocations;
    } else if (FreeBlock* block = pool.free[sizeClass]) {
        pool.free[sizeClass] = block->next;
        raw = reinterpret_cast<char*>(block);
    } else {
        raw = static_cast<char*>(std::malloc(size_t{1} << sizeClass));
        ++pool.heapAllocations;
    }
    if (!raw) return nullptr;
    *reinterpret_cast<uint32_t*>(raw) = tag;
    return raw + kHeader;
}

void PoolFree(void* memory) {
    if (!memory) return;
    char* raw = static_cast<char*>(memory) - kHeader;
    const uint32_t tag = *reinterpret_cast<uint32_t*>(raw);
    if (tag == kHuge) {
        std::free(raw);
        return;
    }
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto* block = reinterpret_cast<FreeBlock*>(raw);
    block->next = pool.free[tag];
    pool.free[tag] = block;
}

}  // namespace

void InstallBulletAllocator() {
    static const bool installed = [] {
        btAlignedAllocSetCustom(&PoolAlloc, &PoolFree);
        // Blocks set aside at load for the arrays Bullet grows the first time a run reaches a
        // new number of contacts or pairs, so that even those moments take nothing from the heap.
        Pool& pool = ThePool();
        for (int sizeClass = kMinClass; sizeClass <= 17; ++sizeClass) {
            const int count = sizeClass <= 12 ? 64 : 8;
            for (int i = 0; i < count; ++i) {
                auto* block = static_cast<FreeBlock*>(std::malloc(size_t{1} << sizeClass));
                if (!block) break;
                block->next = pool.free[sizeClass];
                pool.free[sizeClass] = block;
            }
        }
        return true;
    }();
    (void)installed;
}

uint64_t BulletBlockRequests() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.requests;
}

uint64_t BulletHeapAllocations() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.heapAllocations;
}

}  // namespace physics_detail
