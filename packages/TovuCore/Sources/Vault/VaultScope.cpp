/*
 * Gives a sidebar selection its equality, its hash and the folder answers read from it. Text is
 * compared by canonical equivalence and hashed from its NFC form, so a path with a composed "é"
 * and one with a decomposed "é" reach the same entry of a hashed container. The folder questions
 * go through folderPath(), which is empty for every target but a folder.
 */
#include "TovuCore/Vault/VaultScope.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/Normalization.h"

#include <functional>

namespace tovu {
namespace {

// Equal texts must hash alike, and canonically equal texts are equal.
std::size_t textHash(std::string_view text) { return std::hash<std::string>()(platform::nfc(text)); }

std::size_t combined(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::optional<std::string> VaultScope::Target::folderPath() const {
    if (kind_ != Kind::folder) return std::nullopt;
    return payload_;
}

std::optional<std::string> VaultScope::Target::tagName() const {
    if (kind_ != Kind::tag) return std::nullopt;
    return payload_;
}

bool operator==(const VaultScope::Target& a, const VaultScope::Target& b) {
    return a.kind_ == b.kind_ && platform::nfcEqual(a.payload_, b.payload_);
}

std::size_t VaultScope::Target::hash() const {
    std::size_t value = combined(0, static_cast<std::size_t>(kind_));
    // The other kinds carry an empty payload, so their kind alone tells them apart.
    if (kind_ == Kind::folder || kind_ == Kind::tag) value = combined(value, textHash(payload_));
    return value;
}

VaultScope VaultScope::forVaultURL(const std::filesystem::path& vaultURL, Target target) {
    return VaultScope(platform::standardizedPath(vaultURL).native(), std::move(target));
}

// Having no path differs from having the path "": allNotes yields nullopt and is not the root,
// although folderForNewNotes() answers "" for both.
bool VaultScope::isVaultRoot() const {
    const auto path = target.folderPath();
    return path && path->empty();
}

std::string VaultScope::folderForNewNotes() const { return target.folderPath().value_or(""); }

std::string VaultScope::name() const {
    const auto path = target.folderPath();
    if (!path) return {};
    const auto pieces = note_text::piecesBetween(*path, '/');
    return pieces.empty() ? std::string() : std::string(pieces.back());
}

bool operator==(const VaultScope& a, const VaultScope& b) {
    return platform::nfcEqual(a.vaultPath, b.vaultPath) && a.target == b.target;
}

}  // namespace tovu

std::size_t std::hash<tovu::VaultScope>::operator()(const tovu::VaultScope& scope) const noexcept {
    return tovu::combined(tovu::textHash(scope.vaultPath), scope.target.hash());
}
