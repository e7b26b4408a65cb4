#include "TovuCore/Search/SearchIndexLocation.h"

#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/paths/StandardPaths.h"

namespace tovu::SearchIndexLocation {
namespace {

// Beside the index: the root of the vault the index belongs to.
constexpr std::string_view vaultRootFileName = "vault-root";

std::filesystem::path defaultApplicationSupport() {
    const std::filesystem::path folder = platform::applicationSupportDirectory();
    return folder.empty() ? platform::temporaryDirectory() : folder;
}

void record(const std::filesystem::path& file, const std::filesystem::path& root) {
    try {
        platform::writeFileAtomically(file, root.string(), 0600);
    } catch (const platform::FileError&) {
        // Unrecorded, the next call tries again.
    }
}

// Whether the index folder belongs to the vault at `root`. An index folder that exists without a
// record is claimed; one recorded for another vault is taken over only when that vault no longer
// holds the identity (it moved or is gone).
bool belongsTo(const std::filesystem::path& folder, const std::filesystem::path& root, const platform::Uuid& identity) {
    const std::filesystem::path file = folder / vaultRootFileName;
    std::string recorded;
    try {
        recorded = platform::readFile(file);
    } catch (const platform::FileError& error) {
        if (error.isMissing() && platform::itemExists(folder)) record(file, root);
        return true;
    }
    if (recorded == root.string()) return true;
    if (VaultIdentity::stored(recorded) == identity) return false;
    record(file, root);
    return true;
}

}  // namespace

std::filesystem::path indexURL(const platform::Uuid& identity,
                               const std::optional<std::filesystem::path>& applicationSupport) {
    return applicationSupport.value_or(defaultApplicationSupport()) / "app.tovu.mac" / "search" /
           identity.uuidString() / "index-v1.sqlite";
}

std::filesystem::path indexURL(const std::filesystem::path& vault,
                               const std::optional<std::filesystem::path>& applicationSupport) {
    const std::filesystem::path root = platform::standardizedPath(vault);
    const platform::Uuid stored = vaultIdentity(root);
    const platform::Uuid byPath = identity(root.string());
    std::filesystem::path url = indexURL(stored, applicationSupport);
    if (stored == byPath || belongsTo(url.parent_path(), root, stored)) return url;
    return indexURL(byPath, applicationSupport);
}

}  // namespace tovu::SearchIndexLocation
