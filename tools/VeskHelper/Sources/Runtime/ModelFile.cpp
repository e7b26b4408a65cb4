/*
 * Opens and parses model files under size and depth limits, and offers tolerant lookups and short
 * descriptions of JSON values. Failures to open or parse come back as an empty optional plus a
 * clause in `problem`, which callers build into their own sentence. The lookups go through find,
 * so a missing key and a value that is not an object are handled alike.
 */
#include "Runtime/ModelFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TovuPlatform/json/JsonParsing.h"

namespace tovu::vesk {

namespace {

constexpr std::size_t quotedCharacters = 48;

// The limit counts bytes. If a three-byte character starts at byte 47 and the limit is 48, the cut
// moves back to 47 and drops the whole character. The ellipsis comes on top of the limit.
std::string cut(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Never end inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + "…";
}

}  // namespace

// On success the caller owns the descriptor and must close it; on failure nothing is left open.
std::optional<OpenedFile> openRegularFile(const std::filesystem::path& path, std::string& problem) {
    // O_NONBLOCK keeps the open of a FIFO without writer from waiting for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        problem = errno == ENOENT ? "it does not exist" : std::string("it cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    // Checks the descriptor rather than the path, so the answer concerns the very file that was
    // opened. A directory can be opened read-only and is turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "it is not a regular file";
        return std::nullopt;
    }
    return OpenedFile{fd, std::size_t(info.st_size)};
}

std::optional<nlohmann::json> readModelJson(const std::filesystem::path& path, std::size_t maximumBytes,
                                            std::string& problem) {
    const auto opened = openRegularFile(path, problem);
    if (!opened) {
        return std::nullopt;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (opened->size > maximumBytes) {
        ::close(opened->descriptor);
        problem = "it is larger than " + std::to_string(maximumBytes >> 20) + " MiB";
        return std::nullopt;
    }
    std::string text(opened->size, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full, and an
    // interrupted call is simply tried again.
    while (filled < text.size()) {
        const ssize_t count = ::read(opened->descriptor, text.data() + filled, text.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        filled += std::size_t(count);
    }
    ::close(opened->descriptor);
    // A file that shrank while it was read is read as far as it goes.
    text.resize(filled);
    try {
        return platform::parseJson(text, platform::JsonLimits{maximumBytes, jsonDepth});
    } catch (const platform::JsonError& error) {
        switch (error.code()) {
            case platform::JsonErrorCode::tooDeep:
                problem = "it nests deeper than " + std::to_string(jsonDepth) + " levels";
                break;
            case platform::JsonErrorCode::tooLarge:
                problem = "it is larger than " + std::to_string(maximumBytes >> 20) + " MiB";
                break;
            case platform::JsonErrorCode::malformed:
                problem = "it is not valid JSON";
                break;
        }
        return std::nullopt;
    }
}

// Strings are cut and containers only named, so a message stays short whatever the file holds.
// Fractional numbers reach the last line and are not quoted.
std::string describe(const nlohmann::json& value) {
    if (value.is_string()) {
        return "\"" + cut(value.get_ref<const std::string&>(), quotedCharacters) + "\"";
    }
    if (value.is_number_integer() || value.is_boolean()) {
        return value.dump();
    }
    if (value.is_null()) {
        return "null";
    }
    if (value.is_object()) {
        return "an object";
    }
    if (value.is_array()) {
        return "a list";
    }
    return "a number";
}

std::string shortName(const std::string& name) { return cut(name, 200); }

// Returns a reference into `json`, which must outlive its use, or to a shared empty string.
// Callers cannot tell a missing key from an empty text.
const std::string& stringAt(const nlohmann::json& json, const char* key) {
    static const std::string empty;
    const auto* found = find(json, key);
    return found != nullptr && found->is_string() ? found->get_ref<const std::string&>() : empty;
}

// Only a JSON boolean counts: 1 or "true" gives the fallback.
bool flagAt(const nlohmann::json& json, const char* key, bool fallback) {
    const auto* found = find(json, key);
    return found != nullptr && found->is_boolean() ? found->get<bool>() : fallback;
}

// The pointer leads into `json` and lasts only while that value is alive and unchanged. A key
// holding null is found, so it gives a pointer and not nullptr.
const nlohmann::json* find(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) {
        return nullptr;
    }
    const auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

}  // namespace tovu::vesk
