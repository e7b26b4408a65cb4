/*
 * Rewrites the note path in the binding files of notes that moved, then posts a single
 * notification for the whole batch. Files are read, changed and saved one at a time, so a failure
 * is logged and the remaining files still get their turn.
 */
#include "TovuCore/NoteStore/SharedNoteBinding.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/notifications/NotificationCenter.h"

namespace tovu::SharedNoteBinding {

void followNotes(const std::filesystem::path& inVaultAt, const std::map<std::string, std::string>& moves) {
    if (moves.empty()) return;
    const std::filesystem::path root = platform::standardizedPath(inVaultAt);
    const std::filesystem::path folder = root / ".tovu" / "shared";
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = platform::directoryEntries(folder, platform::SymbolicLinks::describe);
    } catch (const platform::FileError&) {
        return;
    }
    bool changed = false;
    for (const auto& entry : entries) {
        if (entry.kind != platform::ItemKind::regularFile || entry.name.starts_with('.') ||
            !entry.name.ends_with(".json")) {
            continue;
        }
        const std::filesystem::path file = folder / entry.name;
        try {
            nlohmann::json binding = platform::parseJson(platform::readFile(file));
            const auto path = binding.find("path");
            if (!binding.is_object() || path == binding.end() || !path->is_string()) continue;
            // The stored path is looked up once, so moves do not chain: with "a.md" to "b.md" and
            // "b.md" to "c.md", a binding for "a.md" ends at "b.md".
            const auto move = moves.find(path->get<std::string>());
            if (move == moves.end()) continue;
            binding["path"] = move->second;
            platform::writeFileAtomically(file, binding.dump(2));
            // Reached only after the write succeeded, so a run in which every save fails posts
            // nothing.
            changed = true;
        } catch (const std::exception& error) {
            TovuLog::collab().error("Could not follow a shared note's rename: {}", platform::publicValue(error.what()));
        }
    }
    if (changed) {
        platform::NotificationCenter::defaultCenter().post(
            {std::string(bindingsMovedNotification), nullptr, {{std::string(vaultKey), root.string()}}});
    }
}

}  // namespace tovu::SharedNoteBinding
