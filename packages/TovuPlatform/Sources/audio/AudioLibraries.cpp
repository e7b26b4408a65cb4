#include "TovuPlatform/audio/AudioLibraries.h"

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tovu::platform::detail {
namespace {

// A library loaded while the process exits can have a dependency's initialiser run again after
// its finaliser (glibc resets both as it finalises), which GObject answers with an abort. A pool
// thread may still be asking for FFmpeg then, so loading takes a lock that an exit handler takes
// too, and once exit has begun nothing more is loaded: the caller gets the usual error instead.
std::mutex& loadingLock() {
    static std::mutex lock;
    return lock;
}
bool exiting = false;  // guarded by loadingLock()
[[maybe_unused]] const int exitHandler = std::atexit([] {
    const std::lock_guard guard(loadingLock());
    exiting = true;
});

// Opens every library of the list; the functions are then looked up in each in turn, as a
// function of one may be defined by another it brings.
template <typename Functions, typename Lookup>
const Functions& loaded(std::initializer_list<const char*> sonames, Lookup lookUpAll) {
    static std::once_flag once;
    static Functions functions;
    static std::string failure;
    std::call_once(once, [&] {
        const std::lock_guard guard(loadingLock());
        if (exiting) {
            failure = "The audio libraries are not loaded while the program exits";
            return;
        }
        std::vector<void*> libraries;
        for (const char* soname : sonames) {
            void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                const char* reason = ::dlerror();
                failure = std::string("The audio library ") + soname + " cannot be loaded: " + (reason ? reason : "");
                return;
            }
            libraries.push_back(library);
        }
        const auto find = [&](const char* name) -> void* {
            for (void* library : libraries) {
                if (void* function = ::dlsym(library, name)) return function;
            }
            if (failure.empty()) failure = std::string("The audio libraries lack ") + name;
            return nullptr;
        };
        lookUpAll(functions, find);
    });
    if (!failure.empty()) throw AudioLibraryError(failure);
    return functions;
}

#define TOVU_AUDIO_LIBRARY_LOOKUP(name) functions.name = reinterpret_cast<decltype(&::name)>(find(#name));

}  // namespace

const FFmpegFunctions& ffmpeg() {
    return loaded<FFmpegFunctions>({TOVU_FFMPEG_LIBRARIES}, [](FFmpegFunctions& functions, const auto& find) {
        TOVU_FFMPEG_FUNCTIONS(TOVU_AUDIO_LIBRARY_LOOKUP)
    });
}

const PulseFunctions& pulse() {
    return loaded<PulseFunctions>({TOVU_PULSE_LIBRARIES}, [](PulseFunctions& functions, const auto& find) {
        TOVU_PULSE_FUNCTIONS(TOVU_AUDIO_LIBRARY_LOOKUP)
    });
}

}  // namespace tovu::platform::detail
