/*
 * Gives a vault a UUID that is kept inside it when possible and otherwise derived from its path.
 * ofVault standardizes the path once, tries the stored identity and creates one only after the
 * availability check; the path identity is returned but never written.
 */
#include "TovuCore/Vault/VaultIdentity.h"

#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu::VaultIdentity {
namespace {

constexpr std::string_view identityFileName = "vault-id";

std::filesystem::path identityFile(const std::filesystem::path& root) {
    return root / VaultLayout::stateFolderName / identityFileName;
}

}  // namespace

platform::Uuid ofPath(std::string_view path) { return platform::Uuid::fromSHA256(path); }

std::optional<platform::Uuid> stored(const std::filesystem::path& root) {
    try {
        // The raw text never names anything: only a parsed UUID leaves here.
        const std::string text = platform::readFile(identityFile(root));
        if (!platform::isWellFormedUTF8(text)) return std::nullopt;
        return platform::Uuid::parse(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

platform::Uuid ofVault(const std::filesystem::path& vault) {
    const std::filesystem::path root = platform::standardizedPath(vault);
    if (auto identity = stored(root)) return *identity;
    // Checked before anything is created, so an unavailable vault gets no state folder or identity
    // file.
    if (!VaultAvailability::check(root).isAvailable()) return ofPath(root.string());
    const platform::Uuid made = platform::Uuid::random();
    try {
        platform::createDirectories(root / VaultLayout::stateFolderName);
        platform::writeFileAtomically(identityFile(root), made.uuidString());
        // Returned only once written. After a failed write a random identity would differ on the
        // next call, whereas the path identity repeats.
        return made;
    } catch (const platform::FileError&) {
        return ofPath(root.string());
    }
}

}  // namespace tovu::VaultIdentity
