#pragma once

#include "TovuCore/AgentModel/AgentToolCall.h"
#include "TovuPlatform/base/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// Arguments of a tool call that are not the shape its tool expects, or too large to be read at all;
// carries the name as the call gave it. The sentence is what the model reads after "did not work: ".
// Arguments too large to read come from a text too large to write: the sentence says so and names
// both limits, so that the model splits the text rather than try the same call again.
class AgentToolError : public Error {
public:
    static AgentToolError unreadableArguments(const std::string& name) {
        return AgentToolError(name, "arguments for " + name + " were not the shape that tool expects", false);
    }
    // Beyond platform::JsonLimits' size; names it and VaultFileStore::maximumWriteBytes.
    static AgentToolError tooLargeArguments(const std::string& name);
    // Arguments past a bound of the tool's own; the sentence names the bound.
    static AgentToolError beyondBound(const std::string& name, const std::string& sentence) {
        return AgentToolError(name, sentence, false);
    }
    const std::string& name() const { return name_; }
    bool isTooLarge() const { return tooLarge_; }
    friend bool operator==(const AgentToolError& a, const AgentToolError& b) {
        return a.name_ == b.name_ && a.tooLarge_ == b.tooLarge_;
    }

private:
    AgentToolError(const std::string& name, const std::string& sentence, bool tooLarge)
        : Error(sentence), name_(name), tooLarge_(tooLarge) {}
    std::string name_;
    bool tooLarge_;
};

// One plain record per tool, holding the model's values as they came: defaults and bounds are the
// runners' business, never the decoder's. Field names are the JSON keys (snake case included),
// except WebPageArguments' startIndex and maxLength, read under "start_index" and "max_length".
namespace AgentToolArguments {

struct SearchArguments {
    std::string query;
    std::optional<std::int64_t> limit;
};
struct PathArguments {
    std::optional<std::string> path;
};
struct RequiredPathArguments {
    std::string path;
};
struct GlobArguments {
    std::string pattern;
    std::optional<std::string> path;
    std::optional<std::int64_t> limit;
};
struct TextSearchArguments {
    std::string query;
    std::optional<std::vector<std::string>> paths;
    std::optional<std::string> path;
    std::optional<std::string> glob;
    std::optional<bool> regex;
    std::optional<bool> case_sensitive;
    std::optional<std::int64_t> limit;
};
struct ReadArguments {
    std::string path;
    std::optional<std::int64_t> start_line;
    std::optional<std::int64_t> line_count;
};
struct AttachmentArguments {
    std::string path;
    std::optional<std::int64_t> start_page;
};
struct LegacyNoteArguments {
    std::string note;
};
struct LimitArguments {
    std::optional<std::int64_t> limit;
};
struct VersionListArguments {
    std::string path;
    std::optional<std::int64_t> limit;
};
struct VersionArguments {
    std::string path;
    std::string version;
    std::optional<std::string> compare_with;
};
struct VersionRestoreArguments {
    std::string path;
    std::string version;
    std::string expected_revision;
};
struct DiagramGuideArguments {
    std::optional<std::string> type;
};
struct CheckDiagramArguments {
    std::string source;
};
struct FindPlaceArguments {
    std::optional<std::string> query;
    std::optional<bool> near_me;
};
struct RichLinkArguments {
    std::string url;
};
struct WebPageArguments {
    std::string url;
    std::optional<std::int64_t> startIndex;
    std::optional<std::int64_t> maxLength;
};
struct CreateArguments {
    std::string title;
    std::string body;
    std::optional<std::string> folder;
};
struct AppendArguments {
    std::string note;
    std::string text;
};
struct EditArguments {
    std::string path;
    std::string old_text;
    std::string new_text;
    std::string expected_revision;
};
struct WriteArguments {
    std::string path;
    std::string content;
    std::optional<std::string> expected_revision;
};
struct FileMoveArguments {
    std::string source;
    std::string destination;
    std::string expected_revision;
};
struct DeleteArguments {
    std::string path;
    std::string expected_revision;
};
struct ApplyChangeArguments {
    std::string type;
    std::optional<std::string> path;
    std::optional<std::string> source;
    std::optional<std::string> destination;
    std::optional<std::string> old_text;
    std::optional<std::string> new_text;
    std::optional<std::string> content;
    std::optional<std::string> expected_revision;
};
struct ApplyArguments {
    std::vector<ApplyChangeArguments> changes;
};
struct CalendarListArguments {
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> query;
    std::optional<std::int64_t> limit;
};
struct CalendarReadArguments {
    std::string id;
};

// The record of `call.arguments`, or AgentToolError::unreadableArguments(call.name)
// (tooLargeArguments when the text is over the size limit).
//
// Contract:
// - The text goes through platform::parseJson with its size and depth limits and must be one
//   JSON object; empty text, null, arrays and text over the limits fail.
// - Keys match exactly, letter case counting; unknown keys are skipped. A required key must be
//   present, not null and of its type; an optional key that is missing or null is absent, and
//   present with another type fails.
// - Text is a JSON string, a flag a JSON boolean, an integer a JSON integer that fits in a signed
//   64-bit value: 3.0, 1e20, 2^63 and "3" all fail (no silent conversion). Lists fail as a whole
//   when one element does.
template <typename Record>
Record decode(const AgentToolCall& call);

}  // namespace AgentToolArguments

}  // namespace tovu
