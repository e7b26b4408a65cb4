#pragma once

#include <filesystem>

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
