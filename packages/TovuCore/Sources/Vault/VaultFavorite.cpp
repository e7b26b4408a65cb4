/*
 * Converts favorites to and from their stored text, where only a trailing "/" tells a folder from
 * a note, and compares them by kind and normalized path.
 */
#include "TovuCore/Vault/VaultFavorite.h"

#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/text/Normalization.h"

namespace tovu {

std::optional<VaultFavorite> VaultFavorite::fromStored(std::string_view stored) {
    std::string path = VaultLayout::sanitized(stored, "");
    if (path.empty() || stored.starts_with('/')) return std::nullopt;
    return VaultFavorite(stored.ends_with('/') ? Kind::folder : Kind::note, std::move(path));
}

std::string VaultFavorite::stored() const { return isFolder() ? path_ + "/" : path_; }

std::string VaultFavorite::name() const {
    const std::size_t slash = path_.rfind('/');
    std::string last = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (isFolder()) return last;
    const std::size_t dot = last.rfind('.');
    // Only the last extension goes: "a/b.c.md" gives "b.c", and ".md" stays whole.
    if (dot != std::string::npos && dot > 0) last.resize(dot);
    return last;
}

bool operator==(const VaultFavorite& a, const VaultFavorite& b) {
    return a.kind_ == b.kind_ && platform::nfcEqual(a.path_, b.path_);
}

}  // namespace tovu

std::size_t std::hash<tovu::VaultFavorite>::operator()(const tovu::VaultFavorite& favorite) const {
    // Hashes the normalized path because equality ignores normalization, and equal favorites must
    // hash alike.
    return std::hash<std::string>()(tovu::platform::nfc(favorite.path())) * 2 + (favorite.isFolder() ? 1 : 0);
}
