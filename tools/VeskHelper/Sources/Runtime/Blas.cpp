/*
 * Opens OpenBLAS with dlopen once per process and serves its four functions from one shared table.
 * The core type has to be in the environment before the library is opened, so the loading step
 * names it first.
 */
#include "Runtime/Blas.h"

#include "Runtime/Kernels.h"
#include "Runtime/VeskError.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace tovu::vesk {

void nameBlasKernels() {
    // A value already set wins, even an empty one, since getenv returns null only for an unset
    // name.
    if (std::getenv("OPENBLAS_CORETYPE") != nullptr) return;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl");
    if (avx512) {
        ::setenv("OPENBLAS_CORETYPE", "SkylakeX", 0);
    } else if (kernels::usesAvx2()) {
        ::setenv("OPENBLAS_CORETYPE", "Haswell", 0);
    }
}

const BlasFunctions& blas() {
    static std::once_flag once;
    static BlasFunctions functions;
    static std::string failure;
    // A failed load returns normally, so the flag counts as done and the stored text is thrown
    // below. An exception from inside would leave the flag open and make the next caller load
    // again.
    std::call_once(once, [] {
        nameBlasKernels();
        void* library = ::dlopen(TOVU_OPENBLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror may return null, from which a std::string must not be built.
            const char* reason = ::dlerror();
            failure = std::string("The maths library ") + TOVU_OPENBLAS_LIBRARY +
                      " cannot be loaded: " + (reason ? reason : "") + ".";
            return;
        }
        functions.sgemm = reinterpret_cast<decltype(&::cblas_sgemm)>(::dlsym(library, "cblas_sgemm"));
        functions.setThreadCount =
            reinterpret_cast<decltype(&::openblas_set_num_threads)>(::dlsym(library, "openblas_set_num_threads"));
        functions.memoryAlloc = reinterpret_cast<decltype(&::blas_memory_alloc)>(::dlsym(library, "blas_memory_alloc"));
        functions.memoryFree = reinterpret_cast<decltype(&::blas_memory_free)>(::dlsym(library, "blas_memory_free"));
        if (!functions.sgemm || !functions.setThreadCount || !functions.memoryAlloc || !functions.memoryFree)
            failure = "The maths library lacks the functions the helper calls.";
    });
    if (!failure.empty()) throw VeskError(failure);
    return functions;
}

}  // namespace tovu::vesk
