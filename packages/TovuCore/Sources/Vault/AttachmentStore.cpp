#include "TovuCore/Vault/AttachmentStore.h"

#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathResolution.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace tovu {

namespace fs = std::filesystem;

namespace {

// The name's extension by the last "." of its last component; a name whose only "." leads it has
// none.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= start || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool hasScheme(std::string_view name) {
    return platform::Regex::cached("^[A-Za-z][A-Za-z0-9+.\\-]*:")->firstMatch(name).has_value();
}

// A copied file is put in place only once its bytes are on disk.
void syncFile(const platform::BeneathRoot::Place& file) {
    try {
        ::fsync(file.open(O_RDONLY).get());
    } catch (const platform::FileError&) {
        // A link copied as itself has no bytes of its own to sync.
    }
}

void removeQuietly(const platform::BeneathRoot::Place& item) {
    try {
        item.removeAll();
    } catch (const platform::FileError&) {
    }
}

}  // namespace

AttachmentStore::AttachmentStore(const fs::path& rootURL, const std::optional<VaultLayout>& layout,
                                 std::shared_ptr<VaultAttachmentIndex> index)
    : rootURL_(platform::standardizedPath(rootURL)),
      folderName_(layout ? layout->attachments : VaultLayout::load(rootURL_).attachments),
      index_(std::move(index)) {}

std::string AttachmentStore::sanitizedName(std::string_view preferredName) {
    const auto [base, extension] = splitExtension(preferredName);
    std::string name = NoteFileName::sanitize(base);
    if (!extension.empty()) name.append(".").append(extension);
    return name;
}

std::string AttachmentStore::availableName(std::string_view preferredName, const fs::path& folder) {
    return platform::claimFreeName(folder, sanitizedName(preferredName), [](const fs::path& candidate) {
               return !platform::itemExists(candidate);
           }).filename().native();
}

std::string AttachmentStore::finish(const fs::path& file) const {
    const std::string relative = vault_paths::joinedComponents(folderName_) + "/" + file.filename().native();
    if (index_) index_->insert(relative);
    VaultFileListing::post({file.native()});
    return relative;
}

std::string AttachmentStore::write(std::string_view bytes, std::string_view preferredName) const {
    // The folder is checked where the file is made: held open, so that a link swapped in on the way
    // after the check is never written through.
    const platform::FileDescriptor folder =
        platform::BeneathRoot(rootURL_).folder(folderName_, platform::BeneathRoot::Folders::create);
    return finish(platform::writeToFreeName(folder.get(), platform::resolveBeneath(rootURL_, folderName_),
                                            sanitizedName(preferredName), bytes));
}

std::string AttachmentStore::copy(const fs::path& source, std::optional<std::string_view> preferredName) const {
    // The attachments folder is made and held once; the copy lands in it and is named in it,
    // whatever its path leads to meanwhile. The source is the caller's file outside the vault:
    // a link there is copied as a link, never followed.
    const platform::BeneathRoot root(rootURL_);
    const std::string incomingName = ".incoming-" + platform::Uuid::random().uuidString();
    const platform::BeneathRoot::Place incoming =
        root.place(vault_paths::joinedComponents(folderName_) + "/" + incomingName, platform::BeneathRoot::Folders::create);
    const fs::path standardized = platform::standardizedPath(fs::absolute(source));
    try {
        platform::BeneathRoot(standardized.parent_path()).place(standardized.filename().native()).copyTree(incoming);
    } catch (...) {
        removeQuietly(incoming);
        throw;
    }
    syncFile(incoming);
    const std::string name = sanitizedName(preferredName ? *preferredName : standardized.filename().native());
    try {
        return finish(platform::moveToFreeName(incoming.folder(), incoming.name(), incoming.path(), incoming.folder(),
                                               incoming.path().parent_path(), name));
    } catch (...) {
        removeQuietly(incoming);
        throw;
    }
}

std::optional<fs::path> AttachmentStore::existingInside(const fs::path& candidate) const {
    const fs::path standardized = platform::standardizedPath(candidate);
    if (!platform::isSameOrBelow(standardized, rootURL_)) return std::nullopt;
    // Following links, the item must still be inside the vault.
    std::error_code error;
    const fs::path real = fs::canonical(standardized, error);
    if (error) return std::nullopt;
    const fs::path realRoot = fs::canonical(rootURL_, error);
    if (error || !platform::isSameOrBelow(real, realRoot)) return std::nullopt;
    return standardized;
}

std::optional<fs::path> AttachmentStore::resolve(std::string_view name, std::optional<std::string_view> notePath,
                                                 VaultAttachmentIndex* index) const {
    if (name.empty() || name.starts_with('/') || hasScheme(name)) return std::nullopt;
    const std::string noteFolder = notePath ? vault_paths::parentPath(*notePath) : std::string();
    if (notePath && (name.starts_with("./") || name.starts_with("../"))) {
        return existingInside(rootURL_ / noteFolder / std::string(name));
    }
    std::vector<fs::path> candidates{rootURL_ / std::string(name)};
    if (notePath && !noteFolder.empty()) candidates.push_back(rootURL_ / noteFolder / std::string(name));
    candidates.push_back(folderURL() / std::string(name));
    for (const auto& candidate : candidates) {
        if (auto found = existingInside(candidate)) return found;
    }
    for (const auto piece : vault_paths::components(name)) {
        if (piece == "." || piece == "..") return std::nullopt;
    }
    if (index == nullptr) return std::nullopt;
    const auto listed = index->lookup(name);
    return listed ? existingInside(rootURL_ / *listed) : std::nullopt;
}

std::optional<fs::path> AttachmentStore::url(std::string_view name, std::optional<std::string_view> notePath,
                                             VaultAttachmentIndex* index) const {
    if (auto found = resolve(name, notePath, index)) return found;
    const std::size_t hash = name.find('#');
    if (hash == std::string_view::npos || hash == 0) return std::nullopt;
    return resolve(note_text::trimWhitespace(name.substr(0, hash)), notePath, index);
}

}  // namespace tovu
