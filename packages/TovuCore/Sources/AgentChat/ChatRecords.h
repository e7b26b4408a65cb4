#pragma once

#include "TovuCore/AgentChat/AgentTurnTiming.h"
#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuCore/AgentModel/AgentWebCitation.h"
#include "TovuCore/AgentTools/AgentCitation.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu {

// The records of a chat file: one JSON object per line, its "record" key naming the kind and
// the record's own fields beside it. UUIDs are written in upper case and read in either; dates
// are written in UTC to the whole second ("2025-03-14T09:26:53Z") and read only in that form, so
// a date with a fraction makes its line undecodable; optional fields are left out when absent and
// read null as absent.

// What a chat is about.
struct ChatScope {
    enum class Kind { vault, folder, note };

    Kind kind = Kind::vault;
    std::optional<std::string> path;
    std::optional<std::string> title;

    // The whole vault: no path, no title.
    static ChatScope vault() { return ChatScope{}; }

    friend bool operator==(const ChatScope&, const ChatScope&) = default;
};

std::string_view rawValue(ChatScope::Kind kind);

// A chat's identity, title, model, instructions and scope. The first line of every chat file,
// and appended again when the chat controller changes it; the last one read wins.
struct ChatHeader {
    static constexpr std::int64_t currentVersion = 1;

    // Read as any integer, never compared.
    std::int64_t version = currentVersion;
    platform::Uuid id;
    std::string title;
    std::string model;
    // Names the chat's file.
    Date createdAt;
    std::string instructions;
    std::optional<ChatScope> scope;

    friend bool operator==(const ChatHeader&, const ChatHeader&) = default;
};

// A message the chat screen showed: the user's question, the assistant's reply, a failure notice.
struct ChatShownMessage {
    enum class Role { user, assistant, failure };

    platform::Uuid id;
    Role role = Role::user;
    std::string text;
    std::vector<std::string> toolsUsed;
    std::optional<platform::Uuid> undoableTurn;
    std::vector<AgentCitation> citations;
    std::vector<AgentWebCitation> webCitations;
    std::vector<AgentNotePreview> notePreviews;
    std::optional<std::string> model;
    Date writtenAt;
    // For a reply or failure notice that ended a turn: that turn (key "turn"). Readers that do not
    // know the key pass it over.
    std::optional<platform::Uuid> turn;

    friend bool operator==(const ChatShownMessage&, const ChatShownMessage&) = default;
};

std::string_view rawValue(ChatShownMessage::Role role);

// An agent turn about to ask the model ("turn" record, written before the turn can change the
// vault), so that a turn the process did not live to end can be found and shown. Readers that do
// not know the kind pass the line over.
struct ChatTurnStart {
    platform::Uuid turnID;
    // The shown question the turn answers.
    std::optional<platform::Uuid> question;
    Date startedAt;

    friend bool operator==(const ChatTurnStart&, const ChatTurnStart&) = default;
};

// One line of a chat file.
struct ChatRecord {
    // The withdrawal of every shown message with this id read before it.
    struct Retracted {
        platform::Uuid id;
        friend bool operator==(const Retracted&, const Retracted&) = default;
    };

    std::variant<ChatHeader, ChatShownMessage, AgentMessage, Retracted, AgentTurnTiming, ChatTurnStart> value;

    // The value of its "record" key: "header", "shown", "transcript", "retracted", "timing" or
    // "turn".
    std::string_view kind() const;

    friend bool operator==(const ChatRecord&, const ChatRecord&) = default;
};

// A chat as read back from its file.
struct ChatFile {
    // The last decodable header line.
    ChatHeader header;
    std::filesystem::path url;
    // From the vault root, "/"-separated ("Chats/2025-03-14T09-26-53Z.jsonl").
    std::string relativePath;
    // In file order, after retractions.
    std::vector<ChatShownMessage> shown;
    std::vector<AgentMessage> transcript;
    std::vector<AgentTurnTiming> timings;
    // Turns begun and never ended in the file, in file order: no timing record of the turn, no
    // shown message ending it, and no retraction of its id (which the notice of the interruption
    // carries) came after its start.
    std::vector<ChatTurnStart> unfinishedTurns;

    const platform::Uuid& id() const { return header.id; }

    friend bool operator==(const ChatFile&, const ChatFile&) = default;
};

// The record as one line: a JSON object without line breaks and a line feed. Text that is not
// UTF-8 (a tool result naming a file whose name is not) is written with each ill-formed sequence
// replaced by U+FFFD, so no record is lost to it.
std::string chatRecordLine(const ChatRecord& record);

// One line decoded; none when it is no JSON object within the parser's limits, names no kind,
// lacks a required key or holds a value of the wrong type or form. Unknown keys are ignored.
std::optional<ChatRecord> decodeChatRecord(std::string_view line);

// One line as JSON within platform::parseJson's limits, by the fast reader where it can; throws
// for text that is no JSON. What decodeChatRecord reads its lines with.
nlohmann::json parseChatLine(std::string_view line);

// Applies records in file order. A header replaces the one before it; a retraction removes the
// shown messages read so far with its id, and settles a begun turn of that id; a timing record or
// a shown message naming a begun turn settles it.
class ChatFileReader {
public:
    void apply(ChatRecord record);
    // Decodes the line and applies it; an undecodable line is passed over.
    void applyLine(std::string_view line);
    // None when no header was read, whatever else was.
    std::optional<ChatFile> finish(std::filesystem::path url, std::string relativePath) &&;

private:
    std::optional<ChatHeader> header_;
    std::vector<ChatShownMessage> shown_;
    std::vector<AgentMessage> transcript_;
    std::vector<AgentTurnTiming> timings_;
    std::vector<ChatTurnStart> unfinishedTurns_;
};

}  // namespace tovu

// Scopes are kept in sets and used as keys, by kind, path and title.
template <>
struct std::hash<tovu::ChatScope> {
    std::size_t operator()(const tovu::ChatScope& scope) const noexcept;
};
