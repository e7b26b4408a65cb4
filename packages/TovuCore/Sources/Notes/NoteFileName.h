#pragma once

#include "TovuPlatform/base/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// Turns titles into file-name stems and names the notes that recordings create. A note's title is
// its file name without ".md".
namespace NoteFileName {

inline constexpr std::string_view fallback = "Untitled";

// At most this many characters are kept of a title.
inline constexpr std::size_t maximumCharacters = 120;

// At most this many bytes are kept, so that the stem with a free-name number and ".md"
// (" NNN.md") still fits the 255-byte file-name limit of the file system.
inline constexpr std::size_t maximumBytes = 255 - std::string_view(" NNN.md").size();

// Never empty; never holds "/", ":" or "|"; no extension.
std::string sanitize(std::string_view title);

// "yyyy-MM-dd 'at' HH.mm" in en_US_POSIX and the device's time zone.
std::string defaultTitleTimestamp(Date date);

struct Place {
    std::string folder;
    std::string title;
    friend bool operator==(const Place&, const Place&) = default;
};
// Where a new note for an unresolved link goes and what it is called; the title is not sanitized.
Place place(std::string_view link, std::optional<std::string_view> fromNotePath = std::nullopt);

}  // namespace NoteFileName

}  // namespace tovu
