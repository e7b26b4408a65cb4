#pragma once

#include "TovuPlatform/process/ExitGuardedLoading.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// How the media adapters open the libraries and modules they use only sometimes: once for the
// process, on first use from any thread, kept loaded for the rest of it (the adapters' objects hold
// their code). A failure is kept and thrown again at every later use, so the reason stays
// readable.
namespace tovu::platform::detail {

// A media library, one of its functions or a media module that cannot be loaded; the message
// names which and why.
class MediaLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Logs at error level, once per message, that a media library or module is missing: for the
// adapters whose callers learn no more than that there is nothing.
void logUnavailable(const MediaLibraryError& error);

// The table `Functions` of the libraries `sonames` (`what` names them in messages), loaded on the
// first call: each library is opened by its soname, then `lookUpAll(functions, find)` fills the
// table, where `find(name)` looks the function up in each library in turn (a function of one may be
// defined by another it brings). Throws MediaLibraryError when a library or a function is missing.
template <typename Functions, typename Lookup>
const Functions& loadedLibraries(const char* what, std::initializer_list<const char*> sonames, Lookup lookUpAll) {
    static std::once_flag once;
    static Functions functions;
    // Never destroyed: a pool thread may ask for the libraries while the exit handlers run, and
    // must still read why they are not loaded.
    static std::string& failure = *new std::string;
    std::call_once(once, [&] {
        const bool ran = loadUnlessExiting([&] {
            std::vector<void*> libraries;
            for (const char* soname : sonames) {
                void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
                if (!library) {
                    const char* reason = ::dlerror();
                    failure = std::string("The ") + what + " library " + soname +
                              " cannot be loaded: " + (reason ? reason : "");
                    return;
                }
                libraries.push_back(library);
            }
            const auto find = [&](const char* name) -> void* {
                for (void* library : libraries) {
                    if (void* function = ::dlsym(library, name)) return function;
                }
                if (failure.empty()) failure = std::string("The ") + what + " libraries lack " + name;
                return nullptr;
            };
            lookUpAll(functions, find);
        });
        if (!ran) failure = std::string("The ") + what + " libraries are not loaded while the program exits";
    });
    if (!failure.empty()) throw MediaLibraryError(failure);
    return functions;
}

// Fills a table's member `name` with the function of that name, for lookUpAll.
#define TOVU_LIBRARY_LOOKUP(name) functions.name = reinterpret_cast<decltype(&::name)>(find(#name));
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator's name, not an expression
#define TOVU_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;

}  // namespace tovu::platform::detail
