#include "TovuNetwork/URLLoading/CurlLibrary.h"

#include "TovuPlatform/process/ExitGuardedLoading.h"

#include <dlfcn.h>

#include <mutex>

// CMake names the soname of the libcurl it found; a build outside it (the fuzz targets, which link
// libcurl themselves) opens the one Debian ships.
#ifndef TOVU_CURL_LIBRARY
#define TOVU_CURL_LIBRARY "libcurl.so.4"
#endif

namespace tovu::platform::detail {

const CurlFunctions* curl() {
    static std::once_flag once;
    static CurlFunctions functions;
    static bool loaded = false;
    std::call_once(once, [] {
        loadUnlessExiting([] {
            void* library = ::dlopen(TOVU_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (!library) return;
            bool complete = true;
            const auto find = [&](const char* name) {
                void* function = ::dlsym(library, name);
                complete = complete && function != nullptr;
                return function;
            };
#define TOVU_CURL_LOOKUP(name) functions.name = reinterpret_cast<decltype(&::curl_##name)>(find("curl_" #name));
            TOVU_CURL_FUNCTIONS(TOVU_CURL_LOOKUP)
#undef TOVU_CURL_LOOKUP
            // Before any other call, and once: curl_global_init is not safe to run beside them.
            loaded = complete && functions.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        });
    });
    return loaded ? &functions : nullptr;
}

}  // namespace tovu::platform::detail
