/*
 * Carries favorites and share records along when items move, in this store's vault or another. The
 * public methods take the turn and call their Locked twins, which code already in a turn calls
 * directly, as renameFolder does. Failures to save are logged and not thrown.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Sharing/SharedNoteBinding.h"
#include "TovuPlatform/fs/PathText.h"

namespace tovu {

void NoteStore::updateFavorites(const std::filesystem::path& inVaultAt,
                                const std::function<std::optional<VaultLayout>(const VaultLayout&)>& transform) {
    Turn turn(turn_, feed_);
    updateFavoritesLocked(inVaultAt, transform);
}

void NoteStore::updateFavoritesLocked(const std::filesystem::path& inVaultAt,
                                      const std::function<std::optional<VaultLayout>(const VaultLayout&)>& transform) {
    // Another vault (a move across vaults) is read and written directly; this one through its cache.
    const bool here = platform::standardizedPath(inVaultAt) == rootURL_;
    // A nullopt from the transform means nothing to change and skips the save. Loading and the
    // transform run outside the try, so their exceptions reach the caller.
    const auto changed = transform(here ? loadLayout() : VaultLayout::load(inVaultAt));
    if (!changed) return;
    try {
        if (here) {
            saveLayout(*changed);
        } else {
            VaultLayout::save(*changed, inVaultAt);
        }
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not update favorites: {}", platform::publicValue(error.what()));
    }
}

void NoteStore::updateShareLinks(const std::filesystem::path& inVaultAt, std::string_view from, std::string_view to) {
    Turn turn(turn_, feed_);
    updateShareLinksLocked(inVaultAt, from, to);
}

void NoteStore::updateShareLinksLocked(const std::filesystem::path& inVaultAt, std::string_view from,
                                       std::string_view to) {
    SharedNoteBinding::followNotes(inVaultAt, {{std::string(from), std::string(to)}});
    try {
        ShareRecords::update(inVaultAt, [&](ShareRecords& records) {
            auto moved = records.followingNote(from, to);
            if (moved) records = std::move(*moved);
            // Moving the contents out above leaves the optional engaged, so this still tells
            // whether a record followed.
            return moved.has_value();
        });
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not move a share link record: {}", platform::publicValue(error.what()));
    }
}

}  // namespace tovu
