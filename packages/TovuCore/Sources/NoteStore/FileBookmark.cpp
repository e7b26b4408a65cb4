/*
 * Saves a file's path, device and inode as JSON and later finds the file again by comparing
 * identities, never by name alone. resolve() tries the cheap places first, the saved path and then
 * the hint, and lists the trash folders last.
 */
#include "TovuCore/NoteStore/FileBookmark.h"

#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"

#include <nlohmann/json.hpp>

namespace tovu::FileBookmark {

namespace {

std::optional<platform::FileIdentity> identityOf(const std::filesystem::path& url) {
    try {
        return platform::itemInfo(url).identity;
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> make(const std::filesystem::path& url) {
    const auto identity = identityOf(url);
    if (!identity) return std::nullopt;
    return make(url, *identity);
}

std::string make(const std::filesystem::path& url, const platform::FileIdentity& identity) {
    return nlohmann::json{{"path", url.string()}, {"device", identity.device}, {"inode", identity.inode}}.dump();
}

std::optional<std::filesystem::path> resolve(std::string_view bookmark,
                                             const std::optional<std::filesystem::path>& hint) {
    std::filesystem::path path;
    platform::FileIdentity identity;
    try {
        const auto json = nlohmann::json::parse(bookmark);
        path = json.at("path").get<std::string>();
        // A missing key or a wrong type throws a json exception too, so a damaged record ends as
        // none, like text that does not parse.
        identity = {json.at("device").get<std::uint64_t>(), json.at("inode").get<std::uint64_t>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // An item that can't be examined has no identity, and an empty optional never equals a value,
    // so the search moves on.
    if (identityOf(path) == identity) return path;
    if (hint && identityOf(*hint) == identity) return hint;
    for (const auto& folder : VaultTrash::trashFolders(path)) {
        try {
            for (const auto& entry : platform::directoryEntries(folder, platform::SymbolicLinks::describe)) {
                // A trash folder that can't be listed is skipped and the next one is still
                // searched.
                if (identityOf(folder / entry.name) == identity) return folder / entry.name;
            }
        } catch (const platform::FileError&) {
        }
    }
    return std::nullopt;
}

}  // namespace tovu::FileBookmark
