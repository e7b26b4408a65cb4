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
// every later call again. Names the library's kernels first (nameBlasKernels).
const BlasFunctions& blas();

// OpenBLAS picks its kernels by the processor's model, and a version older than the processor
// takes it for an unknown one and runs its SSE3 kernels, which made prompt prefill 2.5 times
// slower and less exact on such a machine. Unless the user named a core type, this names the one
// the processor's vector units call for (SkylakeX with AVX-512, Haswell with AVX2 and FMA) in
// OPENBLAS_CORETYPE, which the library reads as it is opened. It sets an environment variable, so
// the helper calls it before it starts a thread; blas() calls it again for a process that did not.
void nameBlasKernels();

}  // namespace tovu::vesk
