#pragma once

#include "TovuPlatform/fs/Files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A way back to a file after it moved to the trash: its path and its identity on its volume
// (device and inode), which a move within the volume keeps. Stored as bytes in deletion records.
namespace tovu::FileBookmark {

// The bookmark of the existing item; none when it cannot be examined.
std::optional<std::string> make(const std::filesystem::path& url);
// The bookmark of an item whose identity the caller examined itself (through a held folder).
std::string make(const std::filesystem::path& url, const platform::FileIdentity& identity);

// Where the bookmarked item is now: its own path while the same file is still there, else `hint`
// when the same file is there, else the item of this user's trash with the same identity; none
// when the bookmark does not decode or nothing matches.
std::optional<std::filesystem::path> resolve(std::string_view bookmark,
                                             const std::optional<std::filesystem::path>& hint = std::nullopt);

}  // namespace tovu::FileBookmark
