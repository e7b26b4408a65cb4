/*
 * Compares, splits and sorts vault-relative paths. The containment tests work on whole components
 * rather than characters, and texts are matched in normalized form through same, so two encodings
 * of one accented name count as equal. Sorting uses the same normalization, which lets duplicates
 * be found side by side.
 */
#include "TovuCore/Vault/VaultPaths.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/Normalization.h"

#include <algorithm>
#include <utility>

namespace tovu::vault_paths {

// The pieces are views without text of their own, so the caller's text must outlive them.
std::vector<std::string_view> components(std::string_view path) { return note_text::piecesBetween(path, '/'); }

std::string joinedComponents(std::string_view path) { return note_text::joined(components(path), "/"); }

std::string parentPath(std::string_view path) {
    auto pieces = components(path);
    // The root has no pieces, and pop_back on an empty vector is undefined.
    if (!pieces.empty()) pieces.pop_back();
    return note_text::joined(pieces, "/");
}

std::string_view lastComponent(std::string_view path) {
    const auto pieces = components(path);
    return pieces.empty() ? std::string_view() : pieces.back();
}

namespace {

bool beginsWith(std::string_view path, std::string_view folder, bool strictly) {
    const auto folderPieces = components(folder);
    const auto pathPieces = components(path);
    // The size test also protects std::equal, which is given no end for the path's pieces. "Work"
    // against "Work" passes only when strictly is false.
    if (folderPieces.empty() || pathPieces.size() < folderPieces.size() + (strictly ? 1 : 0)) return false;
    return std::equal(folderPieces.begin(), folderPieces.end(), pathPieces.begin(),
                      [](std::string_view a, std::string_view b) { return same(a, b); });
}

}  // namespace

bool beginsWithComponents(std::string_view path, std::string_view folder) { return beginsWith(path, folder, false); }

bool isStrictlyInside(std::string_view path, std::string_view folder) { return beginsWith(path, folder, true); }

bool same(std::string_view a, std::string_view b) { return platform::nfcEqual(a, b); }

bool same(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return same(x, y); });
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return same(entry, text); });
}

void sortPlain(std::vector<std::string>& texts) {
    // One normalization per text rather than one per comparison.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    // std::move is only a cast here; the text is emptied inside emplace_back, after nfc has read
    // it.
    for (auto& text : texts) keyed.emplace_back(platform::nfc(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    for (auto& entry : keyed) texts.push_back(std::move(entry.second));
}

void sortPlainUnique(std::vector<std::string>& texts) {
    sortPlain(texts);
    // unique drops only neighbours, so the sort must come first. It is stable, so the earliest of
    // several equal texts is the one kept.
    texts.erase(std::unique(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return same(a, b); }),
                texts.end());
}

}  // namespace tovu::vault_paths
