#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Files of a cloud-synchronised folder that are not on this machine. A sync client may leave a
// hidden placeholder ".<name>.icloud" beside where the file <name> would be, and vaults synced
// from another machine carry such names. No Linux file system keeps a file's name without its
// content, so the naming rule is all there is to know here, and asking for a download reaches
// whatever handler the program installed (none by default).
namespace tovu::platform {

inline constexpr std::string_view cloudPlaceholderPrefix = ".";
inline constexpr std::string_view cloudPlaceholderSuffix = ".icloud";

// "Plan.md" gives ".Plan.md.icloud".
std::string cloudPlaceholderName(std::string_view name);

// The name a placeholder stands for: the name without its leading "." and its ".icloud", when it
// has more than 8 characters; none for any other name (".icloud", "..icloud", "Plan.md.icloud").
std::optional<std::string> nameStandingFor(std::string_view placeholderName);

// Asks for the item's content to be brought down; returns at once and reports nothing.
void requestCloudDownload(const std::filesystem::path& item);

// Installs the handler of download requests (none removes it). Requests may come from any thread.
void setCloudDownloadHandler(std::function<void(const std::filesystem::path&)> handler);

}  // namespace tovu::platform
