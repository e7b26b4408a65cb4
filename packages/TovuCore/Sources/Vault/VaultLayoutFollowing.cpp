/*
 * Rewrites a layout's stored paths after a folder has moved. followingFolder works on a copy and
 * passes the archive, the new-note folders, the sidebar lists and the favorites through relocated,
 * which leaves paths outside the old folder alone. The caller gets the changed layout, or nothing
 * when it equals the present one.
 */
#include "TovuCore/Vault/VaultLayout.h"

#include <algorithm>

namespace tovu {

// The character after the container must be a slash: "Work/a" is within "Work", "Workshop" is not.
bool VaultLayout::isWithin(std::string_view path, std::string_view container) {
    if (container.empty()) return false;
    return path == container ||
           (path.size() > container.size() && path.starts_with(container) && path[container.size()] == '/');
}

std::optional<std::string> VaultLayout::relocated(std::string_view path, std::string_view from, std::string_view to) {
    if (!isWithin(path, from)) return std::nullopt;
    // Moving "Work" to "Jobs" keeps the rest "/a" of "Work/a" and gives "Jobs/a"; "Work" itself
    // becomes "Jobs".
    return std::string(to) + std::string(path.substr(from.size()));
}

std::optional<VaultLayout> VaultLayout::followingFolder(std::string_view from, std::string_view to) const {
    VaultLayout followed = *this;
    const auto follow = [&](std::string& path) {
        if (auto moved = relocated(path, from, to)) path = std::move(*moved);
    };
    follow(followed.archive);
    follow(followed.meetingNotes);
    follow(followed.voiceMemoNotes);
    // New notes keep going where they went, like meeting and voice-memo notes.
    follow(followed.newNotes);
    for (auto* list : {&followed.foldersUnderMore, &followed.foldersInSidebar}) {
        std::for_each(list->begin(), list->end(), follow);
        std::sort(list->begin(), list->end());
    }
    std::vector<VaultFavorite> favorites;
    for (const auto& favorite : followed.favorites) {
        std::string path = favorite.path();
        follow(path);
        auto moved =
            favorite.isFolder() ? VaultFavorite::folder(std::move(path)) : VaultFavorite::note(std::move(path));
        // Two favorites can meet on one path after the move; the first keeps its place and the
        // later one is dropped.
        if (std::find(favorites.begin(), favorites.end(), moved) == favorites.end())
            favorites.push_back(std::move(moved));
    }
    followed.favorites = std::move(favorites);
    if (followed == *this && followed.foldersUnderMore == foldersUnderMore &&
        followed.foldersInSidebar == foldersInSidebar) {
        return std::nullopt;
    }
    return followed;
}

}  // namespace tovu
