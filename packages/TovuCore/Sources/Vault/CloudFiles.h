#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whether a vault file's content is on this machine. A cloud-synced vault may hold a hidden
// placeholder ".<name>.icloud" where the file <name> would be; no Linux file system keeps a
// name without its content, so a file that exists is always downloaded here.
namespace tovu::CloudFiles {

enum class Presence { downloaded, cloudOnly, absent };

// The item itself, not what a symbolic link points at; a missing item whose placeholder exists
// is cloudOnly. Never fails: anything that cannot be examined counts as not there.
Presence presence(const std::filesystem::path& url);

inline bool isCloudOnly(const std::filesystem::path& url) { return presence(url) == Presence::cloudOnly; }

// Asks for the item's content to be brought down; returns at once and reports nothing.
void requestDownload(const std::filesystem::path& url);

// Where the placeholder of the file at `url` would lie: ".Plan.md.icloud" beside "Plan.md".
std::filesystem::path placeholderURL(const std::filesystem::path& url);

}  // namespace tovu::CloudFiles

// The placeholder naming rule on names and paths.
namespace tovu::ICloudPlaceholder {

// ".../Notes/Plan.md" gives ".../Notes/.Plan.md.icloud"; the folder is kept as given.
inline std::filesystem::path url(const std::filesystem::path& standingFor) {
    return CloudFiles::placeholderURL(standingFor);
}

// The name a placeholder name stands for; none for any other name.
std::optional<std::string> standingFor(std::string_view name);

// The real file a placeholder path stands for, in its standardized folder; none for other names.
std::optional<std::filesystem::path> file(const std::filesystem::path& placeholder);

}  // namespace tovu::ICloudPlaceholder
