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

// Quotes removed (matched by code point) and, inside double quotes, YAML's escapes resolved;
// other text unchanged.
std::string decodeScalar(std::string_view text);

// The items of "[a, 'b, c', "d"]"; nothing when the value is no flow list or a quote is left open.
std::optional<std::vector<std::string>> flowListValues(std::string_view value);

NoteFrontMatter::ValueKind inferredKind(std::string_view value);

// The lines of a block scalar without their common indentation, joined.
std::string blockText(const std::vector<std::string_view>& lines, bool folded);

bool isBlockScalarIndicator(std::string_view value);

// How many leading characters have the White_Space property; whether the first one has.
std::size_t leadingWhiteSpaceCharacters(std::string_view line);
bool isIndented(std::string_view line);

// The index of the line that closes the flow collection `value` opens on line `first` (brackets
// and braces counted outside quotes and comments, across lines, however those lines are
// indented); nothing when it is never closed.
std::optional<std::size_t> flowCollectionEnd(const std::vector<std::string_view>& lines, std::size_t first,
                                             std::string_view value);

// The lines of a value written over several lines, joined as YAML folds them: a line break between
// two lines becomes a space, each empty line between them a line feed; every line is trimmed.
std::string foldedLines(const std::vector<std::string_view>& lines);

// A property's header line: its key and what follows the colon.
struct Header {
    std::string key;
    std::string_view value;
    std::string_view rest;
};
std::optional<Header> header(std::string_view line);

// The raw text cut after every line end, where the note's block of front matter ends its lines
// too (NoteDocument::lineEnd: LF, CR LF, CR, U+0085, U+2029), so that a block found in a note is
// read line by line however its lines end. Each piece keeps its line end, so untouched lines are
// written back unchanged; the last piece has none, and is empty when the text ends in one.
std::vector<std::string_view> rawLines(std::string_view rawContent);
// One piece of `rawLines` as the model sees it: without its line end.
std::string_view lineContent(std::string_view line);
// The line end a piece of `rawLines` carries; empty for the last piece.
std::string_view lineEnding(std::string_view line);

// One header line and the lines that belong to it, with the property they make: nothing for a
// header whose lines this reader does not understand (a nested mapping, say), which edits still
// treat as one unit.
struct HeaderExtent {
    std::string key;
    std::size_t firstLine = 0;
    std::size_t endLine = 0;
    std::optional<NoteFrontMatter::ParsedProperty> parsed;
};
std::vector<HeaderExtent> headerExtents(std::string_view rawContent);

// Writing. Line breaks and control characters in keys and quoted values are written as YAML's
// escapes, which the reader resolves.
std::string yamlKey(std::string_view key);
std::string yamlScalar(std::string_view text);
std::string rendered(std::string_view value, NoteFrontMatter::ValueKind kind);
std::vector<std::string> listItems(std::string_view value);
std::string line(std::string_view key, std::string_view writtenValue);
std::vector<std::string> renderedBlockList(std::string_view key, const std::vector<std::string>& items);

}  // namespace tovu::front_matter_syntax
