/*
 * Turns the JSON argument text of a tool call into a typed record, or into an error that carries
 * the tool's name. decode parses the text, wraps the resulting object in a Reader and hands it to
 * the read specialization for the wanted record, which asks for its keys one after another. Any
 * missing or mistyped value throws Unreadable, which decode catches, so that type does not leave
 * this code. Only types and presence are checked: ranges and combinations of values pass through
 * as they came.
 */
#include "TovuCore/AgentTools/AgentToolArguments.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tovu {

// Names both limits, since the size of a whole call and the size of a written file are bounded
// separately. The figures come from the constants themselves, so the message follows when they
// change.
AgentToolError AgentToolError::tooLargeArguments(const std::string& name) {
    return AgentToolError(name,
                          "arguments for " + name + " are too large: one call carries at most " +
                              std::to_string(platform::JsonLimits{}.maxBytes) +
                              " bytes, and a file is written with at most " +
                              std::to_string(VaultFileStore::maximumWriteBytes) + " bytes",
                          true);
}

}  // namespace tovu

namespace tovu::AgentToolArguments {
namespace {

// Thrown inside one decoding and turned into the tool's error at its edge.
struct Unreadable {};

// Typed access to one JSON object. Each getter looks up only the key it is asked for, so an extra
// key in the call goes unnoticed.
class Reader {
public:
    // Keeps a reference, not a copy: the JSON object must outlive the Reader.
    explicit Reader(const nlohmann::json& object) : object_(object) {}

    // Throws when the key is absent, null or not a string; an empty string is accepted.
    std::string text(const char* key) const { return asText(required(key)); }
    // Absent and null both give an empty optional, but a value of the wrong type still throws
    // instead of being treated as left out. The other optional getters follow the same rule.
    std::optional<std::string> optionalText(const char* key) const {
        const auto* value = optional(key);
        return value ? std::optional(asText(*value)) : std::nullopt;
    }
    std::optional<std::int64_t> optionalInteger(const char* key) const {
        const auto* value = optional(key);
        return value ? std::optional(asInteger(*value)) : std::nullopt;
    }
    std::optional<bool> optionalFlag(const char* key) const {
        const auto* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->is_boolean()) throw Unreadable{};
        return value->get<bool>();
    }
    // One element that is not text rejects the whole list. An empty array gives an empty list,
    // which stays distinct from the empty optional of a missing key.
    std::optional<std::vector<std::string>> optionalTextList(const char* key) const {
        const auto* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->is_array()) throw Unreadable{};
        std::vector<std::string> list;
        for (const auto& element : *value) list.push_back(asText(element));
        return list;
    }
    // Public because the change list below needs the raw array, not a converted value.
    const nlohmann::json& required(const char* key) const {
        const auto* value = optional(key);
        if (!value) throw Unreadable{};
        return *value;
    }

private:
    // The one lookup behind all getters, and the place where null is made equal to absent. The
    // pointer refers into the wrapped object and is null when there is no value.
    const nlohmann::json* optional(const char* key) const {
        const auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) return nullptr;
        return &*found;
    }
    static std::string asText(const nlohmann::json& value) {
        if (!value.is_string()) throw Unreadable{};
        return value.get<std::string>();
    }
    static std::int64_t asInteger(const nlohmann::json& value) {
        // nlohmann would turn 3.5 or true into an integer: only an integer token that fits counts.
        if (!value.is_number_integer()) throw Unreadable{};
        // An unsigned token can exceed the signed range: 9223372036854775808 is one above the
        // maximum and would turn negative in the conversion below.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw Unreadable{};
        }
        return value.get<std::int64_t>();
    }

    const nlohmann::json& object_;
};

// Has no general body, so every record needs its own specialization, picked by its return type.
// The braced lists fill a record by position: their order must match the record's declaration, and
// two swapped text values would still compile.
template <typename Record>
Record read(const Reader& reader);

template <>
SearchArguments read(const Reader& r) {
    return {r.text("query"), r.optionalInteger("limit")};
}
template <>
PathArguments read(const Reader& r) {
    return {r.optionalText("path")};
}
template <>
RequiredPathArguments read(const Reader& r) {
    return {r.text("path")};
}
template <>
GlobArguments read(const Reader& r) {
    return {r.text("pattern"), r.optionalText("path"), r.optionalInteger("limit")};
}
// `paths` and `path` may both be present; nothing here chooses between them.
template <>
TextSearchArguments read(const Reader& r) {
    return {r.text("query"),           r.optionalTextList("paths"), r.optionalText("path"),
            r.optionalText("glob"),    r.optionalFlag("regex"),     r.optionalFlag("case_sensitive"),
            r.optionalInteger("limit")};
}
template <>
ReadArguments read(const Reader& r) {
    return {r.text("path"), r.optionalInteger("start_line"), r.optionalInteger("line_count")};
}
template <>
AttachmentArguments read(const Reader& r) {
    return {r.text("path"), r.optionalInteger("start_page")};
}
template <>
LegacyNoteArguments read(const Reader& r) {
    return {r.text("note")};
}
template <>
LimitArguments read(const Reader& r) {
    return {r.optionalInteger("limit")};
}
template <>
VersionListArguments read(const Reader& r) {
    return {r.text("path"), r.optionalInteger("limit")};
}
template <>
VersionArguments read(const Reader& r) {
    return {r.text("path"), r.text("version"), r.optionalText("compare_with")};
}
template <>
VersionRestoreArguments read(const Reader& r) {
    return {r.text("path"), r.text("version"), r.text("expected_revision")};
}
template <>
DiagramGuideArguments read(const Reader& r) {
    return {r.optionalText("type")};
}
template <>
CheckDiagramArguments read(const Reader& r) {
    return {r.text("source")};
}
// With both keys optional, an empty object decodes to a record with neither value set.
template <>
FindPlaceArguments read(const Reader& r) {
    return {r.optionalText("query"), r.optionalFlag("near_me")};
}
template <>
RichLinkArguments read(const Reader& r) {
    return {r.text("url")};
}
template <>
WebPageArguments read(const Reader& r) {
    return {r.text("url"), r.optionalInteger("start_index"), r.optionalInteger("max_length")};
}
template <>
CreateArguments read(const Reader& r) {
    return {r.text("title"), r.text("body"), r.optionalText("folder")};
}
template <>
AppendArguments read(const Reader& r) {
    return {r.text("note"), r.text("text")};
}
template <>
EditArguments read(const Reader& r) {
    return {r.text("path"), r.text("old_text"), r.text("new_text"), r.text("expected_revision")};
}
// Unlike an edit, move or delete, a write may leave out `expected_revision`.
template <>
WriteArguments read(const Reader& r) {
    return {r.text("path"), r.text("content"), r.optionalText("expected_revision")};
}
template <>
FileMoveArguments read(const Reader& r) {
    return {r.text("source"), r.text("destination"), r.text("expected_revision")};
}
template <>
DeleteArguments read(const Reader& r) {
    return {r.text("path"), r.text("expected_revision")};
}
// Only `type` is required, as one record serves every kind of change; whether the other fields
// suit that type is not checked here. This specialization must stay above the one for the whole
// list, which uses it.
template <>
ApplyChangeArguments read(const Reader& r) {
    return {r.text("type"),
            r.optionalText("path"),
            r.optionalText("source"),
            r.optionalText("destination"),
            r.optionalText("old_text"),
            r.optionalText("new_text"),
            r.optionalText("content"),
            r.optionalText("expected_revision")};
}
// All or nothing: one malformed change throws and drops those already read. A missing or null
// `changes` is refused, while an empty array gives an empty list.
template <>
ApplyArguments read(const Reader& r) {
    const auto& list = r.required("changes");
    if (!list.is_array()) throw Unreadable{};
    ApplyArguments arguments;
    for (const auto& element : list) {
        if (!element.is_object()) throw Unreadable{};
        arguments.changes.push_back(read<ApplyChangeArguments>(Reader(element)));
    }
    return arguments;
}
template <>
CalendarListArguments read(const Reader& r) {
    return {r.optionalText("start"), r.optionalText("end"), r.optionalText("query"), r.optionalInteger("limit")};
}
template <>
CalendarReadArguments read(const Reader& r) {
    return {r.text("id")};
}

}  // namespace

// The empty handlers fall through to the final throw, so a wrong type, a library exception and any
// parse error other than tooLarge end in the same unreadable-arguments error.
template <typename Record>
Record decode(const AgentToolCall& call) {
    try {
        // Held in a local so that the Reader's reference stays valid during the read. The record
        // gets its own copies of the strings and may outlive it.
        const auto object = platform::parseJson(call.arguments);
        if (!object.is_object()) throw Unreadable{};
        return read<Record>(Reader(object));
    } catch (const Unreadable&) {
    } catch (const platform::JsonError& error) {
        // Kept apart so the caller learns the limits instead of hearing that the arguments cannot
        // be read.
        if (error.code() == platform::JsonErrorCode::tooLarge) throw AgentToolError::tooLargeArguments(call.name);
    } catch (const nlohmann::json::exception&) {
    }
    throw AgentToolError::unreadableArguments(call.name);
}

// The body of decode is visible only in this file, so other code links against these
// instantiations. A new record needs a line here as well as a specialization above;
// ApplyChangeArguments has none because it is read only as an element of ApplyArguments.
template SearchArguments decode(const AgentToolCall&);
template PathArguments decode(const AgentToolCall&);
template RequiredPathArguments decode(const AgentToolCall&);
template GlobArguments decode(const AgentToolCall&);
template TextSearchArguments decode(const AgentToolCall&);
template ReadArguments decode(const AgentToolCall&);
template AttachmentArguments decode(const AgentToolCall&);
template LegacyNoteArguments decode(const AgentToolCall&);
template LimitArguments decode(const AgentToolCall&);
template VersionListArguments decode(const AgentToolCall&);
template VersionArguments decode(const AgentToolCall&);
template VersionRestoreArguments decode(const AgentToolCall&);
template DiagramGuideArguments decode(const AgentToolCall&);
template CheckDiagramArguments decode(const AgentToolCall&);
template FindPlaceArguments decode(const AgentToolCall&);
template RichLinkArguments decode(const AgentToolCall&);
template WebPageArguments decode(const AgentToolCall&);
template CreateArguments decode(const AgentToolCall&);
template AppendArguments decode(const AgentToolCall&);
template EditArguments decode(const AgentToolCall&);
template WriteArguments decode(const AgentToolCall&);
template FileMoveArguments decode(const AgentToolCall&);
template DeleteArguments decode(const AgentToolCall&);
template ApplyArguments decode(const AgentToolCall&);
template CalendarListArguments decode(const AgentToolCall&);
template CalendarReadArguments decode(const AgentToolCall&);

}  // namespace tovu::AgentToolArguments
