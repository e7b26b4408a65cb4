#pragma once

#include "TovuCore/AgentChat/ChatArchiving.h"
#include "TovuCore/AgentChat/ChatRecords.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

enum class ChatArchiveErrorCode { couldNotWrite };

// "Could not write the chat at <file name>.": an existing chat file could not be opened for
// writing, or a new one could not be created. Equal when the names are.
class ChatArchiveError : public CodedError<ChatArchiveErrorCode> {
public:
    explicit ChatArchiveError(std::string name);
    const std::string& name() const { return name_; }
    friend bool operator==(const ChatArchiveError& left, const ChatArchiveError& right) {
        return left.name_ == right.name_;
    }

private:
    std::string name_;
};

// The chat files of one vault: one JSON Lines file per chat in the vault's chats folder, named
// after the chat's creation second in UTC ("2025-03-14T09-26-53Z.jsonl", then "-2", "-3" before
// ".jsonl" when the name is taken), only ever appended to.
//
// Contract:
// - Thread-safe; begin, the appends, readRelativePath, relativePath and the bookkeeping of list()
//   run one at a time under one lock, so records written through one archive never interleave and
//   each lands whole at the end of its file. The lock is never held while the header function of
//   append runs, nor while list() reads files.
// - Files are reached beneath the vault root without following links (BeneathRoot). A new file is
//   created with O_EXCL, so two archives beginning chats in the same second each get their own.
//   Appends use O_APPEND, and a line feed goes first when the file does not end with one, so a
//   line torn by a crash stays one undecodable line instead of swallowing the next record.
// - A chat's file is remembered only once its header line is written; an append whose file has
//   vanished creates it anew with the chat's latest header first. Every file made here begins
//   with a header. Nothing is forced to stable storage; other processes are not coordinated with
//   beyond what O_APPEND gives.
// - Reading follows the chat file rules: lines are decoded one by one, each within
//   platform::parseJson's limits (a longer line is passed over unread); a line holding bytes that
//   are not UTF-8 is read with them replaced by U+FFFD (it is passed over only when it then does
//   not decode), so a bad byte costs at most its own record. A file that cannot be read or has no
//   decodable header holds no chat. Reading never writes: the file stays as it is.
// - Write failures: ChatArchiveError (the file could not be opened or created), platform::FileError
//   (folders, writing), passed on unchanged. Reads and list() never fail.
class ChatArchive final : public ChatArchiving {
public:
    // Both are called from list() on any thread, without the archive's lock.
    using IsCloudOnly = std::function<bool(const std::filesystem::path&)>;
    using RequestDownload = std::function<void(const std::filesystem::path&)>;

    // The root is standardized ("." and ".." resolved). Without a layout the vault's own is
    // loaded. Empty functions stand for CloudFiles' presence and download request. Never fails.
    explicit ChatArchive(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout = std::nullopt,
                         IsCloudOnly isCloudOnly = {}, RequestDownload requestDownload = {});

    const std::filesystem::path& rootURL() const override { return rootURL_; }
    // The chats folder's vault-relative name.
    const std::string& folder() const { return folder_; }
    // It may not exist yet.
    std::filesystem::path folderURL() const { return rootURL_ / folder_; }

    // Creates the chat's file under the first free name for its creation second, with the header
    // as its first line, and remembers it for the header's id (replacing an earlier one).
    std::filesystem::path begin(const ChatHeader& header);

    // Appends one record to the chat's file. When the archive knows no file for the chat, the
    // header function is called (once, without the lock) and the chat begun with its result first;
    // the record is not written when that fails.
    void append(const ChatRecord& record, const platform::Uuid& chat,
                const std::function<ChatHeader()>& header) override;

    // Every readable chat of the vault, newest first by creation (equal ones in listing order).
    // Files a cloud placeholder stands for are left out after their download was asked for. The
    // files are read and parsed on the shared pool without the lock; then each chat's file is
    // remembered unless one is known already.
    std::vector<ChatFile> list() override;

    // The chat in that file, or none. Changes nothing.
    std::optional<ChatFile> readAt(const std::filesystem::path& url) const;

    // The chat at a vault-relative path that came from a note: only a regular, unhidden ".jsonl"
    // file directly in the chats folder, reached without links; anything else gives none. Its file
    // is remembered unless one is known for the chat already.
    std::optional<ChatFile> readRelativePath(std::string_view relativePath) override;

    // The vault-relative path of the file known for the chat ("Chats/2025-03-14T09-26-53Z.jsonl").
    std::optional<std::string> relativePath(const platform::Uuid& chat) const override;

    // "2025-03-14T09-26-53Z": the file-name stamp of a date, in UTC.
    static std::string timestamp(Date date);

    // The path of `url` after the root's ("Chats/x.jsonl"), or its last component when it lies
    // elsewhere.
    static std::string relativePathFor(const std::filesystem::path& url, const std::filesystem::path& rootURL);

private:
    struct Known {
        std::string name;
        // Written again first when the file has vanished.
        ChatHeader header;
    };
    struct State {
        std::map<platform::Uuid, Known> files;
    };

    // Both with the lock held.
    std::string beginLocked(State& state, const ChatHeader& header);
    void appendLocked(Known& known, const ChatRecord& record);

    std::filesystem::path rootURL_;
    std::string folder_;
    IsCloudOnly isCloudOnly_;
    RequestDownload requestDownload_;
    mutable Locked<State> state_;
};

}  // namespace tovu
