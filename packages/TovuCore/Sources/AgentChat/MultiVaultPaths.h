#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The path form of a chat over several vaults: every vault has a label made from its name, and
// every path the model passes or gets back begins with a label and "/" ("Work/Projects/Plan.md").
// Pure functions; labels are given in the vaults' order, which is the order everywhere.
namespace MultiVaultPaths {

// One label per name, in order: "/" becomes "-", white space is trimmed and leading dots dropped,
// an empty result is "Vault", and a label already given (letter case aside) takes " 2", " 3", ...
std::vector<std::string> labels(const std::vector<std::string>& vaultNames);

// A labelled path: which vault (index into the labels) and the vault-relative rest, which may be
// empty and keeps its case.
struct Located {
    std::size_t vault = 0;
    std::string path;
    friend bool operator==(const Located&, const Located&) = default;
};
// Trims white space, drops a leading run of "." and "/" when the text begins with "./" or "/",
// then matches the part before the first "/" against the labels without regard to case. None
// when no label matches ("../Work/a.md" names no vault).
std::optional<Located> locate(std::string_view text, const std::vector<std::string>& labels);

// Whether a "path" argument is given at all: text that is not empty once spaces, dots and slashes
// are trimmed from both ends.
bool isPresentPath(std::string_view text);

// The refusal of a path that names no vault: "paths in this chat start with a vault name — one
// of <labels> — as in <first label>/<shown>".
std::string noVaultMessage(const std::vector<std::string>& labels, std::string_view shown);

// A search text whose first "path:" filter begins with a label, rewritten for that vault alone:
// the filter without the label (dropped when nothing of a folder is left), and the vault's index.
// Labels are tried longest first; a label that only begins a longer word does not match. Other
// texts come back unchanged, with no vault.
struct ScopedSearch {
    std::string text;
    std::optional<std::size_t> vault;
    friend bool operator==(const ScopedSearch&, const ScopedSearch&) = default;
};
ScopedSearch scopingPathFilter(std::string_view text, const std::vector<std::string>& labels);

// The short description of a change for an approval ("Add to “Plan.md”", "Create a note").
std::string describe(std::string_view tool, std::string_view path);
// "another vault"; "A"; "A and B"; "A, B and C".
std::string list(const std::vector<std::string>& names);

// The paragraph that tells the model the user is asked before changes between vaults.
extern const std::string_view defaultCrossVaultParagraph;
// The instructions' section for the chat: the labels, the path form, the home vault and the
// cross-vault paragraph (the default one when none is given).
std::string prompt(const std::vector<std::string>& labels, std::string_view home,
                   const std::optional<std::string>& crossVault);

// What list_directory without a path answers: one line per vault, "<label>/ — vault", with the
// vault's name in curly quotes after it when the label differs from it.
std::string vaultList(const std::vector<std::string>& labels, const std::vector<std::string>& vaultNames);

}  // namespace MultiVaultPaths

}  // namespace tovu
