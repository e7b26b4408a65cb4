#pragma once

#include "TovuPlatform/base/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The kind of a non-note file, by its extension.
enum class VaultFileType { image, pdf, audio, video, other };

namespace vault_file_type {
std::string_view rawValue(VaultFileType type);
std::optional<VaultFileType> fromRawValue(std::string_view raw);
// The system symbol drawn for a file of the kind.
std::string_view symbolName(VaultFileType type);
// Decided by the text after the last "." alone; an unknown or missing extension is `other`.
VaultFileType of(std::string_view fileName);
}  // namespace vault_file_type

// One non-note file of a vault as listed; a cloud placeholder is listed under the name of the
// file it stands for.
struct VaultFile {
    std::string relativePath;
    std::filesystem::path url;
    // Absent for a placeholder and when the file system reports none.
    std::optional<std::int64_t> size;
    Date modifiedAt;
    Date createdAt;
    bool isDownloaded = true;

    const std::string& id() const { return relativePath; }
    std::string name() const;
    // "" for a file in the vault root.
    std::string folder() const;
    VaultFileType kind() const;

    // The line under the file in a list: the folder below the listed one (when listed in one),
    // the size, and the row date, joined by " · ".
    std::string detail(const std::optional<std::string>& listedIn, Date now) const;

    friend bool operator==(const VaultFile&, const VaultFile&) = default;
};

}  // namespace tovu
