/*
 * Builds, merges and queries per-folder item counts for a vault, and converts them to and from
 * JSON. A listing starts from note paths or from JSON; the merges return a changed copy, and the
 * queries work on the stored lists and maps without touching the disk. Counts are found by exact
 * key text, so a folder must be passed in the form in which it was stored. Reading JSON checks
 * types but neither sorts nor cleans the paths.
 */
#include "TovuCore/Vault/VaultFolderListing.h"

#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace tovu {
namespace {

using nlohmann::json;

// The hash set drops repeats within and across both lists but has no defined order, so the sort is
// what makes the result repeatable: {"b", "a"} and {"b", "c"} give {"a", "b", "c"}.
std::vector<std::string> sortedUnion(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::unordered_set<std::string> set(a.begin(), a.end());
    set.insert(b.begin(), b.end());
    std::vector<std::string> paths(set.begin(), set.end());
    vault_paths::sortPlain(paths);
    return paths;
}

// Throws json::type_error for a non-object and, through at(), json::out_of_range for a missing
// key. The reference points into `object` and lives no longer than it does.
const json& requiredMember(const json& object, const char* key) {
    if (!object.is_object()) throw json::type_error::create(302, "a folder listing is a JSON object", &object);
    return object.at(key);
}

std::vector<std::string> strings(const json& value) {
    if (!value.is_array()) throw json::type_error::create(302, "expected an array of paths", &value);
    std::vector<std::string> paths;
    for (const auto& element : value) {
        if (!element.is_string()) throw json::type_error::create(302, "expected a path", &element);
        paths.push_back(element.get<std::string>());
    }
    return paths;
}

std::map<std::string, std::int64_t> counts(const json& value) {
    if (!value.is_object()) throw json::type_error::create(302, "expected counts by folder", &value);
    std::map<std::string, std::int64_t> map;
    for (const auto& [key, count] : value.items()) {
        // An unsigned value above INT64_MAX would not fit the signed count, so 9223372036854775808
        // is refused. A fraction, even 3.0, is refused too, while negative whole numbers pass.
        if (!count.is_number_integer() || (count.is_number_unsigned() && count.get<std::uint64_t>() > INT64_MAX)) {
            throw json::type_error::create(302, "expected a whole number", &count);
        }
        map.emplace(key, count.get<std::int64_t>());
    }
    return map;
}

}  // namespace

std::vector<std::string> VaultFolderListing::allFolderPaths() const {
    // Only a starting bucket count that saves rehashing; a low estimate does not change the
    // result.
    const std::size_t expected = 2 * (folderPaths.size() + noteCounts.size() + otherItemCounts.size());
    std::unordered_set<std::string> set(folderPaths.begin(), folderPaths.end(), expected);
    // Machinery folders are added as they are, without climbing to their ancestors.
    set.insert(machineryFolderPaths.begin(), machineryFolderPaths.end());
    // Paths whose ancestors are in the set already, so that each is climbed once.
    std::unordered_set<std::string> climbed(expected);
    // With "a/b/c" this adds "a/b/c", "a/b" and "a"; a later "a/b/d" adds itself and stops at
    // "a/b". The root "" ends the loop at once and adds nothing.
    const auto addWithAncestors = [&](std::string_view path) {
        for (std::string prefix = vault_paths::joinedComponents(path); !prefix.empty();
             prefix = vault_paths::parentPath(prefix)) {
            // The test is on `climbed` and not on `set`: the folder paths are in `set` from the
            // start, so testing that would stop before any ancestor was added.
            if (!climbed.insert(prefix).second) break;
            set.insert(prefix);
        }
    };
    for (const auto& path : folderPaths) addWithAncestors(path);
    // A counted path becomes a folder even when `folderPaths` lacks it or its count is zero.
    for (const auto& [path, count] : noteCounts) addWithAncestors(path);
    for (const auto& [path, count] : otherItemCounts) addWithAncestors(path);
    std::vector<std::string> paths(set.begin(), set.end());
    vault_paths::sortPlain(paths);
    return paths;
}

// Notes and other items directly in the folder, subfolders left out. A folder missing from a map
// counts as zero there, so 3 notes and no entry for other items give 3.
std::int64_t VaultFolderListing::itemCount(std::string_view folder) const {
    const std::string key(folder);
    const auto notes = noteCounts.find(key);
    const auto others = otherItemCounts.find(key);
    return (notes == noteCounts.end() ? 0 : notes->second) + (others == otherItemCounts.end() ? 0 : others->second);
}

std::int64_t VaultFolderListing::activeNoteCount(const VaultLayout& layout) const {
    std::int64_t total = 0;
    for (const auto& [folder, count] : noteCounts) {
        if (!layout.isArchiveFolder(folder)) total += count;
    }
    return total;
}

// For "a/x.md", "a/y.md" and "z.md" the counts are 2 for "a" and 1 for "", and the folder list is
// {"a"}. Only direct parents are listed: "a/b/x.md" yields "a/b" but not "a", which allFolderPaths
// adds. A repeated path is counted again.
VaultFolderListing VaultFolderListing::fromNoteRelativePaths(const std::vector<std::string>& notePaths) {
    VaultFolderListing listing;
    for (const auto& path : notePaths) ++listing.noteCounts[vault_paths::parentPath(path)];
    for (const auto& [folder, count] : listing.noteCounts) {
        if (!folder.empty()) listing.folderPaths.push_back(folder);
    }
    vault_paths::sortPlain(listing.folderPaths);
    return listing;
}

VaultFolderListing VaultFolderListing::mergingCountsKeepingHigher(const VaultFolderListing& other) const {
    VaultFolderListing merged = *this;
    merged.folderPaths = sortedUnion(folderPaths, other.folderPaths);
    for (const auto& [folder, count] : other.noteCounts) {
        // emplace leaves an existing entry alone and returns it, so the larger count can be
        // chosen. Counts of 3 and 5 become 5, not 8.
        auto [entry, inserted] = merged.noteCounts.emplace(folder, count);
        if (!inserted) entry->second = std::max(entry->second, count);
    }
    return merged;
}

VaultFolderListing VaultFolderListing::mergingCounts(const VaultFolderListing& other) const {
    VaultFolderListing merged = *this;
    merged.folderPaths = sortedUnion(folderPaths, other.folderPaths);
    // The map is replaced as a whole: a folder counted only in this listing loses its note count,
    // though its path stays in the merged folder list.
    merged.noteCounts = other.noteCounts;
    return merged;
}

void to_json(json& object, const VaultFolderListing& listing) {
    object = {
        {"folderPaths", listing.folderPaths},
        {"noteCounts", listing.noteCounts},
        {"otherItemCounts", listing.otherItemCounts},
        {"machineryFolderPaths", listing.machineryFolderPaths},
    };
}

// Members are assigned one after another, so an exception from a later one leaves the earlier ones
// already replaced.
void from_json(const json& object, VaultFolderListing& listing) {
    listing.folderPaths = strings(requiredMember(object, "folderPaths"));
    listing.noteCounts = counts(requiredMember(object, "noteCounts"));
    listing.otherItemCounts = counts(requiredMember(object, "otherItemCounts"));
    listing.machineryFolderPaths = strings(requiredMember(object, "machineryFolderPaths"));
}

}  // namespace tovu
