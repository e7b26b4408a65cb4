#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tovu::session_names {

// "<folder>/<name>", or the name alone in the vault root.
inline std::string joined(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// A line break or other control character in a folder name would carry on into a note's front
// matter through "source_recording", so such a folder is no session.
inline bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) {
                           const auto byte = static_cast<unsigned char>(c);
                           return byte < 0x20 || byte == 0x7f;
                       }) ||
           text.find("\u0085") != std::string_view::npos || text.find("\u2028") != std::string_view::npos ||
           text.find("\u2029") != std::string_view::npos;
}

}  // namespace tovu::session_names
