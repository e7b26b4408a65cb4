/*
 * Resolves each standard folder from an environment variable, with a default when the variable
 * does not hold an absolute path. The XDG folders share one helper that falls back to a folder
 * below home, and home itself falls back to the password database.
 */
#include "TovuPlatform/paths/StandardPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tovu::platform {
namespace {

// Testing the first character also covers an empty value, whose first character is the terminator.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

// `fallbackBelowHome` must be relative: joining an absolute path would replace the home folder
// instead of extending it.
std::filesystem::path baseDirectory(const char* variable, const char* fallbackBelowHome) {
    if (auto value = absoluteVariable(variable)) {
        return *value;
    }
    return homeDirectory() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path homeDirectory() {
    if (auto home = absoluteVariable("HOME")) {
        return *home;
    }
    // sysconf gives -1 when the system names no limit, hence the fixed size. The strings of
    // `entry` live in `buffer`, so the folder is copied into a path before the buffer goes.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry is no error for getpwuid_r: it returns 0 and leaves `found` null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return "/";
}

std::filesystem::path applicationSupportDirectory() { return baseDirectory("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path cachesDirectory() { return baseDirectory("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path logsDirectory() { return baseDirectory("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path configDirectory() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path temporaryDirectory() { return absoluteVariable("TMPDIR").value_or("/tmp"); }

std::optional<std::filesystem::path> appGroupContainer(std::string_view groupIdentifier) {
    // "." and ".." would name the support folder itself or its parent, and a slash could lead
    // elsewhere. The explicit length 2 keeps the null character in the searched set.
    if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
        groupIdentifier.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    return applicationSupportDirectory() / groupIdentifier;
}

}  // namespace tovu::platform
