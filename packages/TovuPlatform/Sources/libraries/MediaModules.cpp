/*
 * Finds each media module's file, opens it once and hands out its function table. The public
 * loaders go through `loadedModule`, which keeps either the table or the failure's text; under it,
 * `moduleTable` checks the version of what `openModule` returns. The `available` variants turn the
 * exception into a logged null.
 */
#include "TovuPlatform/libraries/MediaModules.h"

#include "TovuPlatform/log/Logger.h"
#include "TovuPlatform/process/ExitGuardedLoading.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

namespace tovu::platform::detail {
namespace {

namespace fs = std::filesystem;

// Beside the installed programs if there, else where the build made it.
fs::path located(const char* installedName, const char* built) {
    std::error_code error;
    // The link names the running program's own file, so the search does not depend on the working
    // directory. A failed read or check falls through to the build's path instead of throwing.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        fs::path installed = program.parent_path() / TOVU_MEDIA_MODULES_INSTALLED / installedName;
        if (fs::exists(installed, error)) return installed;
    }
    return built;
}

// The statics exist once per `Table` type, not per name: two modules sharing a table type would
// both get whichever was loaded first.
template <typename Table>
const Table& loadedModule(const char* installedName, const char* built, const char* entry) {
    static std::once_flag once;
    static const Table* table = nullptr;
    // Never destroyed, as the libraries' failures (LibraryLoading.h).
    static std::string& failure = *new std::string;
    std::call_once(once, [&] {
        const bool ran = loadUnlessExiting([&] {
            // The error must be caught in here: an exception leaving call_once would not set the
            // flag, and the next call would open the module again instead of repeating the stored
            // reason.
            try {
                table = &moduleTable<Table>(located(installedName, built), entry);
            } catch (const MediaLibraryError& error) {
                failure = error.what();
            }
        });
        if (!ran) failure = std::string("The media module ") + installedName + " is not loaded while the program exits";
    });
    // An empty `failure` means `table` was set, so the dereference below relies on this test.
    if (!failure.empty()) throw MediaLibraryError(failure);
    return *table;
}

}  // namespace

const void* openModule(const std::filesystem::path& path, const char* entry) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = ::dlerror();
        throw MediaLibraryError("The media module " + path.string() + " cannot be loaded: " + (reason ? reason : ""));
    }
    using Entry = const void* (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(module, entry));
    if (!function) {
        ::dlclose(module);
        throw MediaLibraryError("The media module " + path.string() + " lacks its entry " + entry);
    }
    return function();
}

const modules::PictureFunctions& pictureModule() {
    return loadedModule<modules::PictureFunctions>("tovu-pictures.so", TOVU_PICTURE_MODULE,
                                                   modules::pictureFunctionsEntry);
}

const modules::PdfFunctions& pdfModule() {
    const auto& functions =
        loadedModule<modules::PdfFunctions>("tovu-pdf.so", TOVU_PDF_MODULE, modules::pdfFunctionsEntry);
    static std::once_flag routed;
    // Damaged files are common: their complaints go to the debug log, never to standard error.
    std::call_once(routed, [&] {
        functions.setMessages([](const std::string& message) {
            // Never destroyed, so a message that arrives during exit still finds its logger.
            static const Logger* const log = new Logger("app.tovu.mac", "pdf");
            log->debug("{}", publicValue(message));
        });
    });
    return functions;
}

const modules::PictureFunctions* availablePictureModule() {
    try {
        return &pictureModule();
    } catch (const MediaLibraryError& error) {
        logUnavailable(error);
        return nullptr;
    }
}

const modules::PdfFunctions* availablePdfModule() {
    try {
        return &pdfModule();
    } catch (const MediaLibraryError& error) {
        logUnavailable(error);
        return nullptr;
    }
}

}  // namespace tovu::platform::detail
