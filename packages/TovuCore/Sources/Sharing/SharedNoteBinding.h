#pragma once

#include "TovuPlatform/base/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The tie of one note of a vault to a note shared between accounts: one JSON file per shared note,
// ".tovu/shared/<note>.json", so that the ties travel with the vault. The note store moves the
// ties of notes it renames or moves (followNotes); the host makes, reads, changes and removes them.
//
// Contract:
// - The file is one JSON object, keys sorted, pretty-printed, dates in whole seconds
//   ("2025-03-07T14:05:09Z"; a date with a fraction does not read), version 2. A file that cannot
//   be read or decoded, or of another version, is left out of `all` and stays on disk untouched;
//   keys the format does not name are dropped on the next save.
// - `note` names the file, so it must be one plain name: not empty, no "/" or NUL, not "." or "..".
//   `url`, `save` and `remove` refuse any other with FileError `invalidPath`, and `all` leaves out
//   bindings that hold one, so nothing reaches outside the bindings' folder.
// - Files are written atomically and 0600: each holds its note's key. Keys never reach a log.
// - `update` and `followNotes` hold the vault's VaultWriteLock across their read, change and write,
//   so the host's cycles and the note store's moves do not lose each other's change; neither may
//   be called while that lock is held. `save` and `remove` alone take no lock.
// - `followNotes` never fails: a binding that cannot be saved is logged ("collab") and keeps its
//   previous path; when at least one moved it posts "app.tovu.sharedNoteBindingsMoved" once, with
//   the standardized vault root under "vault".
struct SharedNoteBinding {
    struct Disconnection {
        enum class Reason { stopped, removed, left, everyoneLeft, invitationLapsed, renamedElsewhere, changedViewOnly };

        Reason reason = Reason::stopped;
        std::optional<std::string> by;
        Date at;

        friend bool operator==(const Disconnection&, const Disconnection&) = default;
    };

    static constexpr std::int64_t currentVersion = 2;
    static constexpr std::string_view movedNotification = "app.tovu.sharedNoteBindingsMoved";
    static constexpr std::string_view vaultKey = "vault";

    std::int64_t version = currentVersion;
    std::string note;
    std::string path;
    std::string owner;
    Date joinedAt;
    std::optional<std::map<std::string, std::string>> landed;
    std::string key;
    std::optional<Disconnection> disconnected;

    SharedNoteBinding() = default;
    SharedNoteBinding(std::string note, std::string path, std::string owner, std::string key, Date joinedAt)
        : note(std::move(note)),
          path(std::move(path)),
          owner(std::move(owner)),
          joinedAt(joinedAt),
          key(std::move(key)) {}

    static std::filesystem::path directory(const std::filesystem::path& inVaultAt);
    static std::filesystem::path url(std::string_view note, const std::filesystem::path& inVaultAt);

    static std::vector<SharedNoteBinding> all(const std::filesystem::path& inVaultAt);
    static std::optional<SharedNoteBinding> binding(std::string_view forNoteAt, const std::filesystem::path& inVaultAt);

    void save(const std::filesystem::path& inVaultAt) const;
    static void remove(std::string_view note, const std::filesystem::path& inVaultAt);

    // Reads the binding of `note` (absent when it has none that reads), lets `change` edit it and
    // saves it when `change` returns true, all under the vault's write lock. Throws what `save`
    // throws, and `invalidPath` for a note that is no plain name.
    static void update(std::string_view note, const std::filesystem::path& inVaultAt,
                       const std::function<bool(std::optional<SharedNoteBinding>&)>& change);

    static void followNotes(const std::filesystem::path& inVaultAt, const std::map<std::string, std::string>& moves);

    friend bool operator==(const SharedNoteBinding&, const SharedNoteBinding&) = default;
};

}  // namespace tovu
