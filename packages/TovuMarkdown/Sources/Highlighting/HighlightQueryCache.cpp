/*
 * Turns a language name into a compiled query in stages: name to bundle folder, folder to file,
 * files to one text, text to compiled query. query() drives the chain and is the one method that
 * takes the lock and touches the two containers behind it. The steps below it read only folders_,
 * set at construction, and the constant name table. When the text or the compilation comes back
 * empty, query() records a miss.
 */
#include "TovuMarkdown/Highlighting/HighlightQueryCache.h"

#include "TovuPlatform/fs/Files.h"

#include <system_error>

namespace tovu {

HighlightQueryCache& HighlightQueryCache::shared() {
    static HighlightQueryCache cache(&HighlightQueryCache::programFolders);
    return cache;
}

HighlightQueryCache::HighlightQueryCache(Folders folders) : folders_(std::move(folders)) {}

const std::map<std::string, std::string>& HighlightQueryCache::queryBundleNames() {
    static const std::map<std::string, std::string> names{
        {"bash", "TreeSitterBash_TreeSitterBash.bundle"},
        {"c", "TreeSitterC_TreeSitterC.bundle"},
        {"cpp", "TreeSitterCPP_TreeSitterCPP.bundle"},
        {"css", "TreeSitterCSS_TreeSitterCSS.bundle"},
        {"go", "TreeSitterGo_TreeSitterGo.bundle"},
        {"html", "TreeSitterHTML_TreeSitterHTML.bundle"},
        {"java", "TreeSitterJava_TreeSitterJava.bundle"},
        {"javascript", "TreeSitterJavaScript_TreeSitterJavaScript.bundle"},
        {"json", "TreeSitterJSON_TreeSitterJSON.bundle"},
        {"python", "TreeSitterPython_TreeSitterPython.bundle"},
        {"ruby", "TreeSitterRuby_TreeSitterRuby.bundle"},
        {"rust", "TreeSitterRust_TreeSitterRust.bundle"},
        {"swift", "TreeSitterSwift_TreeSitterSwift.bundle"},
        {"typescript", "TreeSitterTypeScript_TreeSitterTypeScript.bundle"},
    };
    return names;
}

std::vector<std::filesystem::path> HighlightQueryCache::programFolders() {
    std::error_code error;
    // The kernel's link to the running binary exists on Linux; where it cannot be read the list
    // stays empty and every search fails.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return {};
    std::vector<std::filesystem::path> folders;
    std::filesystem::path folder = executable.parent_path();
    const std::filesystem::path programFolder = folder;
    for (int level = 0; level < 4 && !folder.empty(); ++level) {
        folders.push_back(folder);
        // The root is its own parent and would otherwise be pushed again. For /usr/bin/tovu the
        // list is /usr/bin, /usr, / and then /usr/share/tovu.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    folders.push_back(programFolder.parent_path() / "share" / "tovu");
    return folders;
}

std::optional<std::filesystem::path> HighlightQueryCache::queryFile(const std::string& bundleName) const {
    for (const auto& folder : folders_()) {
        std::error_code error;
        // The overload with an error code makes an unreadable folder count as absent instead of
        // throwing.
        if (!std::filesystem::is_directory(folder, error)) continue;
        for (const auto& candidate : {folder / bundleName / "queries" / "highlights.scm",
                                      folder / bundleName / "Contents" / "Resources" / "queries" / "highlights.scm"}) {
            if (std::filesystem::exists(candidate, error)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> HighlightQueryCache::queryData(const std::string& name) const {
    const auto bundle = queryBundleNames().find(name);
    if (bundle == queryBundleNames().end()) return std::nullopt;
    const auto file = queryFile(bundle->second);
    if (!file) return std::nullopt;
    std::vector<std::filesystem::path> files{*file};
    // TypeScript's query builds on JavaScript's.
    if (name == "typescript") {
        // A missing JavaScript file is tolerated: TypeScript's text is then used alone.
        if (const auto javascript = queryFile(queryBundleNames().at("javascript")))
            files.insert(files.begin(), *javascript);
    }
    std::string data;
    for (const auto& path : files) {
        try {
            data += platform::readFile(path);
        } catch (const platform::FileError&) {
            // One unreadable file drops the whole text, so half a query is never compiled.
            return std::nullopt;
        }
        // Keeps the last line of one file from running into the first line of the next.
        data.push_back('\n');
    }
    return data;
}

std::shared_ptr<const HighlightQuery> HighlightQueryCache::query(const std::string& name, const TSLanguage* language) {
    std::lock_guard guard(lock_);
    if (const auto found = queries_.find(name); found != queries_.end()) return found->second;
    // Without this test each call for a failed name would search the disk again under the lock.
    if (misses_.count(name)) return nullptr;
    const auto source = queryData(name);
    auto compiled = source ? HighlightQuery::compile(language, *source, true) : nullptr;
    if (!compiled) {
        misses_.insert(name);
        return nullptr;
    }
    queries_.emplace(name, compiled);
    return compiled;
}

}  // namespace tovu
