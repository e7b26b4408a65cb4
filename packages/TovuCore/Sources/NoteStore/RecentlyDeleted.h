#pragma once

#include "TovuCore/Vault/VaultFavorite.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/fs/BeneathRoot.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One entry of Recently Deleted: a note, file or folder that went to the trash, as its record in
// ".tovu/recently-deleted/<id>.json" tells. The record travels with the vault to other machines,
// so everything read from it is treated as untrusted.
struct DeletedNote {
    // How long a record is kept: 30 days.
    static constexpr double retention = 2'592'000;

    struct Folder {
        std::int64_t noteCount = 0;
        // The favorites that were the folder or lay inside it, in layout order.
        std::vector<VaultFavorite> favorites;
        friend bool operator==(const Folder&, const Folder&) = default;
    };

    // Whether this device can put the item back.
    struct Availability {
        enum class Kind { restorable, deletedOnAnotherDevice, goneFromTrash };
        Kind kind = Kind::restorable;
        // The deleting device's name, for deletedOnAnotherDevice.
        std::string deviceName;
        friend bool operator==(const Availability&, const Availability&) = default;
    };

    // The record file's name without ".json".
    std::string id;
    std::string originalPath;
    Date deletedAt;
    bool wasFavorite = false;
    std::optional<std::filesystem::path> trashURL;
    std::optional<std::string> bookmark;
    std::optional<std::filesystem::path> vaultRoot;
    std::optional<std::string> deviceID;
    std::optional<std::string> deviceName;
    std::optional<Folder> folder;
    bool isFile = false;

    // The last path component; for a note without its extension.
    std::string title() const;
    // The original path without its last component; "" at the vault root.
    std::string originalFolder() const;
    bool isFolder() const { return folder.has_value(); }

    // A bookmark of the item about to go to the trash; none (logged) when it cannot be made.
    static std::optional<std::string> bookmarkBeforeTrashing(const std::filesystem::path& url);
    // The same for the item of a held folder, the one that is then trashed.
    static std::optional<std::string> bookmarkBeforeTrashing(const platform::BeneathRoot::Place& item);

    // Where the item lies in this user's trash now: through the bookmark, else the recorded
    // trash path. A location inside the vault (put back by hand) or outside the trash is no answer.
    std::optional<std::filesystem::path> currentTrashURL() const;

    Availability availability(std::string_view thisDeviceID) const;

    // The record as it is stored: compact JSON with ISO 8601 dates and Base64 bytes.
    std::string encodedRecord() const;
    // The entry of a stored record; none when the bytes do not decode.
    static std::optional<DeletedNote> decodedRecord(std::string_view bytes, std::string id,
                                                    std::optional<std::filesystem::path> vaultRoot);

    friend bool operator==(const DeletedNote&, const DeletedNote&) = default;
};

// One row of the Recently Deleted list.
struct RecentlyDeletedItem {
    DeletedNote note;
    DeletedNote::Availability availability;

    const std::string& id() const { return note.id; }
    bool isRestorable() const { return availability.kind == DeletedNote::Availability::Kind::restorable; }
    // "3 notes · From Projects · Deleted yesterday", and the like.
    std::string detail(Date now) const;

    friend bool operator==(const RecentlyDeletedItem&, const RecentlyDeletedItem&) = default;
};

}  // namespace tovu
