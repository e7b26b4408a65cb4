#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::vesk {

// One request line of the host. Keys other than these are ignored.
struct Request {
    std::string command;
    std::string directory;
    std::optional<std::string> prompt;
    std::optional<std::int64_t> maxTokens;

    // Decodes one line; nothing when it is not exactly one JSON object with `command` and
    // `directory` as strings, `prompt` as a string or null and `maxTokens` as an integer or null.
    static std::optional<Request> decode(std::string_view line);
};

}  // namespace tovu::vesk
