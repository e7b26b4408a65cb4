#pragma once

#include "TovuCore/Notes/NoteFile.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// A vault's notes with the few values their list rows show, kept between launches so the list
// appears before the vault has been read again. Nothing in it is trusted beyond its format
// version.
struct CachedNoteList {
    static constexpr int currentVersion = 2;

    struct Entry {
        std::string relativePath;
        double modifiedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
        double createdAt = 0;   // the same
        std::optional<std::string> preview;
        std::optional<std::string> recordingKind;
        std::optional<std::string> linkFaviconURL;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit CachedNoteList(std::vector<Entry> entries) : version(currentVersion), entries(std::move(entries)) {}
    CachedNoteList(int version, std::vector<Entry> entries) : version(version), entries(std::move(entries)) {}

    int version;
    std::vector<Entry> entries;

    // One note per entry, in entry order, under `root`; nothing is compared with the disk.
    std::vector<NoteFile> notes(const std::filesystem::path& root) const;

    friend bool operator==(const CachedNoteList&, const CachedNoteList&) = default;
};

// JSON coding: absent optionals are left out when writing and may be missing or null when reading.
void to_json(nlohmann::json& json, const CachedNoteList::Entry& entry);
void from_json(const nlohmann::json& json, CachedNoteList::Entry& entry);
void to_json(nlohmann::json& json, const CachedNoteList& list);

// The cache files of all vaults in one folder that the owner picks, one file per vault named by
// the identity of the vault's standardized path. No state beyond the folder; nothing here throws.
class VaultNoteListCache {
public:
    explicit VaultNoteListCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    // The stored list, or none when the file is missing, unreadable, damaged or of another version.
    std::optional<CachedNoteList> list(const std::filesystem::path& vaultRoot) const;
    // Replaces the vault's file at once; a failure is logged and the earlier file stays.
    void save(const CachedNoteList& list, const std::filesystem::path& vaultRoot) const;
    void forget(const std::filesystem::path& vaultRoot) const;

    std::filesystem::path fileURL(const std::filesystem::path& vaultRoot) const;

private:
    std::filesystem::path directory_;
};

}  // namespace tovu
