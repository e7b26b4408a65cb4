#pragma once

#include "TovuCore/AgentChat/ChatRecords.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What the chat controller needs of a vault's chat archive. ChatArchive is the real one; a test
// may stand in its own to make a chosen write fail.
//
// Contract: implementations are thread-safe, and every call may block its caller on the file
// system. Writes fail by throwing; reads and list() never fail.
class ChatArchiving {
public:
    virtual ~ChatArchiving() = default;

    // The vault folder the chat paths are relative to.
    virtual const std::filesystem::path& rootURL() const = 0;
    // One record at the end of the chat's file, the file begun with `header` when none is known.
    virtual void append(const ChatRecord& record, const platform::Uuid& chat,
                        const std::function<ChatHeader()>& header) = 0;
    // Every readable chat, newest first.
    virtual std::vector<ChatFile> list() = 0;
    // The chat at a vault-relative path that came from outside (a recording's record); none for
    // anything but a chat file of the chats folder.
    virtual std::optional<ChatFile> readRelativePath(std::string_view relativePath) = 0;
    // The vault-relative path of the file known for the chat.
    virtual std::optional<std::string> relativePath(const platform::Uuid& chat) const = 0;
};

}  // namespace tovu
