#pragma once

#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuPlatform/base/Error.h"

#include <filesystem>
#include <string>

namespace tovu {

enum class NoteErrorCode {
    missingFile,
    notANote,
    invalidFolderName,
    vaultUnavailable,
    recordingInProgress,
    titleTaken
};

// The errors of the note store's note operations (NoteStore::NoteError). Each carries what its
// sentence names; what() is the one user-facing sentence the host shows as it stands.
class NoteError : public CodedError<NoteErrorCode> {
public:
    // "The note at <path> is no longer there."
    static NoteError missingFile(const std::filesystem::path& url);
    // "The file at <path> belongs to the vault's machinery, not its notes."
    static NoteError notANote(const std::filesystem::path& url);
    // The name exactly as the caller gave it, spaces included.
    static NoteError invalidFolderName(const std::string& name);
    // "<state>: <path>. Tovu will not create it — locate the vault or remove it in Settings."
    static NoteError vaultUnavailable(const std::filesystem::path& vaultRoot, VaultAvailability availability);
    static NoteError recordingInProgress(const std::string& title);
    // The title asked for, as sanitized for a file name.
    static NoteError titleTaken(const std::string& title);

    // The file of missingFile and notANote, the vault root of vaultUnavailable.
    const std::filesystem::path& url() const { return url_; }
    // The name of invalidFolderName, the title of recordingInProgress and titleTaken.
    const std::string& name() const { return name_; }
    // The state of vaultUnavailable.
    VaultAvailability availability() const { return availability_; }

private:
    NoteError(NoteErrorCode code, const std::string& message, std::filesystem::path url, std::string name,
              VaultAvailability availability = VaultAvailability::available)
        : CodedError(code, message), url_(std::move(url)), name_(std::move(name)), availability_(availability) {}

    std::filesystem::path url_;
    std::string name_;
    VaultAvailability availability_;
};

}  // namespace tovu
