#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tovu {

// A key with its modifiers, as a shortcut is bound to it. On Linux, Ctrl plays Command, Alt
// plays Option and Meta plays Control. Equal and hashed over all five fields.
struct MarkdownKeyChord {
    // The key's character, lower-cased and unshifted by the constructor.
    std::string key;
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;

    MarkdownKeyChord() = default;
    MarkdownKeyChord(std::string_view key, bool command, bool shift, bool option, bool control);

    // A shifted digit symbol as its digit ("*" is "8"); any other string unchanged.
    static std::string unshifted(std::string_view key);

    friend bool operator==(const MarkdownKeyChord&, const MarkdownKeyChord&) = default;
};

// JSON: an object with "key", "command", "shift", "option" and "control" (written in this order
// into an ordered_json), all required when read; the key is read and written as it stands. A
// missing key or a value of the wrong type throws nlohmann::json's exception.
void to_json(nlohmann::json& json, const MarkdownKeyChord& chord);
void to_json(nlohmann::ordered_json& json, const MarkdownKeyChord& chord);
void from_json(const nlohmann::json& json, MarkdownKeyChord& chord);
void from_json(const nlohmann::ordered_json& json, MarkdownKeyChord& chord);

}  // namespace tovu

template <>
struct std::hash<tovu::MarkdownKeyChord> {
    std::size_t operator()(const tovu::MarkdownKeyChord& chord) const noexcept;
};
