#include "Runtime/BlasBuffers.h"

#include <mutex>
#include <vector>

#include "Runtime/Blas.h"
#include "Runtime/MemoryLedger.h"

namespace tovu::vesk {

namespace {

std::mutex& poolLock() {
    static std::mutex lock;
    return lock;
}

int made = 0;  // guarded by poolLock()

}  // namespace

bool BlasBuffers::reserve(int count, std::size_t spare) {
    std::lock_guard guard(poolLock());
    if (count <= made) {
        return true;
    }
    const std::size_t missing = std::size_t(count - made) * bytesEach;
    // Of a buffer only a few MiB are ever touched: the address space is what can run out.
    if (availableAddressSpace() < missing + spare) {
        return false;
    }
    // Taken all at once, the pool's free buffers are reused first and the rest added; given back,
    // they wait in the pool for the products' threads.
    std::vector<void*> buffers;
    buffers.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        buffers.push_back(blas().memoryAlloc(0));
    }
    for (void* buffer : buffers) {
        blas().memoryFree(buffer);
    }
    made = count;
    return true;
}

int BlasBuffers::reserved() {
    std::lock_guard guard(poolLock());
    return made;
}

}  // namespace tovu::vesk
