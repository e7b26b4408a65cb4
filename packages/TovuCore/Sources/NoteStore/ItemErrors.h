#pragma once

#include "TovuCore/Vault/VaultFolderKind.h"
#include "TovuPlatform/base/Error.h"

#include <string>

namespace tovu {

enum class NoteStoreFileErrorCode { missing, invalidName, nameTaken };

// The errors of the store's operations on files that are no notes (NoteStore::FileError).
class NoteStoreFileError : public CodedError<NoteStoreFileErrorCode> {
public:
    // The file's vault-relative path as passed; the sentence names its last component.
    static NoteStoreFileError missing(const std::string& path);
    // The new name, trimmed.
    static NoteStoreFileError invalidName(const std::string& name);
    // The full new file name.
    static NoteStoreFileError nameTaken(const std::string& name);

    const std::string& payload() const { return payload_; }
    friend bool operator==(const NoteStoreFileError& a, const NoteStoreFileError& b) {
        return a.code() == b.code() && a.payload_ == b.payload_;
    }

private:
    NoteStoreFileError(NoteStoreFileErrorCode code, const std::string& message, std::string payload)
        : CodedError(code, message), payload_(std::move(payload)) {}
    std::string payload_;
};

enum class NoteStoreFolderErrorCode { missing, nameTaken, setApart, insideSetApart };

// The errors of the store's folder operations (NoteStore::FolderError).
class NoteStoreFolderError : public CodedError<NoteStoreFolderErrorCode> {
public:
    static NoteStoreFolderError missing(const std::string& path);
    static NoteStoreFolderError nameTaken(const std::string& name);
    // `folder` is or holds `special`, where the vault keeps files of `kind`.
    static NoteStoreFolderError setApart(const std::string& folder, const std::string& special, VaultFolderKind kind);
    // `folder` lies inside `special`, a folder the vault keeps for other files.
    static NoteStoreFolderError insideSetApart(const std::string& folder, const std::string& special);

    const std::string& folder() const { return folder_; }
    const std::string& special() const { return special_; }
    VaultFolderKind kind() const { return kind_; }
    friend bool operator==(const NoteStoreFolderError& a, const NoteStoreFolderError& b) {
        return a.code() == b.code() && a.folder_ == b.folder_ && a.special_ == b.special_ && a.kind_ == b.kind_;
    }

private:
    NoteStoreFolderError(NoteStoreFolderErrorCode code, const std::string& message, std::string folder,
                         std::string special = {}, VaultFolderKind kind = VaultFolderKind::folder)
        : CodedError(code, message), folder_(std::move(folder)), special_(std::move(special)), kind_(kind) {}
    std::string folder_;
    std::string special_;
    VaultFolderKind kind_;
};

}  // namespace tovu
