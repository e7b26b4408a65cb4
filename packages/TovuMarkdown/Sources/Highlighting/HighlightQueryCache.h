#pragma once

#include "TovuMarkdown/Highlighting/HighlightQuery.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The compiled highlight query of each tree-sitter language, loaded from its query file on first
// use and kept for the process. A language whose file is missing, unreadable or does not compile
// is remembered as a miss and never looked for again.
//
// Query files are looked for only in the program's own folders: for each folder, first
// <folder>/<bundle>/queries/highlights.scm, then <folder>/<bundle>/Contents/Resources/queries/
// highlights.scm. The folders are the executable's folder, its parent, grandparent and
// great-grandparent (which reach the build tree's copies), then ../share/tovu beside the
// executable's folder (the installed copies). Never the current folder or the command line, so a
// file a user can drop there cannot run regular expressions on every note's code.
//
// Thread-safe: one mutex guards the cache and every lookup, load and compilation (a first
// compilation blocks other callers until it ends). Compiled queries are immutable and shared.
class HighlightQueryCache {
public:
    using Folders = std::function<std::vector<std::filesystem::path>()>;

    // The process-wide cache over the program's own folders.
    static HighlightQueryCache& shared();

    // A cache over the folders `folders` gives (asked once per file search); for tests.
    explicit HighlightQueryCache(Folders folders);

    // The query of a supported language name ("typescript" is JavaScript's query followed by
    // TypeScript's), with only its colouring patterns; none for a miss.
    std::shared_ptr<const HighlightQuery> query(const std::string& name, const TSLanguage* language);

    // The bundle folder each language ships its query in ("TreeSitterC_TreeSitterC.bundle").
    static const std::map<std::string, std::string>& queryBundleNames();

    // The executable's folder and its three parents, then ../share/tovu.
    static std::vector<std::filesystem::path> programFolders();

    // The text of a language's query as found in the folders (both files for "typescript").
    std::optional<std::string> queryData(const std::string& name) const;

private:
    std::optional<std::filesystem::path> queryFile(const std::string& bundleName) const;

    Folders folders_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const HighlightQuery>> queries_;
    std::set<std::string> misses_;
};

}  // namespace tovu
