/*
 * Reads, checks and stores the choice of templates folder, and lists the Markdown files below it.
 * A folder name passes a textual check when the object is made, and the directory it leads to is
 * compared with the vault again at each use, because links on disk can change in between. Listing
 * and membership both start from that resolved directory, so without one there are no templates.
 * Loading falls back to the default folder when the file can't be understood, but keeps "no
 * folder" as a choice of its own.
 */
#include "TovuCore/Vault/TemplateConfiguration.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Collation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace tovu {

namespace fs = std::filesystem;

namespace {

// Checks the text alone, without touching the disk. "Notes/Templates" passes, while "/Templates",
// "Notes//Templates", "Templates/" (its last part is empty) and "../Templates" give none. The
// state folder is refused only as the first part.
std::optional<std::string> sanitizedFolder(std::optional<std::string_view> folder) {
    if (!folder) return std::nullopt;
    const std::string_view trimmed = note_text::trimWhitespaceAndNewlines(*folder);
    if (trimmed.empty() || trimmed.starts_with('/')) return std::nullopt;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t slash = trimmed.find('/', start);
        const std::string_view part = trimmed.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == ".." || (first && part == VaultLayout::stateFolderName))
            return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(trimmed);
}

// Links resolved as far as the path exists.
fs::path resolved(const fs::path& path) {
    // Paths must go through here on both sides of a comparison, or a vault reached through a link
    // would not match its own files. On an error the path is only standardized, with its links
    // left in.
    std::error_code error;
    fs::path real = fs::weakly_canonical(platform::standardizedPath(path), error);
    return error ? platform::standardizedPath(path) : platform::standardizedPath(real);
}

// The dot must not come first, so "Note.MD" counts but a file named just ".md" does not.
bool isMarkdown(const fs::path& file) {
    const std::string name = file.filename().native();
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && platform::lowercased(name.substr(dot + 1)) == "md";
}

}  // namespace

TemplateConfiguration::TemplateConfiguration(std::optional<std::string_view> folder)
    : folder_(sanitizedFolder(folder)) {}

fs::path TemplateConfiguration::configurationURL(const fs::path& vault) {
    return platform::standardizedPath(vault) / VaultLayout::stateFolderName / "templates.json";
}

TemplateConfiguration TemplateConfiguration::load(const fs::path& vault) {
    try {
        const auto object = platform::parseJson(platform::readFile(configurationURL(vault)));
        // Content of the wrong shape means the default folder, whereas a missing or null "folder"
        // turns templates off. So [] and {"folder": 5} give "Templates", and {} gives none, as
        // does an unusable string such as "../x".
        if (!object.is_object()) return defaultConfiguration();
        const auto found = object.find("folder");
        if (found == object.end() || found->is_null()) return TemplateConfiguration(std::nullopt);
        if (!found->is_string()) return defaultConfiguration();
        return TemplateConfiguration(found->get<std::string>());
    } catch (const platform::FileError&) {
    } catch (const platform::JsonError&) {
    }
    return defaultConfiguration();
}

void TemplateConfiguration::save(const TemplateConfiguration& configuration, const fs::path& vault) {
    const fs::path file = configurationURL(vault);
    platform::createDirectories(file.parent_path());
    nlohmann::json object = nlohmann::json::object();
    // Without a folder the key is left out, which load reads back as templates switched off.
    if (configuration.folder_) object["folder"] = *configuration.folder_;
    platform::writeFileAtomically(file, object.dump(2));
}

std::optional<fs::path> TemplateConfiguration::directoryURL(const fs::path& vault) const {
    if (!folder_) return std::nullopt;
    const fs::path directory = resolved(platform::standardizedPath(vault) / *folder_);
    // The name was checked as text only; a link along the way can still lead out of the vault, and
    // this catches it.
    if (!platform::relativePathBelow(directory, resolved(vault))) return std::nullopt;
    return directory;
}

std::optional<std::string> TemplateConfiguration::relativeFolder(const fs::path& folder, const fs::path& vault) {
    const auto relative = platform::relativePathBelow(folder, vault);
    if (!relative || relative->empty()) return std::nullopt;
    // The first check covers the path as written, this one the place it really leads to. The
    // result is then held to the same textual rules as a configured folder.
    if (!platform::relativePathBelow(resolved(folder), resolved(vault))) return std::nullopt;
    return sanitizedFolder(*relative);
}

bool TemplateConfiguration::contains(const fs::path& file, const fs::path& vault) const {
    const auto directory = directoryURL(vault);
    // Location is judged after resolving links, but the extension on the name as given.
    return directory && platform::relativePathBelow(resolved(file), *directory) && isMarkdown(file);
}

std::vector<fs::path> TemplateConfiguration::markdownTemplateURLs(const fs::path& vault) const {
    const auto directory = directoryURL(vault);
    if (!directory) return {};
    std::vector<fs::path> templates;
    std::unordered_set<std::string> listed;
    // Links are neither followed into nor listed: only real files and folders count.
    std::vector<fs::path> pending{*directory};
    while (!pending.empty()) {
        // Folders wait on a stack instead of recursing, so depth costs no call stack. The visiting
        // order doesn't matter much, since the list is sorted at the end.
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::vector<platform::DirectoryEntry> entries;
        try {
            entries = platform::directoryEntries(
                folder, folder == *directory ? platform::SymbolicLinks::follow : platform::SymbolicLinks::describe);
        } catch (const platform::FileError&) {
            // An unreadable folder drops only its own contents; the others are still listed.
            continue;
        }
        for (const auto& entry : entries) {
            fs::path candidate = folder / entry.name;
            if (entry.name.starts_with('.')) {
                // Names with a leading dot are skipped, except a cloud placeholder file, which is
                // listed under the name it stands for. That name is also the one tested for the
                // Markdown extension.
                const auto standingFor = platform::nameStandingFor(entry.name);
                if (entry.kind == platform::ItemKind::directory || !standingFor) continue;
                candidate = folder / *standingFor;
            } else if (entry.kind == platform::ItemKind::directory) {
                pending.push_back(candidate);
                continue;
            }
            if (entry.kind != platform::ItemKind::regularFile || !isMarkdown(candidate)) continue;
            // A placeholder and its real file can lie side by side and give the same path; the set
            // lets it in once.
            if (listed.insert(candidate.native()).second) templates.push_back(std::move(candidate));
        }
    }
    std::stable_sort(templates.begin(), templates.end(), [](const fs::path& a, const fs::path& b) {
        return platform::localizedStandardCompare(a.native(), b.native()) < 0;
    });
    return templates;
}

bool TemplateConfiguration::hasMarkdownTemplates(const fs::path& vault) const {
    // Walks and sorts the whole folder, so it costs as much as the full listing.
    return !markdownTemplateURLs(vault).empty();
}

}  // namespace tovu
