#include "TovuCore/Vault/AttachmentStore.h"

#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/fs/BeneathRoot.h"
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
void syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

fs::path AttachmentStore::preparedFolder() const {
    // Every component is checked on the way down, so a link planted anywhere in the folder's
    // path is refused rather than written through.
    platform::createDirectories(platform::resolveBeneath(rootURL_, folderName_));
    return platform::resolveBeneath(rootURL_, folderName_);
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
    const fs::path folder = preparedFolder();
    const fs::path incoming = folder / (".incoming-" + platform::Uuid::random().uuidString());
    std::error_code error;
    fs::copy(source, incoming, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(incoming, ignored);
        throw platform::FileError::fromErrno(error.value(), "copy", source, true);
    }
    syncFile(incoming);
    const std::string name = sanitizedName(preferredName ? *preferredName : source.filename().native());
    try {
        return finish(platform::moveToFreeName(incoming, folder, name));
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(incoming, ignored);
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
