#pragma once

#include "TovuPlatform/fs/FreeNames.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

// The free note name rule: "<base>.md", then "<base> 2.md", "<base> 3.md" and so on in a folder,
// passing over every name that an item (a dangling symbolic link included) or a cloud placeholder
// ".<name>.icloud" holds.
namespace tovu::free_note_name {

// The rule's numbering and its names taken besides those an item has (the cloud placeholders of
// `folder`), for a free-name step of the file layer that names a note.
platform::FreeNameOptions options(const std::filesystem::path& folder);

// The first free name. A rename passes the note's own location, which counts as free, as does a
// name that differs from it only in letter case.
std::filesystem::path choose(const std::filesystem::path& folder, std::string_view base,
                             const std::optional<std::filesystem::path>& ownLocation = std::nullopt);

// Writes a new note under the first free name, claiming it so that no file that appears
// meanwhile is ever replaced; returns where it went. The file gets `mode` less the umask.
std::filesystem::path write(const std::filesystem::path& folder, std::string_view base, std::string_view bytes,
                            mode_t mode = 0644);

// The same in a folder held open (see BeneathRoot), `folderPath` naming it.
std::filesystem::path write(int folder, const std::filesystem::path& folderPath, std::string_view base,
                            std::string_view bytes, mode_t mode = 0644);

// Moves a file or folder in under the first free name, never replacing anything.
std::filesystem::path move(const std::filesystem::path& item, const std::filesystem::path& folder,
                           std::string_view base);

// The same into a folder held open, `folderPath` naming it.
std::filesystem::path move(const std::filesystem::path& item, int folder, const std::filesystem::path& folderPath,
                           std::string_view base);

}  // namespace tovu::free_note_name
