#pragma once

#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuPlatform/defaults/UserDefaults.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::OutsideAgentVaults {

// What a helper process serving an outside agent knows of the user's vaults, read from the notes
// application's own defaults, and the agent workspace it builds over them. Each vault is worked on
// through its vault session, composed as every program composes its sessions (note store,
// history, search index with its indexer, watcher), with the agent's parts keyed on the session:
// journals in this run's folder, `outside` as the cause of the versions its writes record, rich
// links read as no text. Nothing here logs.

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

// The vaults of one helper process, each known by its identity (the vault-id of its hidden
// folder, written when missing) from the moment it is first served.
//
// Contract:
// - Making the vaults holds each registered vault's folder and takes its identity, and opens
//   nothing more: a workspace, its prompt section and its tool list are made without opening a
//   session, so a client's initialize and tools/list are answered without waiting on a vault.
//   A vault's session is opened on the vault's first use (a call that works on it; any call of
//   a workspace over several vaults), or earlier by openInBackground().
// - Opening a vault opens its session where the registry found it, sweeps what killed writers
//   left there, and has the session bring its search index up to date in the background: an index
//   that is missing is built, one that exists catches up with changes made while no program had it
//   open. Two processes share an index through SQLite's own locking. Until the catch-up ends,
//   search_notes answers from what is indexed so far and says that the index is being built. A
//   catch-up (and the watching of the vault) begins once no tool call has been under way for
//   50 ms, or a second after the vault opened, whichever comes first: the calls are answered
//   first, as the catch-up would take the cores from them, and calls that keep coming hold it
//   back only for that second. An index to build is built at once.
// - Before every tool call each vault is looked at again (a stat of its folder): a vault whose
//   folder is gone, or is another folder than the one served (moved away and something else put
//   there, restored from a backup), is not worked on through the old session. The folder at the
//   registered path, when there is one again, is opened anew and served (its history is the one
//   inside it); otherwise every call that names the vault answers "tool_error: " and a sentence
//   naming it as unavailable: moved (and where to, when its folder can still be found), or
//   missing. Nothing is ever written at the old path: no session works there any more.
// - workspace() may be called again (a client that initializes again): every workspace works on
//   the same sessions. All operations are thread-safe.
// - close() lets go of every session, waiting for an opening under way and for the histories'
//   work; the program calls it before it returns, while everything that work uses still lives.
//   The destructor calls it.
class Served {
public:
    // `history`: the history each vault's session records in (VaultSessionOptions::separateHistory),
    // a device of the process's own; none, this machine's own.
    Served(Registry registry, std::filesystem::path journalDirectory,
           const std::optional<VaultSessionOptions::SeparateHistory>& history = std::nullopt);
    ~Served();
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    // For one vault that vault's workspace (the paragraph is not used); otherwise the multi-vault
    // workspace, home first among equals, with the paragraph as its instructions on changes
    // between vaults (with no vault it offers no tools and every call answers "tool_error: no
    // vault is available"). Never fails.
    std::shared_ptr<AgentWorkspace> workspace(const std::string& crossVaultInstructions);

    // Opens, on a thread of its own and one after another, every vault not yet open, so that
    // their indexes catch up before the first calls. Returns at once; only the first call starts
    // anything.
    void openInBackground();

    void close();

    struct Vaults;

private:
    std::shared_ptr<Vaults> vaults_;
};

// A workspace with vaults of its own: Served(registry, journalDirectory).workspace(paragraph),
// the vaults let go of with the workspace.
std::shared_ptr<AgentWorkspace> workspace(const Registry& registry, const std::filesystem::path& journalDirectory,
                                          const std::string& crossVaultInstructions);

// The tools offered to outside agents (the MCP server's subset).
const std::vector<std::string>& toolNames();

}  // namespace tovu::OutsideAgentVaults
