/*
 * Lists the regular files of one folder with their sizes and times, then removes them oldest first
 * until the running total fits the limit.
 */
#include "TovuMarkdown/Links/CacheFolderSweep.h"

#include "TovuPlatform/fs/Files.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tovu {

void sweepCacheFolder(const std::filesystem::path& folder, std::uint64_t limitBytes) {
    struct File {
        std::filesystem::path path;
        std::uint64_t size;
        std::int64_t modified;
    };
    std::vector<File> files;
    std::uint64_t total = 0;
    std::error_code error;
    // A folder that cannot be opened yields an empty list and so no removal; an error midway ends
    // the listing, and the files found so far are still swept.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        try {
            const auto info = platform::itemInfo(it->path());
            if (info.kind != platform::ItemKind::regularFile) continue;
            files.push_back(File{it->path(), info.size, info.modifiedNanoseconds});
            total += info.size;
        } catch (const std::exception&) {
            // Gone or replaced meanwhile.
        }
    }
    if (total <= limitBytes) return;
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.modified < b.modified; });
    for (const auto& file : files) {
        // With sizes 40, 30 and 50 from oldest to newest and a limit of 60, the total goes 120,
        // 80, 50 and the newest file stays.
        if (total <= limitBytes) break;
        std::error_code removeError;
        std::filesystem::remove(file.path, removeError);
        total -= file.size;
    }
}

}  // namespace tovu
