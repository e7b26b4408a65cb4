#pragma once

#include <cstddef>

namespace tovu::vesk {

// OpenBLAS hands each thread inside one of its products a work buffer from a pool that only
// grows, reserving 128 MiB of address space for each buffer it adds, and retries for ever,
// spinning, when the reservation is refused. The pool's threads all call it during a prefill, so
// before they do the pool is filled to a buffer per thread, from one thread and only when the
// address space for the buffers still missing is there; later products reuse them and never ask
// for more. Safe to call from any thread.
class BlasBuffers {
public:
    // The address space one buffer takes (128 MiB), with room to spare.
    static constexpr std::size_t bytesEach = std::size_t(132) << 20;

    // Makes sure the pool holds `count` buffers, leaving at least `spare` bytes of address space
    // after the ones it adds. False, with nothing asked of OpenBLAS, when they do not fit.
    static bool reserve(int count, std::size_t spare);
    // Buffers made by reserve() so far.
    static int reserved();
};

}  // namespace tovu::vesk
