/*
 * Turns chat records into single lines of JSON and back, and folds a chat's lines into a ChatFile.
 * Writing goes from chatRecordLine to the encode overload for the payload; reading goes from
 * decodeChatRecord through parseChatLine to decode, whose helpers throw at the first bad field.
 * The throw ends in decodeChatRecord, so a bad line costs that line and not the chat.
 * ChatFileReader must be given the records in file order, since later ones retract messages,
 * settle turns or replace the header. Each field name and kind string appears on both the writing
 * and the reading side, and the two must stay in step.
 */
#include "TovuCore/AgentChat/ChatRecords.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Ends the decoding of one line; never leaves this file.
struct Undecodable {};

// A key that is missing and one that holds null are treated alike. The pointer leads into `object`
// and lives no longer than it does.
const Json* present(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const Json& required(const Json& object, const char* key) {
    const auto* value = present(object, key);
    if (!value) throw Undecodable{};
    return *value;
}

std::string text(const Json& value) {
    if (!value.is_string()) throw Undecodable{};
    return value.get<std::string>();
}

// Optional means it may be absent, not that it may be malformed: a number under the key still
// refuses the whole line.
std::optional<std::string> optionalRecordText(const Json& object, const char* key) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    return text(*value);
}

platform::Uuid uuid(const Json& value) {
    const auto parsed = platform::Uuid::parse(text(value));
    if (!parsed) throw Undecodable{};
    return *parsed;
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// Only "YYYY-MM-DDTHH:MM:SSZ": the form this file writes.
bool isWholeSecondUTC(std::string_view date) {
    // A "0" stands for any digit, and every other character must match exactly.
    // "2024-99-01T00:00:00Z" passes this test and is left to parseIso8601.
    constexpr std::string_view shape = "0000-00-00T00:00:00Z";
    if (date.size() != shape.size()) return false;
    for (std::size_t index = 0; index < shape.size(); ++index) {
        if (shape[index] == '0' ? !isDigit(date[index]) : date[index] != shape[index]) return false;
    }
    return true;
}

Date date(const Json& value) {
    const auto written = text(value);
    if (!isWholeSecondUTC(written)) throw Undecodable{};
    const auto parsed = platform::parseIso8601(written);
    if (!parsed) throw Undecodable{};
    return *parsed;
}

// Has to yield exactly the shape isWholeSecondUTC accepts, or the reader would drop lines written
// here.
std::string dateText(Date date) { return platform::iso8601String(date, 0); }

// For element types with their own JSON decoder. An element that throws there takes the whole
// record with it, not just itself.
template <typename Value>
std::vector<Value> listOrEmpty(const Json& object, const char* key) {
    const auto* value = present(object, key);
    if (!value) return {};
    if (!value->is_array()) throw Undecodable{};
    return value->get<std::vector<Value>>();
}

std::vector<std::string> textsOrEmpty(const Json& object, const char* key) {
    const auto* value = present(object, key);
    if (!value) return {};
    if (!value->is_array()) throw Undecodable{};
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const auto& item : *value) texts.push_back(text(item));
    return texts;
}

// The inverse of rawValue for scopes, case included. A new kind has to be added to both, or its
// header is written but not read back.
std::optional<ChatScope::Kind> scopeKind(std::string_view raw) {
    if (raw == "vault") return ChatScope::Kind::vault;
    if (raw == "folder") return ChatScope::Kind::folder;
    if (raw == "note") return ChatScope::Kind::note;
    return std::nullopt;
}

std::optional<ChatShownMessage::Role> role(std::string_view raw) {
    if (raw == "user") return ChatShownMessage::Role::user;
    if (raw == "assistant") return ChatShownMessage::Role::assistant;
    if (raw == "failure") return ChatShownMessage::Role::failure;
    return std::nullopt;
}

ChatHeader decodeHeader(const Json& object) {
    ChatHeader header;
    const auto& version = required(object, "version");
    // Any integer is accepted and kept as it is; a version written as 1.0 is a float to the parser
    // and is refused.
    if (!version.is_number_integer()) throw Undecodable{};
    header.version = version.get<std::int64_t>();
    header.id = uuid(required(object, "id"));
    header.title = text(required(object, "title"));
    header.model = text(required(object, "model"));
    header.createdAt = date(required(object, "createdAt"));
    header.instructions = text(required(object, "instructions"));
    // A missing scope is fine, but a damaged one refuses the header, and a chat without any
    // readable header gives no ChatFile at all.
    if (const auto* scope = present(object, "scope")) {
        if (!scope->is_object()) throw Undecodable{};
        const auto kind = scopeKind(text(required(*scope, "kind")));
        if (!kind) throw Undecodable{};
        header.scope = ChatScope{*kind, optionalRecordText(*scope, "path"), optionalRecordText(*scope, "title")};
    }
    return header;
}

// Id, role, text and writtenAt must be there. The lists fall back to empty and the remaining
// fields to none, matching what the encoder leaves out.
ChatShownMessage decodeShown(const Json& object) {
    ChatShownMessage message;
    message.id = uuid(required(object, "id"));
    const auto decodedRole = role(text(required(object, "role")));
    if (!decodedRole) throw Undecodable{};
    message.role = *decodedRole;
    message.text = text(required(object, "text"));
    message.toolsUsed = textsOrEmpty(object, "toolsUsed");
    if (const auto* turn = present(object, "undoableTurn")) message.undoableTurn = uuid(*turn);
    message.citations = listOrEmpty<AgentCitation>(object, "citations");
    message.webCitations = listOrEmpty<AgentWebCitation>(object, "webCitations");
    message.notePreviews = listOrEmpty<AgentNotePreview>(object, "notePreviews");
    message.model = optionalRecordText(object, "model");
    message.writtenAt = date(required(object, "writtenAt"));
    if (const auto* turn = present(object, "turn")) message.turn = uuid(*turn);
    return message;
}

ChatTurnStart decodeTurnStart(const Json& object) {
    ChatTurnStart start;
    start.turnID = uuid(required(object, "turnID"));
    if (const auto* question = present(object, "question")) start.question = uuid(*question);
    start.startedAt = date(required(object, "startedAt"));
    return start;
}

// The timing record's own decoder takes any ISO 8601 date; this file holds whole seconds only.
void requireWholeSecondDates(const Json& object) {
    // Called for its throw alone; the parsed date is dropped, and the timing's own decoder reads
    // it again afterwards.
    if (const auto* started = present(object, "startedAt")) date(*started);
    for (const char* key : {"modelCalls", "tools"}) {
        const auto* items = present(object, key);
        // Wrongly shaped values are passed over here, as this check concerns dates only; the
        // timing's decoder sees the same object next.
        if (!items || !items->is_array()) continue;
        for (const auto& item : *items) {
            if (!item.is_object()) continue;
            if (const auto* started = present(item, "startedAt")) date(*started);
        }
    }
}

// Picks the decoder by the "record" field. An unknown kind throws like a damaged record, so the
// reader skips such a line and goes on with the next.
ChatRecord decode(const Json& object) {
    if (!object.is_object()) throw Undecodable{};
    const auto kind = text(required(object, "record"));
    if (kind == "header") return ChatRecord{decodeHeader(object)};
    if (kind == "shown") return ChatRecord{decodeShown(object)};
    if (kind == "transcript") return ChatRecord{object.get<AgentMessage>()};
    if (kind == "retracted") return ChatRecord{ChatRecord::Retracted{uuid(required(object, "id"))}};
    if (kind == "timing") {
        requireWholeSecondDates(object);
        return ChatRecord{object.get<AgentTurnTiming>()};
    }
    if (kind == "turn") return ChatRecord{decodeTurnStart(object)};
    throw Undecodable{};
}

Ordered encodeScope(const ChatScope& scope) {
    Ordered json{{"kind", rawValue(scope.kind)}};
    if (scope.path) json["path"] = *scope.path;
    if (scope.title) json["title"] = *scope.title;
    return json;
}

void encode(Ordered& json, const ChatHeader& header) {
    json["version"] = header.version;
    json["id"] = header.id.uuidString();
    json["title"] = header.title;
    json["model"] = header.model;
    json["createdAt"] = dateText(header.createdAt);
    json["instructions"] = header.instructions;
    if (header.scope) json["scope"] = encodeScope(*header.scope);
}

// The lists are written even when empty, while absent optionals get no key at all. Keys appear in
// the file in the order of these assignments.
void encode(Ordered& json, const ChatShownMessage& message) {
    json["id"] = message.id.uuidString();
    json["role"] = rawValue(message.role);
    json["text"] = message.text;
    json["toolsUsed"] = message.toolsUsed;
    if (message.undoableTurn) json["undoableTurn"] = message.undoableTurn->uuidString();
    json["citations"] = message.citations;
    json["webCitations"] = message.webCitations;
    json["notePreviews"] = message.notePreviews;
    if (message.model) json["model"] = *message.model;
    json["writtenAt"] = dateText(message.writtenAt);
    if (message.turn) json["turn"] = message.turn->uuidString();
}

void encode(Ordered& json, const ChatTurnStart& start) {
    json["turnID"] = start.turnID.uuidString();
    if (start.question) json["question"] = start.question->uuidString();
    json["startedAt"] = dateText(start.startedAt);
}

// The record's fields beside "record"; their own keys never include it.
void mergeFields(Ordered& json, const Ordered& fields) {
    for (const auto& [key, value] : fields.items()) json[key] = value;
}

void encode(Ordered& json, const AgentMessage& message) { mergeFields(json, Ordered(message)); }

void encode(Ordered& json, const ChatRecord::Retracted& retracted) { json["id"] = retracted.id.uuidString(); }

// Passing through Json sorts the timing's keys by name, since that type keeps its objects in a
// sorted map; the message overload above converts directly.
void encode(Ordered& json, const AgentTurnTiming& timing) { mergeFields(json, Ordered(Json(timing))); }

}  // namespace

std::string_view rawValue(ChatScope::Kind kind) {
    switch (kind) {
        case ChatScope::Kind::vault:
            return "vault";
        case ChatScope::Kind::folder:
            return "folder";
        case ChatScope::Kind::note:
            return "note";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "vault";
}

std::string_view rawValue(ChatShownMessage::Role role) {
    switch (role) {
        case ChatShownMessage::Role::user:
            return "user";
        case ChatShownMessage::Role::assistant:
            return "assistant";
        case ChatShownMessage::Role::failure:
            return "failure";
    }
    return "user";
}

std::string_view ChatRecord::kind() const {
    // Indexed by the position of the alternative in the variant, so this list must follow the
    // variant's order. Moving an alternative without its name would label records with the wrong
    // kind.
    static constexpr std::string_view kinds[] = {"header", "shown", "transcript", "retracted", "timing", "turn"};
    return kinds[value.index()];
}

std::string chatRecordLine(const ChatRecord& record) {
    Ordered json{{"record", record.kind()}};
    std::visit([&](const auto& payload) { encode(json, payload); }, record.value);
    // An indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so
    // the newline added below is the only one. With `replace`, ill-formed UTF-8 is written as
    // U+FFFD; the default handler would throw.
    auto line = json.dump(-1, ' ', false, Ordered::error_handler_t::replace);
    line += '\n';
    return line;
}

Json parseChatLine(std::string_view line) {
    // The platform's parser reads with simdjson where it can, several times faster than
    // nlohmann's alone, which matters when a vault's chats are listed.
    return platform::parseJson(line);
}

// Undecodable does not derive from std::exception and so needs its own handler. Both lead to the
// same empty result, and the caller cannot tell why a line was refused.
std::optional<ChatRecord> decodeChatRecord(std::string_view line) {
    try {
        return decode(parseChatLine(line));
    } catch (const Undecodable&) {
    } catch (const std::exception&) {
        // Malformed JSON, text beyond the parser's bounds, or a nested record that refused it.
    }
    return std::nullopt;
}

void ChatFileReader::apply(ChatRecord record) {
    // Takes a turn off the unfinished list; a turn that is not on it is no error. After starts for
    // A and B and a timing for A, only B is left.
    const auto settle = [&](const platform::Uuid& turn) {
        std::erase_if(unfinishedTurns_, [&](const ChatTurnStart& start) { return start.turnID == turn; });
    };
    std::visit(
        [&](auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, ChatHeader>) {
                // A later header replaces the earlier one whole; nothing is merged.
                header_ = std::move(payload);
            } else if constexpr (std::is_same_v<Payload, ChatShownMessage>) {
                // The turn is read before the message is moved from on the next line; the timing
                // branch below keeps the same order.
                if (payload.turn) settle(*payload.turn);
                shown_.push_back(std::move(payload));
            } else if constexpr (std::is_same_v<Payload, AgentMessage>) {
                transcript_.push_back(std::move(payload));
            } else if constexpr (std::is_same_v<Payload, ChatRecord::Retracted>) {
                // Removes what has been shown up to this point. A message with the same id that
                // comes later in the file is kept.
                std::erase_if(shown_, [&](const ChatShownMessage& message) { return message.id == payload.id; });
                settle(payload.id);
            } else if constexpr (std::is_same_v<Payload, AgentTurnTiming>) {
                settle(payload.turnID);
                timings_.push_back(std::move(payload));
            } else {
                // A repeated start first drops the earlier one, so a turn is listed at most once,
                // at the place of its latest start.
                settle(payload.turnID);
                unfinishedTurns_.push_back(std::move(payload));
            }
        },
        record.value);
}

void ChatFileReader::applyLine(std::string_view line) {
    // A line that cannot be decoded leaves the state as it was and is not reported.
    if (auto record = decodeChatRecord(line)) apply(std::move(*record));
}

// Callable only on an rvalue because it moves the collected records out; the reader should not be
// used afterwards. The messages and turns are given up too if no header was read.
std::optional<ChatFile> ChatFileReader::finish(std::filesystem::path url, std::string relativePath) && {
    if (!header_) return std::nullopt;
    return ChatFile{std::move(*header_),    std::move(url),      std::move(relativePath),    std::move(shown_),
                    std::move(transcript_), std::move(timings_), std::move(unfinishedTurns_)};
}

}  // namespace tovu

std::size_t std::hash<tovu::ChatScope>::operator()(const tovu::ChatScope& scope) const noexcept {
    const auto part = [](const std::optional<std::string>& text) {
        return text ? std::hash<std::string>{}(*text) * 2 + 1 : std::size_t{0};
    };
    // Groups as ((kind * 1000003 ^ path) * 1000003) ^ title. An absent text gives 0 and a present
    // one an odd number, so a scope without a path and one with an empty path feed different parts
    // into the hash.
    return (static_cast<std::size_t>(scope.kind) * 1000003 ^ part(scope.path)) * 1000003 ^ part(scope.title);
}
