#pragma once

// The YAML subset of front matter, shared by its reader and its writers: how keys, scalars and
// flow lists are written and read, and how a value's kind is inferred.

#include "TovuCore/Notes/NoteFrontMatter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::front_matter_syntax {

inline constexpr std::string_view numberPattern = R"(^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$)";
inline constexpr std::string_view datePattern = R"(^\d{4}-\d{2}-\d{2}$)";
inline constexpr std::string_view dateTimePattern =
    R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?$)";

bool isNumber(std::string_view value);
bool isDate(std::string_view value);
bool isDateTime(std::string_view value);
bool isReservedScalar(std::string_view text);

// Quotes removed and the two escapes resolved; other text unchanged.
std::string decodeScalar(std::string_view text);

// The items of "[a, 'b, c', "d"]"; nothing when the value is no flow list or a quote is left open.
std::optional<std::vector<std::string>> flowListValues(std::string_view value);

NoteFrontMatter::ValueKind inferredKind(std::string_view value);

// The lines of a block scalar without their common indentation, joined.
std::string blockText(const std::vector<std::string_view>& lines, bool folded);

bool isBlockScalarIndicator(std::string_view value);

// A property's header line: its key and what follows the colon.
struct Header {
    std::string key;
    std::string_view value;
    std::string_view rest;
};
std::optional<Header> header(std::string_view line);

// One line of front matter as the model sees it: the text up to a line feed, without the CR of
// a CR LF line end. The CR stays in the raw text, so untouched lines are written back unchanged.
std::string_view lineContent(std::string_view line);
// The raw text cut at every line feed, empty pieces kept; each piece keeps its CR.
std::vector<std::string_view> rawLines(std::string_view rawContent);

// Writing.
std::string yamlKey(std::string_view key);
std::string yamlScalar(std::string_view text);
std::string rendered(std::string_view value, NoteFrontMatter::ValueKind kind);
std::vector<std::string> listItems(std::string_view value);
std::string line(std::string_view key, std::string_view writtenValue);
std::vector<std::string> renderedBlockList(std::string_view key, const std::vector<std::string>& items);

// Line breaks in a key or value would start new lines and so new properties: each becomes a space.
std::string singleLine(std::string_view text);

}  // namespace tovu::front_matter_syntax
