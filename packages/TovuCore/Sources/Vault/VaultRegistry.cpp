/*
 * Keeps an ordered list of vault folders, with one of them active and one the default. Incoming
 * paths are standardized and then looked up with indexOf, which ignores differences in Unicode
 * normalization. The constructor and each change keep the list non-empty, without duplicates, and
 * with the active and default vaults in it. The methods that return false have changed nothing.
 */
#include "TovuCore/Vault/VaultRegistry.h"

#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/Normalization.h"

namespace tovu {
namespace {

bool sameVault(const std::filesystem::path& a, const std::filesystem::path& b) {
    return platform::nfcEqual(a.native(), b.native());
}

}  // namespace

VaultRegistry::VaultRegistry(const std::vector<std::filesystem::path>& vaults,
                             const std::optional<std::filesystem::path>& active,
                             const std::optional<std::filesystem::path>& defaultVault,
                             const std::filesystem::path& fallback) {
    // The active vault joins the candidates, so it is listed even when the given vaults lack it.
    // The default vault is not added; if it is not listed, the active one takes its place.
    std::vector<std::filesystem::path> candidates = vaults;
    if (active) {
        candidates.push_back(*active);
    }
    for (const auto& candidate : candidates) {
        auto standardized = platform::standardizedPath(candidate);
        if (!indexOf(standardized)) {
            vaults_.push_back(std::move(standardized));
        }
    }
    if (vaults_.empty()) {
        vaults_.push_back(platform::standardizedPath(fallback));
    }
    // The lookup needs no check, because the active path was a candidate above and is in the list
    // by now.
    active_ = active ? vaults_[*indexOf(platform::standardizedPath(*active))] : vaults_.front();
    const auto defaultIndex = defaultVault ? indexOf(platform::standardizedPath(*defaultVault)) : std::nullopt;
    defaultVault_ = defaultIndex ? vaults_[*defaultIndex] : active_;
}

std::optional<std::size_t> VaultRegistry::indexOf(const std::filesystem::path& standardized) const {
    for (std::size_t index = 0; index < vaults_.size(); ++index) {
        if (sameVault(vaults_[index], standardized)) {
            return index;
        }
    }
    return std::nullopt;
}

void VaultRegistry::addAndActivate(const std::filesystem::path& url) {
    auto standardized = platform::standardizedPath(url);
    if (!indexOf(standardized)) {
        // Copied rather than moved, since the path is still needed for active_. A vault that is
        // already listed keeps its position.
        vaults_.push_back(standardized);
    }
    active_ = std::move(standardized);
}

bool VaultRegistry::activate(const std::filesystem::path& url) {
    const auto index = indexOf(platform::standardizedPath(url));
    if (!index) {
        return false;
    }
    // The list's spelling is taken, not the caller's, which may be normalized differently.
    active_ = vaults_[*index];
    return true;
}

bool VaultRegistry::makeDefault(const std::filesystem::path& url) {
    const auto index = indexOf(platform::standardizedPath(url));
    if (!index) {
        return false;
    }
    defaultVault_ = vaults_[*index];
    return true;
}

bool VaultRegistry::move(const std::filesystem::path& url, int offset) {
    const auto index = indexOf(platform::standardizedPath(url));
    if (!index || offset == 0) {
        return false;
    }
    // Signed arithmetic lets a move above the top show as a negative target instead of wrapping
    // around.
    const auto target = static_cast<std::ptrdiff_t>(*index) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(vaults_.size())) {
        return false;
    }
    auto moving = std::move(vaults_[*index]);
    vaults_.erase(vaults_.begin() + static_cast<std::ptrdiff_t>(*index));
    // The target is the final position, so it needs no correction after the erase. In Home, Work,
    // Old, moving Home by 2 leaves Work, Old and inserts at 2, giving Work, Old, Home.
    vaults_.insert(vaults_.begin() + target, std::move(moving));
    return true;
}

bool VaultRegistry::relocate(const std::filesystem::path& old, const std::filesystem::path& url) {
    const auto oldPath = platform::standardizedPath(old);
    auto newPath = platform::standardizedPath(url);
    const auto index = indexOf(oldPath);
    if (!index) {
        return false;
    }
    // The vault's own entry does not count as taken, so a change of spelling alone goes through.
    if (const auto taken = indexOf(newPath); taken && *taken != *index) {
        return false;
    }
    if (sameVault(active_, oldPath)) {
        active_ = newPath;
    }
    if (sameVault(defaultVault_, oldPath)) {
        defaultVault_ = newPath;
    }
    // The new path is moved from last, after active_ and defaultVault_ have taken their copies.
    vaults_[*index] = std::move(newPath);
    return true;
}

bool VaultRegistry::forget(const std::filesystem::path& url) {
    // The last vault cannot be forgotten, so front() below still has an entry to replace a removed
    // active or default vault.
    if (vaults_.size() < 2) {
        return false;
    }
    const auto standardized = platform::standardizedPath(url);
    const auto index = indexOf(standardized);
    if (!index) {
        return false;
    }
    vaults_.erase(vaults_.begin() + static_cast<std::ptrdiff_t>(*index));
    if (sameVault(active_, standardized)) {
        active_ = vaults_.front();
    }
    if (sameVault(defaultVault_, standardized)) {
        defaultVault_ = vaults_.front();
    }
    return true;
}

}  // namespace tovu
