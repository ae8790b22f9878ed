#pragma once
// An allocator that keeps the blocks of one type for the next objects of that type, for the
// engine's HTTP transport (its transfers). This is the engine transport's internal: nothing above
// engine/io includes it. Any thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Engine {

// Recycles the memory of transfers: a list of small files starts thousands of them a second on
// the main thread and lets go of them on the network thread, and a block of this size, freed on
// another thread, is slow for the allocator to hand out again. The blocks of ended transfers
// wait here (up to a bound) for the next ones. Any thread.
template <class T>
class RecyclingAllocator {
public:
    using value_type = T;
    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n == 1) {
            Blocks& blocks = Kept();
            std::lock_guard lock(blocks.mutex);
            if (!blocks.free.empty()) {
                void* block = blocks.free.back();
                blocks.free.pop_back();
                return static_cast<T*>(block);
            }
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (n == 1) {
            Blocks& blocks = Kept();
            std::lock_guard lock(blocks.mutex);
            if (blocks.free.size() < KeptAtMost) {
                blocks.free.push_back(p);
                return;
            }
        }
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const {
        return true;
    }

private:
    static constexpr size_t KeptAtMost = 512;
    struct Blocks {
        std::mutex mutex;
        std::vector<void*> free;
    };
    // One set per block type, for the life of the process (never destroyed at exit: a transfer
    // may end after static destruction has begun).
    static Blocks& Kept() {
        static Blocks* blocks = new Blocks;
        return *blocks;
    }
};

}  // namespace Engine
