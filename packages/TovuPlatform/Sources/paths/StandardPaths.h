#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The user's standard folders, from the XDG base-directory variables. A variable that is unset,
// empty or not an absolute path falls back to its default under the home folder, as the XDG rules
// say. Nothing is created here; each call reads the environment afresh.
namespace tovu::platform {

// $HOME, else the home folder of the user's password entry.
std::filesystem::path homeDirectory();

// Application Support: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();

// Caches: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cachesDirectory();

// Logs and other state: $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path logsDirectory();

// Configuration: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configDirectory();

// $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();

// The folder that the programs of one application group share, named by the group identifier
// in Application Support. Absent for an identifier that cannot be a single folder name.
std::optional<std::filesystem::path> appGroupContainer(std::string_view groupIdentifier);

}  // namespace tovu::platform
