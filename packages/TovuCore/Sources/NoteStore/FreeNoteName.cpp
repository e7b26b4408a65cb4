/*
 * Applies one naming rule to notes that are chosen, written or moved: the ".md" name, then
 * numbered ones, passing over names held by cloud placeholders. choose() walks the names itself
 * because a rename must accept the note's own location; write() and move() leave the walk to the
 * platform's free-name calls and give them the same options.
 */
#include "TovuCore/NoteStore/FreeNoteName.h"

#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultMove.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"

namespace tovu::free_note_name {

namespace {

platform::FreeNameOptions passingOverPlaceholders(const std::filesystem::path& folder) {
    // The folder is captured by value, since the test is kept in the returned options and may run
    // after the caller's path is gone.
    return {platform::NameNumbering::beforeExtension, [folder](std::string_view name) {
                return platform::itemExists(CloudFiles::placeholderURL(folder / std::string(name)));
            }};
}

}  // namespace

platform::FreeNameOptions options(const std::filesystem::path& folder) { return passingOverPlaceholders(folder); }

std::filesystem::path choose(const std::filesystem::path& folder, std::string_view base,
                             const std::optional<std::filesystem::path>& ownLocation) {
    const std::string name = std::string(base) + ".md";
    const auto options = passingOverPlaceholders(folder);
    const auto own = ownLocation ? std::optional(platform::standardizedPath(*ownLocation)) : std::nullopt;
    for (unsigned number = 1;; ++number) {
        std::filesystem::path candidate = folder / platform::numberedName(name, number);
        // This comes before the existence test, because the note itself holds the name. Renaming
        // "plan.md" to "Plan" on a volume that ignores case would otherwise find "Plan.md" taken
        // and give "Plan 2.md".
        if (own && (platform::standardizedPath(candidate) == *own || VaultMove::isCaseOnly(*own, candidate))) {
            return candidate;
        }
        // The name is only found free here, not claimed, so another file may still take it before
        // the caller uses it.
        if (!platform::itemExists(candidate) && !options.alsoTaken(candidate.filename().string())) return candidate;
    }
}

std::filesystem::path write(const std::filesystem::path& folder, std::string_view base, std::string_view bytes,
                            mode_t mode) {
    return platform::writeToFreeName(folder, std::string(base) + ".md", bytes, mode, passingOverPlaceholders(folder));
}

std::filesystem::path write(int folder, const std::filesystem::path& folderPath, std::string_view base,
                            std::string_view bytes, mode_t mode) {
    // The open folder receives the file, while its path serves to look for placeholders.
    return platform::writeToFreeName(folder, folderPath, std::string(base) + ".md", bytes, mode,
                                     passingOverPlaceholders(folderPath));
}

std::filesystem::path move(const std::filesystem::path& item, int folder, const std::filesystem::path& folderPath,
                           std::string_view base) {
    return platform::moveToFreeName(item, folder, folderPath, std::string(base) + ".md",
                                    passingOverPlaceholders(folderPath));
}

std::filesystem::path move(const std::filesystem::path& item, const std::filesystem::path& folder,
                           std::string_view base) {
    return platform::moveToFreeName(item, folder, std::string(base) + ".md", passingOverPlaceholders(folder));
}

}  // namespace tovu::free_note_name
