/*
 * Gives several vaults one shared path space by putting a label in front of each vault-relative
 * path, and builds the texts that explain this form to the model and the user. labels() comes
 * first: the other functions that deal with labels take its result, and locate() and
 * scopingPathFilter() name a vault by its index in that list. The list must therefore keep the
 * order of the vault names. Nothing is stored between calls, so the caller has to pass the same
 * list each time.
 */
#include "TovuCore/AgentChat/MultiVaultPaths.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace tovu::MultiVaultPaths {

namespace {

constexpr std::string_view whiteSpace = " \t\n\r\v\f";

// The result is a view into `text` and must not outlive it. Text made up only of `characters`
// gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view characters = whiteSpace) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string>& parts, std::string_view joint) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += joint;
        text += parts[index];
    }
    return text;
}

// Whether `text` begins with `prefix`, letter case aside.
bool beginsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The cut is made by byte count, so a match has the same byte length as `prefix`, and
    // scopingPathFilter() can skip label.size() bytes after one.
    if (text.size() < prefix.size()) return false;
    return platform::lowercased(text.substr(0, prefix.size())) == platform::lowercased(prefix);
}

// Only A to Z are folded, one byte at a time, so the offset found is valid in the original text.
// Lowercasing the whole text first could change byte lengths and shift it.
std::size_t findIgnoringASCIICase(std::string_view text, std::string_view needle) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                   [&](char a, char b) { return lower(a) == lower(b); });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

}  // namespace

std::vector<std::string> labels(const std::vector<std::string>& vaultNames) {
    std::vector<std::string> given;
    std::set<std::string> taken;
    for (const auto& name : vaultNames) {
        std::string text = name;
        // locate() ends the label at the first "/", so a label must not hold one: "Work/Home"
        // becomes "Work-Home".
        std::replace(text.begin(), text.end(), '/', '-');
        // Leading dots go as well, because locate() strips them after a leading "/" and could not
        // match a label that began with one.
        std::string base(trimmed(text));
        while (!base.empty() && base.front() == '.') base.erase(0, 1);
        if (base.empty()) base = "Vault";
        std::string label = base;
        // Each candidate is built from `base`, not from the last try, so numbers do not pile up.
        // The names "Work", "work", "Work 2" give "Work", "work 2", "Work 2 2": the third finds
        // "work 2" taken.
        for (int number = 2; taken.contains(platform::lowercased(label)); ++number) {
            label = base + " " + std::to_string(number);
        }
        taken.insert(platform::lowercased(label));
        given.push_back(std::move(label));
    }
    return given;
}

std::optional<Located> locate(std::string_view text, const std::vector<std::string>& labels) {
    text = trimmed(text);
    // "./Work/a.md" and "/Work/a.md" both become "Work/a.md". The test keeps "../Work/a.md" out of
    // the stripping, so its first part stays ".." and does not pass for "Work".
    if (text.starts_with("./") || text.starts_with("/")) {
        const auto rest = text.find_first_not_of("./");
        text = rest == std::string_view::npos ? std::string_view() : text.substr(rest);
    }
    const auto slash = text.find('/');
    // Without a slash, npos makes substr() take the whole text, so "Work" alone names the vault
    // with an empty path, just as "Work/" does.
    const auto label = platform::lowercased(text.substr(0, slash));
    const std::string path(slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1));
    // labels() gives no two labels that are equal in lower case, so the first match is the only
    // one.
    for (std::size_t index = 0; index < labels.size(); ++index) {
        if (platform::lowercased(labels[index]) == label) return Located{index, path};
    }
    return std::nullopt;
}

bool isPresentPath(std::string_view text) { return !trimmed(text, " ./").empty(); }

// front() of an empty vector is undefined, so with no labels the example simply starts at "/".
std::string noVaultMessage(const std::vector<std::string>& labels, std::string_view shown) {
    return "paths in this chat start with a vault name \u2014 one of " + joined(labels, ", ") + " \u2014 as in " +
           (labels.empty() ? std::string() : labels.front()) + "/" + std::string(shown);
}

// With the labels "Work" and "Work Notes", the text "plan path:Work Notes/Ideas" becomes "plan
// path:Ideas" with vault 1, while "plan path:Work" becomes "plan" with vault 0.
ScopedSearch scopingPathFilter(std::string_view text, const std::vector<std::string>& labels) {
    const auto at = findIgnoringASCIICase(text, "path:");
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};
    const std::string_view before = text.substr(0, at);
    // 5 is the length of "path:".
    std::string_view rest = text.substr(at + 5);
    const bool quoted = rest.starts_with('"');
    if (quoted) rest.remove_prefix(1);
    // Indices are sorted instead of labels, so the index returned still fits the caller's list.
    // Longest first matters because a space may end a label: "Work" would otherwise claim
    // "path:Work Notes/Ideas" and leave "Notes/Ideas" as search words. Labels of equal length keep
    // the vaults' order.
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return platform::graphemeCount(labels[a]) > platform::graphemeCount(labels[b]);
    });
    // Trimming removes the gap left when the filter is dropped: "path:Work plan" leaves " plan",
    // which becomes "plan".
    const auto result = [&](std::string_view tail, std::size_t vault) {
        const std::string whole = std::string(before) + std::string(tail);
        return ScopedSearch{std::string(trimmed(whole, " \t")), vault};
    };
    for (const auto index : order) {
        const auto& label = labels[index];
        if (!beginsWithIgnoringCase(rest, label)) continue;
        std::string_view after = rest.substr(label.size());
        if (after.starts_with('/')) {
            const std::string_view remaining = after.substr(1);
            // Something of a folder follows the label, so the filter stays. The opening quote was
            // removed above and is put back; the closing one is still in `remaining`:
            // path:"Work/My Plans" becomes path:"My Plans".
            if (!remaining.empty() && remaining.front() != ' ' && remaining.front() != '"') {
                return result("path:" + std::string(quoted ? "\"" : "") + std::string(remaining), index);
            }
            // Nothing follows the slash, so the whole filter goes, and for path:"Work/" the
            // closing quote goes with it.
            return result(quoted && !remaining.empty() ? remaining.substr(1) : remaining, index);
        }
        // The label has to end here, so "path:Workshop" does not select "Work".
        if (after.empty() || after.front() == ' ' || (quoted && after.front() == '"')) {
            return result(quoted && !after.empty() ? after.substr(1) : after, index);
        }
    }
    return {std::string(text), std::nullopt};
}

std::string describe(std::string_view tool, std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name is empty when the path is empty or ends in "/". The general wording "a note" or "a
    // file" then stands in for tools that have one.
    const std::string quoted = file.empty() ? std::string() : " \u201C" + std::string(file) + "\u201D";
    if (tool == "create_note") return "Create a note";
    if (tool == "append_to_note") return "Add to" + (quoted.empty() ? std::string(" a note") : quoted);
    if (tool == "copy_file") return "Copy" + quoted;
    if (tool == "move_file") return "Move" + quoted;
    if (tool == "apply_file_changes") return "Change files";
    // Tool names not listed above end up here.
    return "Change" + (quoted.empty() ? std::string(" a file") : quoted);
}

std::string list(const std::vector<std::string>& names) {
    if (names.empty()) return "another vault";
    if (names.size() == 1) return names.front();
    return joined(std::vector<std::string>(names.begin(), names.end() - 1), ", ") + " and " + names.back();
}

const std::string_view defaultCrossVaultParagraph =
    "Tovu itself asks the user to allow a copy or move between vaults, or a write into one vault of what you read in "
    "another, as you make it. So when the user asks for one, make the change with the tools; do not ask for "
    "permission in your reply. If they decline, the tool says so: tell them the change was not made and do not try "
    "it another way.";

// `home` is inserted as given and not checked against the labels. A `crossVault` that holds an
// empty string leaves the last paragraph blank; only an absent one brings in the default.
std::string prompt(const std::vector<std::string>& labels, std::string_view home,
                   const std::optional<std::string>& crossVault) {
    std::vector<std::string> quoted;
    for (const auto& label : labels) quoted.push_back("\u201C" + label + "\u201D");
    const std::string homeLabel(home);
    return "This chat reaches several vaults: " + joined(quoted, ", ") +
           ". Every path you pass to a tool or get back from one starts with the vault's name, as in " +
           (labels.empty() ? std::string("Notes") : labels.front()) +
           "/Projects/Plan.md. list_directory with no path lists the vaults; search_notes, search_text, glob_files "
           "and list_recent_notes without a path cover every vault, and a path: filter in search_notes may start "
           "with a vault's name to search only that vault. create_note without a folder puts the note in " +
           homeLabel + ". When it matters which vault a note is in, say so.\n\n" + homeLabel +
           " is the user's default vault. When a request fits notes in more than one vault, such as a shopping list "
           "kept in two, use the one in " +
           homeLabel + ". When " + homeLabel +
           " has none and several other vaults do, ask which vault before changing anything.\n\n" +
           (crossVault ? *crossVault : std::string(defaultCrossVaultParagraph));
}

std::string vaultList(const std::vector<std::string>& labels, const std::vector<std::string>& vaultNames) {
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < labels.size(); ++index) {
        std::string line = labels[index] + "/ \u2014 vault";
        // The size test keeps a shorter `vaultNames` from being read past its end. The name
        // "Work/Home" gives the line: Work-Home/ — vault “Work/Home”.
        if (index < vaultNames.size() && labels[index] != vaultNames[index]) {
            line += " \u201C" + vaultNames[index] + "\u201D";
        }
        lines.push_back(std::move(line));
    }
    return joined(lines, "\n");
}

}  // namespace tovu::MultiVaultPaths
