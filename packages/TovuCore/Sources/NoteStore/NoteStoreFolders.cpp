#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/NoteStore/VaultEntries.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"

#include <algorithm>
#include <set>

namespace tovu {

NoteStore::FolderContents NoteStore::contents(std::string_view ofFolder) {
    Turn turn(turn_);
    FolderContents contents;
    std::filesystem::path start;
    try {
        start = folderURL(ofFolder);
    } catch (const platform::FileError&) {
        return contents;
    }
    std::set<std::string> seen;
    std::vector<std::filesystem::path> pending{start};
    while (!pending.empty()) {
        const std::filesystem::path folder = std::move(pending.back());
        pending.pop_back();
        for (const auto& entry : vault_entries::read(folder, vault_entries::Dates::none)) {
            if (entry.isDirectory) {
                pending.push_back(entry.url);
                continue;
            }
            const auto below = platform::relativePathBelow(entry.url, start);
            if (!below) continue;
            std::string path = std::string(ofFolder) + "/" + *below;
            if (!seen.insert(path).second) continue;
            if (isNote(path)) {
                contents.notePaths.push_back(std::move(path));
            } else {
                contents.holdsOtherFiles = true;
            }
        }
    }
    std::sort(contents.notePaths.begin(), contents.notePaths.end());
    return contents;
}

}  // namespace tovu
