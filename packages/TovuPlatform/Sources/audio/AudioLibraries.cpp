#include "TovuPlatform/audio/AudioLibraries.h"

#include "TovuPlatform/process/ExitGuardedLoading.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tovu::platform::detail {
namespace {

// Opens every library of the list; the functions are then looked up in each in turn, as a
// function of one may be defined by another it brings. A failure is written to `failure`.
template <typename Functions, typename Lookup>
void loadAll(std::initializer_list<const char*> sonames, Functions& functions, std::string& failure, Lookup lookUpAll) {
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
}

template <typename Functions, typename Lookup>
const Functions& loaded(std::initializer_list<const char*> sonames, Lookup lookUpAll) {
    static std::once_flag once;
    static Functions functions;
    // Never destroyed: a pool thread may ask for the libraries while the exit handlers run, and
    // must still read why they are not loaded.
    static std::string& failure = *new std::string;
    std::call_once(once, [&] {
        if (!loadUnlessExiting([&] { loadAll(sonames, functions, failure, lookUpAll); }))
            failure = "The audio libraries are not loaded while the program exits";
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
