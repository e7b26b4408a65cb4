#pragma once

#include <cblas.h>

// OpenBLAS's own pool of work buffers (see BlasBuffers.h); exported by the library, not declared
// by its headers.
extern "C" {
void* blas_memory_alloc(int procpos);
void blas_memory_free(void* buffer);
}

// OpenBLAS, opened by its soname when a model is first loaded, not with the helper: a helper that
// only waits or answers "stats" then maps none of it (a few megabytes and its relocations at every
// start). The helper's own pool spreads the work, so the model asks OpenBLAS for no workers of its
// own before its first product. Once loaded, the library stays for the rest of the process.
namespace tovu::vesk {

struct BlasFunctions {
    decltype(&::cblas_sgemm) sgemm = nullptr;
    decltype(&::openblas_set_num_threads) setThreadCount = nullptr;
    decltype(&::blas_memory_alloc) memoryAlloc = nullptr;
    decltype(&::blas_memory_free) memoryFree = nullptr;
};

// Loads on first use, from any thread; throws VeskError when the library or a function is missing,
// every later call again.
const BlasFunctions& blas();

}  // namespace tovu::vesk
