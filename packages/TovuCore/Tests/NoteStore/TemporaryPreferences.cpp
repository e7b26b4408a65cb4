/*
 * Gives the process one temporary folder as XDG_CONFIG_HOME, however often it is called, and
 * deletes it at exit.
 */
#include "TemporaryPreferences.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace tovu::testing {

void useTemporaryPreferences() {
    static std::once_flag once;
    std::call_once(once, [] {
        static std::string folder = (std::filesystem::temp_directory_path() / "tovu-preferences-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) return;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // The static string is built before this registration, so it still exists when the handler
        // runs.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    });
}

}  // namespace tovu::testing
