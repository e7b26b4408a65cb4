#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tovu {

// The known vaults in the user's order, with the one in use and the one opened by default. The
// rules hold after every operation: entries are standardized paths, no two name the same vault,
// the list is never empty, and the active and default vaults are entries of it. The registry
// touches no file; its owner stores it and guards it. An operation that answers false changed
// nothing.
class VaultRegistry {
public:
    // Builds the list from the given vaults and then the active one, keeping the first of each
    // vault; with nothing given, the fallback alone. The active vault is the given one or the
    // first; the default is the given one when listed, else the active vault.
    VaultRegistry(const std::vector<std::filesystem::path>& vaults, const std::optional<std::filesystem::path>& active,
                  const std::optional<std::filesystem::path>& defaultVault, const std::filesystem::path& fallback);

    const std::vector<std::filesystem::path>& vaults() const { return vaults_; }
    const std::filesystem::path& active() const { return active_; }
    const std::filesystem::path& defaultVault() const { return defaultVault_; }

    // Makes the vault active, appending it first when it is new.
    void addAndActivate(const std::filesystem::path& url);
    bool activate(const std::filesystem::path& url);
    bool makeDefault(const std::filesystem::path& url);
    // Moves the vault by `offset` places (negative: towards the start); false for 0 or a place
    // outside the list, with no clamping.
    bool move(const std::filesystem::path& url, int offset);
    // Gives a vault its new location, in its place, carrying the active and default marks along;
    // false when another vault already lives there.
    bool relocate(const std::filesystem::path& old, const std::filesystem::path& url);
    // Removes a vault; the first remaining one takes over the marks it held. The last vault stays.
    bool forget(const std::filesystem::path& url);

    friend bool operator==(const VaultRegistry&, const VaultRegistry&) = default;

private:
    // The index of the first entry naming the same vault as the standardized `url`.
    std::optional<std::size_t> indexOf(const std::filesystem::path& standardized) const;

    std::vector<std::filesystem::path> vaults_;
    std::filesystem::path active_;
    std::filesystem::path defaultVault_;
};

}  // namespace tovu
