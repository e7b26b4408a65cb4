#pragma once

#include "TovuCore/Agent/AgentWorkspace.h"
#include "TovuPlatform/defaults/UserDefaults.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::OutsideAgentVaults {

// What a helper process serving an outside agent knows of the user's vaults, read from the notes
// application's own defaults, and the agent workspace it builds over them: the chat's per-vault
// composition, but with the search index opened read-only (never created or written), journals
// in this run's folder and `outside` as the cause of the versions its writes record. Nothing here
// logs; both operations are synchronous and may run on any thread.

inline constexpr std::string_view appDefaultsDomain = "app.tovu.mac";
namespace DefaultsKey {
inline constexpr std::string_view vaultPaths = "vaultPaths";
inline constexpr std::string_view vaultPath = "vaultPath";
inline constexpr std::string_view defaultVaultPath = "defaultVaultPath";
}  // namespace DefaultsKey

struct Vault {
    std::filesystem::path url;  // absolute, "." and ".." resolved, no trailing separator
    std::string name;

    Vault(const std::filesystem::path& url, std::string name);
    friend bool operator==(const Vault&, const Vault&) = default;
};

struct Registry {
    std::vector<Vault> vaults;
    std::optional<Vault> home;  // the user's default vault among them
    friend bool operator==(const Registry&, const Registry&) = default;
};

// The active vault first, then the other known vaults in order, each once, keeping only folders
// that exist and can be read now; named by their layout, else by their folder. With no path known
// at all, ~/Documents/Tovu when it exists. Never fails.
Registry registry(const platform::UserDefaults& defaults);

// The workspace over the registry's vaults: for one vault that vault's workspace (the paragraph is
// not used); otherwise the multi-vault workspace, home first among equals, with the paragraph as
// its instructions on changes between vaults (with no vault it offers no tools and every call
// answers "tool_error: no vault is available"). Each call makes new note stores, indexes, writers
// and tool boxes over the process's shared journals and histories (one history per vault for the
// process). Never fails.
std::shared_ptr<AgentWorkspace> workspace(const Registry& registry, const std::filesystem::path& journalDirectory,
                                          const std::string& crossVaultInstructions);

// Lets go of the process's histories; each goes, waiting for the work it runs, once no workspace
// holds it. A program calls this before it returns, while everything that work uses still lives.
// A later workspace opens its histories anew.
void closeHistories();

// The tools offered to outside agents (the MCP server's subset).
const std::vector<std::string>& toolNames();

}  // namespace tovu::OutsideAgentVaults
