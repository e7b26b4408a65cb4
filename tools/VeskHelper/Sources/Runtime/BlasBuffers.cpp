#include "Runtime/BlasBuffers.h"

#include <mutex>
#include <vector>

#include "Runtime/MemoryLedger.h"

// OpenBLAS's own pool; exported by the library, not declared by its headers.
extern "C" {
void* blas_memory_alloc(int procpos);
void blas_memory_free(void* buffer);
}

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
        buffers.push_back(blas_memory_alloc(0));
    }
    for (void* buffer : buffers) {
        blas_memory_free(buffer);
    }
    made = count;
    return true;
}

int BlasBuffers::reserved() {
    std::lock_guard guard(poolLock());
    return made;
}

}  // namespace tovu::vesk
