/*
 * Stores each shared note's binding as a JSON file in the vault and moves its path along when the
 * note is renamed. Reading goes from file to JSON to a checked binding, and whatever fails on the
 * way reads as absent instead of throwing. Writing goes through `save`, which names the file by
 * `note`, while lookups and renames go by `path`. The cycles that read before they write take the
 * vault's write lock themselves, so a caller must not already hold it.
 */
#include "TovuCore/Sharing/SharedNoteBinding.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Recording/VaultStateFile.h"
#include "TovuCore/Sharing/ShareDates.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/Normalization.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tovu {

namespace {

using Reason = SharedNoteBinding::Disconnection::Reason;

constexpr platform::JsonLimits bindingFileLimits{1024 * 1024, 32};
constexpr std::string_view fileExtension = ".json";

// Read in both directions: decoding looks up the name, encoding the reason. These names are on
// disk, so changing one makes files that hold it unreadable. A new reason needs a row here;
// without it `encodedBinding` writes no "reason", and the file does not decode again.
constexpr std::array<std::pair<Reason, std::string_view>, 7> reasonNames{{
    {Reason::stopped, "stopped"},
    {Reason::removed, "removed"},
    {Reason::left, "left"},
    {Reason::everyoneLeft, "everyoneLeft"},
    {Reason::invitationLapsed, "invitationLapsed"},
    {Reason::renamedElsewhere, "renamedElsewhere"},
    {Reason::changedViewOnly, "changedViewOnly"},
}};

bool isPlainName(std::string_view note) {
    // The explicit length 2 keeps the NUL in the searched set; a view built from the bare literal
    // would stop before it and look for "/" alone.
    return !note.empty() && note != "." && note != ".." &&
           note.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void requirePlainName(std::string_view note) {
    if (!isPlainName(note)) {
        throw platform::FileError(platform::FileErrorCode::invalidPath, std::filesystem::path(), EINVAL,
                                  "A shared note's name must be one plain file name.");
    }
}

// Throws on a missing key or a value that is no string; `decodedBinding` turns that into an absent
// binding. The reference points into `object`, which must outlive it.
const std::string& stringField(const nlohmann::json& object, const char* key) {
    return object.at(key).get_ref<const std::string&>();
}

Date wholeSecondsDate(const nlohmann::json& object, const char* key) {
    const auto parsed = ShareDates::parseWholeSeconds(stringField(object, key));
    // Thrown so that a bad date leaves by the same way as a missing key.
    if (!parsed) throw std::invalid_argument("date in another form");
    return *parsed;
}

// A null counts as absent, so "landed": null reads like a file without that key.
bool present(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && !found->is_null();
}

// All or nothing: one bad field rejects the document, since a half-read binding would lose the
// rest when saved. The version is only read here; `readBinding` decides whether it is accepted.
std::optional<SharedNoteBinding> decodedBinding(const nlohmann::json& document) {
    try {
        if (!document.is_object() || !document.at("version").is_number_integer()) return std::nullopt;
        SharedNoteBinding binding;
        binding.version = document.at("version").get<std::int64_t>();
        binding.note = stringField(document, "note");
        binding.path = stringField(document, "path");
        binding.owner = stringField(document, "owner");
        binding.joinedAt = wholeSecondsDate(document, "joinedAt");
        binding.key = stringField(document, "key");
        if (present(document, "landed")) {
            if (!document.at("landed").is_object()) return std::nullopt;
            std::map<std::string, std::string> landed;
            for (const auto& [name, value] : document.at("landed").items())
                landed.emplace(name, value.get<std::string>());
            binding.landed = std::move(landed);
        }
        if (present(document, "disconnected")) {
            const auto& object = document.at("disconnected");
            SharedNoteBinding::Disconnection disconnection;
            const auto found = std::find_if(reasonNames.begin(), reasonNames.end(), [&](const auto& pair) {
                return pair.second == stringField(object, "reason");
            });
            // An unknown reason rejects the whole binding; going on would leave the default,
            // `stopped`, and report a reason the file never gave.
            if (found == reasonNames.end()) return std::nullopt;
            disconnection.reason = found->first;
            if (present(object, "by")) disconnection.by = stringField(object, "by");
            disconnection.at = wholeSecondsDate(object, "at");
            binding.disconnected = std::move(disconnection);
        }
        return binding;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::json encodedBinding(const SharedNoteBinding& binding) {
    nlohmann::json object{
        {"joinedAt", ShareDates::wholeSecondsText(binding.joinedAt)},
        {"key", binding.key},
        {"note", binding.note},
        {"owner", binding.owner},
        {"path", binding.path},
        {"version", binding.version},
    };
    // Absent parts are left out instead of written as null. An empty map is still written, as {},
    // and reads back as present but empty.
    if (binding.landed) object["landed"] = *binding.landed;
    if (binding.disconnected) {
        nlohmann::json disconnected{{"at", ShareDates::wholeSecondsText(binding.disconnected->at)}};
        for (const auto& [reason, name] : reasonNames) {
            if (reason == binding.disconnected->reason) disconnected["reason"] = name;
        }
        if (binding.disconnected->by) disconnected["by"] = *binding.disconnected->by;
        object["disconnected"] = std::move(disconnected);
    }
    return object;
}

// `all` and `update` both read through here, so they agree on which files count. The name is
// checked on reading too, because `save` later builds a file path from it.
std::optional<SharedNoteBinding> readBinding(const std::filesystem::path& file) {
    const auto reading = VaultStateFile::read(file, bindingFileLimits);
    if (!reading.document) return std::nullopt;
    auto binding = decodedBinding(*reading.document);
    if (!binding || binding->version != SharedNoteBinding::currentVersion || !isPlainName(binding->note))
        return std::nullopt;
    return binding;
}

}  // namespace

std::filesystem::path SharedNoteBinding::directory(const std::filesystem::path& inVaultAt) {
    return platform::standardizedPath(inVaultAt) / ".tovu" / "shared";
}

// The extension is added to the full note name, not swapped for its own: "Plan.md" is kept in
// "Plan.md.json". The name is checked before any path is built from it.
std::filesystem::path SharedNoteBinding::url(std::string_view note, const std::filesystem::path& inVaultAt) {
    requirePlainName(note);
    return directory(inVaultAt) / (std::string(note) + std::string(fileExtension));
}

std::vector<SharedNoteBinding> SharedNoteBinding::all(const std::filesystem::path& inVaultAt) {
    const std::filesystem::path folder = directory(inVaultAt);
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = platform::directoryEntries(folder, platform::SymbolicLinks::describe);
    } catch (const platform::FileError&) {
        // A vault without shared notes has no such folder, so a failed listing reads as no
        // bindings.
        return {};
    }
    std::vector<SharedNoteBinding> bindings;
    for (const auto& entry : entries) {
        if (entry.kind != platform::ItemKind::regularFile || !entry.name.ends_with(fileExtension)) continue;
        if (auto binding = readBinding(folder / entry.name)) bindings.push_back(std::move(*binding));
    }
    return bindings;
}

// Files are named by `note`, not by `path`, so this has to read the bindings and compare. If two
// hold the same path, the first one listed wins.
std::optional<SharedNoteBinding> SharedNoteBinding::binding(std::string_view forNoteAt,
                                                            const std::filesystem::path& inVaultAt) {
    for (auto& binding : all(inVaultAt)) {
        if (platform::nfcEqual(binding.path, forNoteAt)) return std::move(binding);
    }
    return std::nullopt;
}

void SharedNoteBinding::save(const std::filesystem::path& inVaultAt) const {
    // Comes first so that a bad name throws before any folder is created.
    const std::filesystem::path file = url(note, inVaultAt);
    platform::createDirectories(file.parent_path());
    platform::writeFileAtomically(file, encodedBinding(*this).dump(2) + "\n", 0600);
}

void SharedNoteBinding::remove(std::string_view note, const std::filesystem::path& inVaultAt) {
    const std::filesystem::path file = url(note, inVaultAt);
    // A file or folder that is already gone counts as success, so removing twice is harmless.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        throw platform::FileError::fromErrno(errno, "remove", file);
    }
}

void SharedNoteBinding::update(std::string_view note, const std::filesystem::path& inVaultAt,
                               const std::function<bool(std::optional<SharedNoteBinding>&)>& change) {
    const std::filesystem::path file = url(note, inVaultAt);
    const VaultWriteLock lock(inVaultAt);
    std::optional<SharedNoteBinding> binding = readBinding(file);
    // Clearing the optional does not delete the file: with no binding left this returns without
    // writing, even when `change` answered true. Deleting takes `remove`.
    if (!change(binding) || !binding) return;
    binding->save(inVaultAt);
}

void SharedNoteBinding::followNotes(const std::filesystem::path& inVaultAt,
                                    const std::map<std::string, std::string>& moves) {
    if (moves.empty()) return;
    const std::filesystem::path root = platform::standardizedPath(inVaultAt);
    std::error_code ignored;
    // Checked before locking, so a vault with no bindings folder never waits for the lock here.
    if (!std::filesystem::is_directory(directory(root), ignored)) return;
    bool moved = false;
    try {
        const VaultWriteLock lock(root);
        for (auto& binding : all(root)) {
            // The exact lookup comes first; the scan catches a path spelled in another Unicode
            // form, such as "é" as one code point against "e" plus a combining accent. Whole paths
            // are compared, so a moved folder needs an entry for each note in it.
            auto move = moves.find(binding.path);
            if (move == moves.end()) {
                move = std::find_if(moves.begin(), moves.end(),
                                    [&](const auto& pair) { return platform::nfcEqual(pair.first, binding.path); });
            }
            if (move == moves.end()) continue;
            // Each binding takes at most one move, judged by the path it was read with, so moves
            // of a.md to b.md and b.md to a.md swap the two instead of chaining.
            binding.path = move->second;
            // Caught for each binding, so that one failed save does not keep the others from
            // following.
            try {
                binding.save(root);
                moved = true;
            } catch (const std::exception& error) {
                TovuLog::collab().error("Could not follow a shared note's rename: {}",
                                        platform::publicValue(error.what()));
            }
        }
    } catch (const std::exception& error) {
        // The lock itself could not be had (a full disk, an I/O error).
        TovuLog::collab().error("Could not follow a shared note's rename: {}", platform::publicValue(error.what()));
    }
    // Posted once the lock's scope has ended, so an observer may call `update` in response.
    if (moved) {
        platform::NotificationCenter::defaultCenter().post(
            {std::string(movedNotification), nullptr, {{std::string(vaultKey), root.string()}}});
    }
}

}  // namespace tovu
