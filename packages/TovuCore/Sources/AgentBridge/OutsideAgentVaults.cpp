#include "TovuCore/AgentBridge/OutsideAgentVaults.h"

#include "TovuCore/Agent/AgentStack.h"
#include "TovuCore/Agent/MultiVaultAgentWorkspace.h"
#include "TovuCore/Agent/SingleVaultAgentWorkspace.h"
#include "TovuCore/AgentBridge/StandardizedPath.h"
#include "TovuCore/AgentBridge/TovuMCPServer.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultRegistry.h"
#include "TovuPlatform/paths/StandardPaths.h"

#include <unistd.h>

#include <map>
#include <mutex>

namespace tovu::OutsideAgentVaults {

namespace fs = std::filesystem;

namespace {

bool isReadableFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

// One history per vault for the process: two histories of one vault under one device would pack
// the same files. Never destroyed at exit (the program lets go of them first, see closeHistories):
// a history's destructor waits for its work, which must not run while statics are torn down.
struct Histories {
    std::mutex lock;
    std::map<fs::path, std::shared_ptr<NoteHistory>> byVault;
};
Histories& histories() {
    static Histories& shared = *new Histories;
    return shared;
}

std::shared_ptr<NoteHistory> historyOf(const fs::path& vault) {
    Histories& all = histories();
    std::lock_guard guard(all.lock);
    std::shared_ptr<NoteHistory>& history = all.byVault[vault];
    if (!history) {
        history = NoteHistory::make(vault);
    }
    return history;
}

// One vault's parts with the note store and index they use, kept alive together.
struct Member {
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<const SearchIndex> index;
    AgentStack::Parts parts;
};

// The workspace with everything its members use.
struct Composition {
    std::vector<std::unique_ptr<Member>> members;
    std::unique_ptr<AgentWorkspace> workspace;
};

std::unique_ptr<Member> makeMember(const Vault& vault, const fs::path& journalDirectory) {
    auto member = std::make_unique<Member>();
    try {
        fs::path indexFile = SearchIndexLocation::indexURL(vault.url);
        member->index = std::make_shared<SQLiteSearchIndex>(indexFile, SQLiteSearchIndex::Access::readingExisting);
    } catch (const std::exception&) {
        member->index = nullptr;  // never indexed, or of another schema: searches go without it
    }
    const fs::path journal = journalDirectory / VaultIdentity::ofPath(vault.url.string()).uuidString();
    member->store = std::make_unique<NoteStore>(vault.url);
    AgentToolbox::Services services;
    services.richLinkEnricher = [](const platform::URL&, const platform::CancellationToken&) { return std::string(); };
    member->parts = AgentStack::make(vault.url, journal, VersionCause::outside, *member->store, historyOf(vault.url),
                                     member->index, std::move(services));
    return member;
}

}  // namespace

void closeHistories() {
    std::map<fs::path, std::shared_ptr<NoteHistory>> released;
    {
        Histories& all = histories();
        std::lock_guard guard(all.lock);
        released.swap(all.byVault);
    }
}

Vault::Vault(const fs::path& url, std::string name) : url(standardizedPath(url)), name(std::move(name)) {}

Registry registry(const platform::UserDefaults& defaults) {
    std::vector<fs::path> known;
    if (std::optional<nlohmann::json> paths = defaults.array(DefaultsKey::vaultPaths)) {
        for (const nlohmann::json& path : *paths) {
            if (path.is_string()) {
                known.emplace_back(path.get<std::string>());
            }
        }
    }
    const fs::path fallback = platform::homeDirectory() / "Documents" / "Tovu";
    auto pathAt = [&](std::string_view key) -> std::optional<fs::path> {
        std::optional<nlohmann::json> value = defaults.object(key);
        if (value && value->is_string()) {
            return fs::path(value->get<std::string>());
        }
        return std::nullopt;
    };
    VaultRegistry listed(known, pathAt(DefaultsKey::vaultPath), pathAt(DefaultsKey::defaultVaultPath), fallback);

    std::vector<fs::path> ordered = {standardizedPath(listed.active())};
    for (const fs::path& vault : listed.vaults()) {
        fs::path path = standardizedPath(vault);
        if (std::find(ordered.begin(), ordered.end(), path) == ordered.end()) {
            ordered.push_back(path);
        }
    }
    Registry result;
    for (const fs::path& path : ordered) {
        if (isReadableFolder(path)) {
            std::optional<std::string> name = VaultLayout::load(path).name;
            result.vaults.emplace_back(path, name ? *name : path.filename().string());
        }
    }
    const fs::path home = standardizedPath(listed.defaultVault());
    for (const Vault& vault : result.vaults) {
        if (vault.url == home) {
            result.home = vault;
            break;
        }
    }
    if (!result.home && !result.vaults.empty()) {
        result.home = result.vaults.front();
    }
    return result;
}

std::shared_ptr<AgentWorkspace> workspace(const Registry& registry, const fs::path& journalDirectory,
                                          const std::string& crossVaultInstructions) {
    auto composition = std::make_shared<Composition>();
    for (const Vault& vault : registry.vaults) {
        composition->members.push_back(makeMember(vault, journalDirectory));
    }
    if (composition->members.size() == 1) {
        const AgentStack::Parts& parts = composition->members.front()->parts;
        composition->workspace = std::make_unique<SingleVaultAgentWorkspace>(parts.toolbox, parts.journal, parts.writer,
                                                                             AgentToolOutputCap::defaultCharacters);
    } else {
        std::vector<MultiVaultAgentWorkspace::Member> members;
        for (std::size_t i = 0; i < registry.vaults.size(); ++i) {
            members.push_back({AgentVaultTag{registry.vaults[i].url.string(), registry.vaults[i].name},
                               composition->members[i]->parts});
        }
        std::optional<std::string> home;
        if (registry.home) {
            home = registry.home->url.string();
        }
        composition->workspace = std::make_unique<MultiVaultAgentWorkspace>(
            std::move(members), home, AgentToolOutputCap::defaultCharacters, crossVaultInstructions);
    }
    AgentWorkspace* served = composition->workspace.get();
    return std::shared_ptr<AgentWorkspace>(composition, served);
}

const std::vector<std::string>& toolNames() { return TovuMCPServer::toolNames(); }

}  // namespace tovu::OutsideAgentVaults
