#pragma once

#include "TovuCore/NoteStore/NoteFile.h"
#include "TovuCore/Search/SearchFingerprint.h"
#include "TovuPlatform/base/Date.h"

#include <filesystem>

namespace tovu {

// The indexer of a vault's search index; here only what writers of notes need of it.
class SearchIndexer {
public:
    // The file's fingerprint: its modification date, or `listedAt` when it has none, and its size,
    // or -1. Never fails.
    static SearchFingerprint fingerprint(const std::filesystem::path& fileURL, Date listedAt);
    // The same for a listed note, its listing date standing in.
    static SearchFingerprint fingerprint(const NoteFile& note);
};

}  // namespace tovu
