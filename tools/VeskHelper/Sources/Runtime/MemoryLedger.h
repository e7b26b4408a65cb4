#pragma once

#include <atomic>
#include <cstddef>

namespace tovu::vesk {

// The huge page size (2 MiB) that the mapped weights and large buffers start on and ask the kernel
// to back them with.
inline constexpr std::size_t largePage = std::size_t(2) << 20;

// The process's own accounting of memory for the "stats" answer: bytes of live tensors (mapped
// weights included), bytes parked in the scratch cache, and the highest live figure so far.
class MemoryLedger {
public:
    struct Figures {
        std::size_t active = 0;
        std::size_t cache = 0;
        std::size_t peak = 0;
    };

    static MemoryLedger& shared();

    void becameLive(std::size_t bytes);
    void stoppedLive(std::size_t bytes);
    void becameCached(std::size_t bytes);
    void stoppedCached(std::size_t bytes);
    Figures figures() const;

private:
    std::atomic<std::size_t> active_{0};
    std::atomic<std::size_t> cache_{0};
    std::atomic<std::size_t> peak_{0};
};

// What the process can still allocate: the least of what the machine (MemAvailable), the
// process's own address-space limit and its control group allow.
std::size_t availableMemory();
// Room left under the process's address-space limit alone: for reservations of which only a
// small part is ever touched.
std::size_t availableAddressSpace();
// availableMemory() with `memorySpare` bytes left to the machine and the control group and
// `addressSpaceSpare` bytes of address space, or 0.
std::size_t availableMemoryLeaving(std::size_t memorySpare, std::size_t addressSpaceSpare);

}  // namespace tovu::vesk
