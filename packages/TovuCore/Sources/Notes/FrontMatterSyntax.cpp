#include "TovuCore/Notes/FrontMatterSyntax.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>

namespace tovu::front_matter_syntax {

using namespace note_text;
using Kind = NoteFrontMatter::ValueKind;

namespace {

// Every pattern above needs a digit, a sign or a full stop first; most values are words.
bool mayBeNumeric(std::string_view value) {
    if (value.empty()) return false;
    const auto first = static_cast<unsigned char>(value.front());
    return first >= 0x80 || (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
}

// The offset of the quote that closes the quotation opened at `open`, scanning as YAML's flow
// scalars do: a backslash escapes the next character inside double quotes, and two single quotes
// in a row stay inside single quotes.
std::optional<std::size_t> closingQuote(std::string_view text, std::size_t open) {
    const char quote = text[open];
    for (std::size_t at = characterEnd(text, open); at < text.size();) {
        if (quote == '"' && isCharacterAt(text, at, '\\')) {
            at = characterEnd(text, characterEnd(text, at));
        } else if (isCharacterAt(text, at, quote)) {
            if (quote == '\'' && isCharacterAt(text, at + 1, '\'')) {
                at += 2;
                continue;
            }
            return at;
        } else {
            at = characterEnd(text, at);
        }
    }
    return std::nullopt;
}

std::string quoted(std::string_view text) {
    return "\"" + replacingAll(replacingAll(text, "\\", "\\\\"), "\"", "\\\"") + "\"";
}

std::size_t leadingWhiteSpaceCharacters(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size(); at = characterEnd(line, at), ++count) {
        if (!platform::isMember(firstScalar(line.substr(at)), CharacterClass::whiteSpaceProperty)) break;
    }
    return count;
}

std::string_view droppingCharacters(std::string_view line, std::size_t count) {
    std::size_t at = 0;
    for (; count > 0 && at < line.size(); --count) at = characterEnd(line, at);
    return line.substr(at);
}

}  // namespace

bool isNumber(std::string_view value) { return mayBeNumeric(value) && matches(numberPattern, value); }
bool isDate(std::string_view value) { return mayBeNumeric(value) && matches(datePattern, value); }
bool isDateTime(std::string_view value) { return mayBeNumeric(value) && matches(dateTimePattern, value); }

// Plain words that YAML readers other than ours would take for numbers: hexadecimal, octal and
// binary integers, digits with underscores, infinities and NaN. Writing them quoted keeps them
// text everywhere.
bool readsAsNumberElsewhere(std::string_view text) {
    return mayBeNumeric(text) &&
           matches(R"(^[-+]?(?:0x[0-9a-f_]+|0o[0-7_]+|0b[01_]+|[0-9][0-9_]*(?:\.[0-9_]*)?(?:e[-+]?[0-9]+)?|\.[0-9_]+(?:e[-+]?[0-9]+)?|\.inf|\.nan)$)",
                   text, true);
}

bool isReservedScalar(std::string_view text) {
    if (text.size() > 16) return false;
    const std::string lower = platform::lowercased(text);
    const auto& reserved = NoteFrontMatter::reservedScalars;
    return std::find(reserved.begin(), reserved.end(), lower) != reserved.end();
}

std::string decodeScalar(std::string_view text) {
    if (text.size() >= 2 && beginsWithCharacter(text, '"') && endsWith(text, "\"")) {
        const std::string_view inner = text.substr(1, text.size() - 2);
        return replacingAll(replacingAll(inner, "\\\"", "\""), "\\\\", "\\");
    }
    if (text.size() >= 2 && beginsWithCharacter(text, '\'') && endsWith(text, "'")) {
        return replacingAll(text.substr(1, text.size() - 2), "''", "'");
    }
    return std::string(text);
}

std::optional<std::vector<std::string>> flowListValues(std::string_view value) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(value);
    if (!beginsWith(trimmed, "[") || beginsWith(trimmed, "[[") || !endsWith(trimmed, "]") || trimmed.size() < 2) {
        return std::nullopt;
    }
    const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
    std::vector<std::string> items;
    if (trimWhitespace(inner).empty()) return items;

    std::string buffer;
    const auto endItem = [&] {
        items.push_back(decodeScalar(trimWhitespace(buffer)));
        buffer.clear();
    };
    for (std::size_t at = 0; at < inner.size();) {
        if (isCharacterAt(inner, at, '"') || isCharacterAt(inner, at, '\'')) {
            const auto close = closingQuote(inner, at);
            if (!close) return std::nullopt;
            buffer.append(inner.substr(at, *close + 1 - at));
            at = *close + 1;
        } else if (isCharacterAt(inner, at, ',')) {
            endItem();
            ++at;
        } else {
            const std::size_t end = characterEnd(inner, at);
            buffer.append(inner.substr(at, end - at));
            at = end;
        }
    }
    endItem();
    return items;
}

Kind inferredKind(std::string_view value) {
    const bool quotedText = value.size() >= 2 && ((beginsWithCharacter(value, '"') && endsWith(value, "\"")) ||
                                                  (beginsWithCharacter(value, '\'') && endsWith(value, "'")));
    if (quotedText) return Kind::text;
    if (value.size() <= 5) {
        const std::string lower = platform::lowercased(value);
        if (lower == "true" || lower == "false") return Kind::checkbox;
    }
    if (isNumber(value)) return Kind::number;
    if (isDate(value)) return Kind::date;
    if (isDateTime(value)) return Kind::dateTime;
    return Kind::text;
}

std::string blockText(const std::vector<std::string_view>& lines, bool folded) {
    std::optional<std::size_t> indentation;
    for (std::string_view line : lines) {
        if (line.empty()) continue;
        const std::size_t count = leadingWhiteSpaceCharacters(line);
        indentation = std::min(indentation.value_or(count), count);
    }
    std::vector<std::string_view> unindented;
    unindented.reserve(lines.size());
    for (std::string_view line : lines) unindented.push_back(droppingCharacters(line, indentation.value_or(0)));
    return std::string(trimWhitespaceAndNewlines(joined(unindented, folded ? " " : "\n")));
}

bool isBlockScalarIndicator(std::string_view value) {
    // "^[|>][+-]?[0-9]?$", spelled out: it is tested on every property.
    if (value.empty() || (value[0] != '|' && value[0] != '>')) return false;
    std::size_t at = 1;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    if (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
    return at == value.size();
}

std::optional<Header> header(std::string_view line) {
    if (line.empty() || platform::isMember(firstScalar(line), CharacterClass::whiteSpaceProperty)) return std::nullopt;
    for (char excluded : std::string_view("#-[{&*!|>%@`,?")) {
        if (beginsWithCharacter(line, excluded)) return std::nullopt;
    }

    Header result;
    std::size_t colon = 0;
    if (beginsWithCharacter(line, '"') || beginsWithCharacter(line, '\'')) {
        const auto close = closingQuote(line, 0);
        if (!close || !isCharacterAt(line, *close + 1, ':')) return std::nullopt;
        result.key = decodeScalar(line.substr(0, *close + 1));
        colon = *close + 1;
    } else {
        for (colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
            if (!isCharacterAt(line, colon, ':')) continue;
            if (colon + 1 == line.size() || isCharacterAt(line, colon + 1, ' ') || isCharacterAt(line, colon + 1, '\t')) {
                break;
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        result.key = trimWhitespace(line.substr(0, colon));
    }
    if (result.key.empty()) return std::nullopt;
    result.rest = line.substr(colon + 1);
    result.value = trimWhitespace(result.rest);
    return result;
}

std::string_view lineContent(std::string_view line) { return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line; }

std::vector<std::string_view> rawLines(std::string_view rawContent) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = rawContent.find('\n'); at != std::string_view::npos; at = rawContent.find('\n', start)) {
        lines.push_back(rawContent.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(rawContent.substr(start));
    return lines;
}

std::string singleLine(std::string_view text) {
    return spacingOutScalars(text, [](char32_t scalar) { return platform::isMember(scalar, CharacterClass::newlines); });
}

std::string yamlKey(std::string_view key) {
    const std::string text = singleLine(key);
    const bool plain = matches(R"(^[\p{L}\p{N}_][\p{L}\p{N}_ .\-/]*$)", text) && !text.ends_with(' ') &&
                       !isNumber(text) && !readsAsNumberElsewhere(text) && !isReservedScalar(text);
    return plain ? text : quoted(text);
}

// Also quoted, beyond the format's own rules: what other YAML readers would take for a number,
// and a leading "@", which YAML reserves and which would make them refuse the whole block.
std::string yamlScalar(std::string_view value) {
    const std::string text = singleLine(value);
    if (text.empty()) return "\"\"";
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) {
                                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                              std::string_view("_./@+-").find(c) != std::string_view::npos;
                                   }) &&
                       !isReservedScalar(text) && !isNumber(text) && !readsAsNumberElsewhere(text) && !isDate(text) &&
                       !text.starts_with('-') && !text.starts_with('@');
    return plain ? text : quoted(text);
}

std::vector<std::string> listItems(std::string_view value) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(value);
    std::vector<std::string> items;
    if (auto flow = flowListValues(trimmed)) {
        for (auto& item : *flow) {
            if (!item.empty()) items.push_back(std::move(item));
        }
        return items;
    }
    for (std::size_t start = 0; start <= trimmed.size();) {
        std::size_t comma = start;
        while (comma < trimmed.size() && !isCharacterAt(trimmed, comma, ',')) comma = characterEnd(trimmed, comma);
        const std::string_view piece = trimWhitespace(trimmed.substr(start, comma - start));
        if (!piece.empty()) items.emplace_back(piece);
        start = comma + 1;
    }
    return items;
}

std::string rendered(std::string_view value, Kind kind) {
    const std::string trimmed = singleLine(trimWhitespaceAndNewlines(value));
    switch (kind) {
    case Kind::number:
    case Kind::date:
    case Kind::dateTime: return trimmed;
    case Kind::list:
    case Kind::tags:
    case Kind::aliases: {
        std::vector<std::string> written;
        for (const auto& item : listItems(trimmed)) written.push_back(yamlScalar(item));
        return "[" + joined(written, ", ") + "]";
    }
    case Kind::checkbox:
        if (trimmed.empty()) return "";
        return platform::lowercased(trimmed) == "true" ? "true" : "false";
    case Kind::text: return trimmed.empty() ? "" : yamlScalar(trimmed);
    }
    return trimmed;
}

std::string line(std::string_view key, std::string_view writtenValue) {
    std::string result = yamlKey(key) + ":";
    if (!writtenValue.empty()) result.append(" ").append(writtenValue);
    return result;
}

std::vector<std::string> renderedBlockList(std::string_view key, const std::vector<std::string>& items) {
    if (items.empty()) return {yamlKey(key) + ": []"};
    std::vector<std::string> lines{yamlKey(key) + ":"};
    for (const auto& item : items) lines.push_back("  - " + yamlScalar(item));
    return lines;
}

}  // namespace tovu::front_matter_syntax
