#include "TovuCore/Search/SearchIndexer.h"

#include "TovuPlatform/fs/Files.h"

namespace tovu {

SearchFingerprint SearchIndexer::fingerprint(const std::filesystem::path& fileURL, Date listedAt) {
    try {
        const auto info = platform::itemInfo(fileURL, platform::SymbolicLinks::follow);
        return {info.modifiedAt.referenceDateSeconds(), static_cast<std::int64_t>(info.size)};
    } catch (const platform::FileError&) {
        return {listedAt.referenceDateSeconds(), -1};
    }
}

SearchFingerprint SearchIndexer::fingerprint(const NoteFile& note) { return fingerprint(note.url, note.modifiedAt); }

}  // namespace tovu
