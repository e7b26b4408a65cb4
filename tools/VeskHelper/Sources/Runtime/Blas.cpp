#include "Runtime/Blas.h"

#include "Runtime/VeskError.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tovu::vesk {

const BlasFunctions& blas() {
    static std::once_flag once;
    static BlasFunctions functions;
    static std::string failure;
    std::call_once(once, [] {
        void* library = ::dlopen(TOVU_OPENBLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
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
