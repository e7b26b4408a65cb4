/*
 * Hands out one shared logger per category and shortens foreign bytes for log messages. Each
 * accessor passes its category name as a template argument, which gives every category its own
 * function with its own static logger.
 */
#include "TovuCore/Diagnostics/TovuLog.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace tovu::TovuLog {

namespace {

// Carries a string literal as a template argument. The array is public because such argument types
// require it, and it includes the literal's NUL.
template <std::size_t Size>
struct CategoryName {
    constexpr CategoryName(const char (&name)[Size]) { std::copy_n(name, Size, text); }
    char text[Size];
};

// One logger per category, made on first use; never destroyed, since other threads may still
// log while static objects go away at exit.
template <CategoryName Category>
const platform::Logger& categoryLogger() {
    static const platform::Logger* const instance = new platform::Logger(std::string(subsystem), Category.text);
    return *instance;
}

}  // namespace

const platform::Logger& auth() { return categoryLogger<"auth">(); }
const platform::Logger& llm() { return categoryLogger<"llm">(); }
const platform::Logger& vault() { return categoryLogger<"vault">(); }
const platform::Logger& capture() { return categoryLogger<"capture">(); }
const platform::Logger& mediaPlayback() { return categoryLogger<"mediaPlayback">(); }
const platform::Logger& collab() { return categoryLogger<"collab">(); }
const platform::Logger& performance() { return categoryLogger<"performance">(); }
const platform::Logger& durability() { return categoryLogger<"durability">(); }

// The limit counts bytes, so a cut inside a character makes the shown part malformed: "é" with
// limit 1 gives "<2 bytes, not UTF-8>", with the size of the whole blob.
std::string snippet(std::string_view data, std::size_t limit) {
    const std::string_view shown = data.substr(0, limit);
    if (!platform::isWellFormedUTF8(shown)) {
        return fmt::format("<{} bytes, not UTF-8>", data.size());
    }
    std::string line;
    line.reserve(shown.size() + 3);  // room for the ellipsis
    line.assign(shown);
    // Done before trimming, so that line feeds at either end are trimmed away as well.
    for (auto at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 1)) {
        line[at] = ' ';
    }
    const std::string_view kept = platform::trimming(line, platform::CharacterClass::whitespace);
    // `kept` points into `line`, so its offset is taken before anything is erased. The tail goes
    // first, as erasing the front would shift it.
    const auto start = static_cast<std::size_t>(kept.data() - line.data());
    line.erase(start + kept.size());
    line.erase(0, start);
    // Compares with the original size; trimming alone adds no ellipsis.
    if (limit < data.size()) {
        line += "…";
    }
    return line;
}

}  // namespace tovu::TovuLog
