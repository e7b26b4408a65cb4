#include "TovuCore/Notes/FrontMatterSyntax.h"

#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>

#include <unicode/utf8.h>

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
// in a row stay inside single quotes. Quotes count by code point, as YAML readers see them: a
// combining mark after a quote does not hide it. Both quotes and the backslash are ASCII, so no
// byte of a longer UTF-8 sequence is ever taken for one.
std::optional<std::size_t> closingQuote(std::string_view text, std::size_t open) {
    const char quote = text[open];
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (quote == '"' && text[at] == '\\') {
            ++at;
        } else if (text[at] == quote) {
            if (quote == '\'' && at + 1 < text.size() && text[at + 1] == '\'') {
                ++at;
                continue;
            }
            return at;
        }
    }
    return std::nullopt;
}

// YAML allows none of these raw in a document; a reader that meets one refuses the whole block.
// Line breaks are among them: raw, they would end the property's line.
bool needsEscape(char32_t scalar) {
    return (scalar < 0x20 && scalar != '\t') || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x2028 ||
           scalar == 0x2029 || scalar == 0xFEFF || scalar == 0xFFFE || scalar == 0xFFFF;
}

bool holdsEscapedScalar(std::string_view text) {
    bool found = false;
    forEachScalar(text, [&](int32_t scalar, std::string_view) {
        found = found || (scalar >= 0 && needsEscape(static_cast<char32_t>(scalar)));
    });
    return found;
}

void appendHex(std::string& out, char prefix, char32_t scalar, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(scalar >> shift) & 0xF];
}

void appendUTF8(std::string& out, char32_t scalar) {
    char bytes[4];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, 4, static_cast<UChar32>(scalar), failed);
    if (!failed) out.append(bytes, static_cast<std::size_t>(length));
}

std::optional<char32_t> hexScalar(std::string_view digits) {
    char32_t value = 0;
    for (char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

// What a one-character YAML escape stands for, or nothing for one that is not.
std::optional<std::string_view> singleEscape(char escape) {
    using namespace std::string_view_literals;
    switch (escape) {
        case '0':
            return "\0"sv;
        case 'a':
            return "\a"sv;
        case 'b':
            return "\b"sv;
        case 't':
        case '\t':
            return "\t"sv;
        case 'n':
            return "\n"sv;
        case 'v':
            return "\v"sv;
        case 'f':
            return "\f"sv;
        case 'r':
            return "\r"sv;
        case 'e':
            return "\x1B"sv;
        case ' ':
            return " "sv;
        case '"':
            return "\""sv;
        case '/':
            return "/"sv;
        case '\\':
            return "\\"sv;
        case 'N':
            return "\u0085"sv;
        case '_':
            return "\u00A0"sv;
        case 'L':
            return "\u2028"sv;
        case 'P':
            return "\u2029"sv;
        default:
            return std::nullopt;
    }
}

// The inside of a double-quoted scalar with YAML's escapes resolved, left to right. An escape YAML
// does not know stays as written, so a hand-written path such as C:\\path reads as it did.
std::string decodedEscapes(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t at = 0; at < inner.size(); ++at) {
        if (inner[at] != '\\' || at + 1 == inner.size()) {
            out += inner[at];
            continue;
        }
        const char escape = inner[at + 1];
        if (const auto replacement = singleEscape(escape)) {
            out += *replacement;
            ++at;
            continue;
        }
        const std::size_t digits = escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
        const auto scalar =
            digits && at + 2 + digits <= inner.size() ? hexScalar(inner.substr(at + 2, digits)) : std::nullopt;
        if (scalar) {
            appendUTF8(out, *scalar);
            at += 1 + digits;
        } else {
            out += '\\';
        }
    }
    return out;
}

// YAML's short escape for a character that has one.
std::optional<std::string_view> shortEscape(int32_t scalar) {
    switch (scalar) {
        case '\\':
            return "\\\\";
        case '"':
            return "\\\"";
        case 0x00:
            return "\\0";
        case 0x07:
            return "\\a";
        case 0x08:
            return "\\b";
        case 0x0A:
            return "\\n";
        case 0x0B:
            return "\\v";
        case 0x0C:
            return "\\f";
        case 0x0D:
            return "\\r";
        case 0x1B:
            return "\\e";
        case 0x85:
            return "\\N";
        case 0x2028:
            return "\\L";
        case 0x2029:
            return "\\P";
        default:
            return std::nullopt;
    }
}

// Double quotes, with a backslash before every backslash and double quote, and YAML's escapes for
// what may not stand raw (a tab may).
std::string quoted(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    forEachScalar(text, [&](int32_t scalar, std::string_view bytes) {
        if (const auto escape = shortEscape(scalar)) {
            out += *escape;
        } else if (scalar >= 0 && needsEscape(static_cast<char32_t>(scalar))) {
            appendHex(out, scalar <= 0xFF ? 'x' : 'u', static_cast<char32_t>(scalar), scalar <= 0xFF ? 2 : 4);
        } else {
            out += bytes;
        }
    });
    return out + "\"";
}

std::string_view droppingCharacters(std::string_view line, std::size_t count) {
    std::size_t at = 0;
    for (; count > 0 && at < line.size(); --count) at = characterEnd(line, at);
    return line.substr(at);
}

}  // namespace

std::size_t leadingWhiteSpaceCharacters(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size(); at = characterEnd(line, at), ++count) {
        if (!platform::isMember(firstScalar(line.substr(at)), CharacterClass::whiteSpaceProperty)) break;
    }
    return count;
}

bool isIndented(std::string_view line) {
    return !line.empty() && platform::isMember(firstScalar(line), CharacterClass::whiteSpaceProperty);
}

std::optional<std::size_t> flowCollectionEnd(const std::vector<std::string_view>& lines, std::size_t first,
                                             std::string_view value) {
    int depth = 0;
    char quote = 0;
    // A quote opens a quoted scalar only where a scalar starts; inside a plain one (it's) it is text.
    char previous = '[';
    for (std::size_t index = first; index < lines.size(); ++index) {
        const std::string_view text = index == first ? value : lines[index];
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (quote) {
                // A backslash escape in double quotes, a doubled quote in single ones: skip the next.
                if ((quote == '"' && c == '\\') ||
                    (c == quote && quote == '\'' && at + 1 < text.size() && text[at + 1] == '\'')) {
                    ++at;
                } else if (c == quote) {
                    quote = 0;
                    previous = c;
                }
                continue;
            }
            if (c == ' ' || c == '\t') continue;
            if (c == '#' && (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t')) break;
            if ((c == '"' || c == '\'') && std::string_view("[{,:").find(previous) != std::string_view::npos) {
                quote = c;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && --depth <= 0) {
                return index;
            }
            previous = c;
        }
    }
    return std::nullopt;
}

std::string foldedLines(const std::vector<std::string_view>& lines) {
    std::string text;
    std::size_t emptyLines = 0;
    bool started = false;
    for (std::string_view line : lines) {
        const std::string_view trimmed = trimWhitespace(line);
        if (trimmed.empty()) {
            if (started) ++emptyLines;
            continue;
        }
        if (!started) {
            text = trimmed;
            started = true;
        } else if (emptyLines > 0) {
            text.append(emptyLines, '\n').append(trimmed);
        } else if (text.front() == '"' && (text.size() - text.find_last_not_of('\\') - 1) % 2 == 1) {
            // A double-quoted line that ends in an escaping backslash goes on without a space.
            text.pop_back();
            text.append(trimmed);
        } else {
            text.append(" ").append(trimmed);
        }
        emptyLines = 0;
    }
    return text;
}

bool isNumber(std::string_view value) { return mayBeNumeric(value) && matches(numberPattern, value); }
bool isDate(std::string_view value) { return mayBeNumeric(value) && matches(datePattern, value); }
bool isDateTime(std::string_view value) { return mayBeNumeric(value) && matches(dateTimePattern, value); }

// Plain words that YAML readers other than ours would take for numbers: hexadecimal, octal and
// binary integers, digits with underscores, infinities and NaN. Writing them quoted keeps them
// text everywhere.
bool readsAsNumberElsewhere(std::string_view text) {
    return mayBeNumeric(text) &&
           matches(
               R"(^[-+]?(?:0x[0-9a-f_]+|0o[0-7_]+|0b[01_]+|[0-9][0-9_]*(?:\.[0-9_]*)?(?:e[-+]?[0-9]+)?|\.[0-9_]+(?:e[-+]?[0-9]+)?|\.inf|\.nan)$)",
               text, true);
}

bool isReservedScalar(std::string_view text) {
    if (text.size() > 16) return false;
    const std::string lower = platform::lowercased(text);
    const auto& reserved = NoteFrontMatter::reservedScalars;
    return std::find(reserved.begin(), reserved.end(), lower) != reserved.end();
}

bool isQuoted(std::string_view text, char quote) {
    return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

std::string decodeScalar(std::string_view text) {
    if (isQuoted(text, '"')) return decodedEscapes(text.substr(1, text.size() - 2));
    if (isQuoted(text, '\'')) {
        return replacingAll(text.substr(1, text.size() - 2), "''", "'");
    }
    return std::string(text);
}

std::optional<std::vector<std::string>> flowListValues(std::string_view value) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(value);
    if (!trimmed.starts_with('[') || trimmed.starts_with("[[") || !trimmed.ends_with(']') || trimmed.size() < 2) {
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
    // Quotes and commas count by code point, as in YAML.
    for (std::size_t at = 0; at < inner.size();) {
        if (inner[at] == '"' || inner[at] == '\'') {
            const auto close = closingQuote(inner, at);
            if (!close) return std::nullopt;
            buffer.append(inner.substr(at, *close + 1 - at));
            at = *close + 1;
        } else if (inner[at] == ',') {
            endItem();
            ++at;
        } else {
            buffer += inner[at++];
        }
    }
    endItem();
    return items;
}

Kind inferredKind(std::string_view value) {
    if (isQuoted(value, '"') || isQuoted(value, '\'')) return Kind::text;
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
    // Indicators and quotes count by code point, as YAML readers see them.
    if (std::string_view("#-[{&*!|>%@`,?").find(line.front()) != std::string_view::npos) return std::nullopt;

    Header result;
    std::size_t colon = 0;
    if (line.front() == '"' || line.front() == '\'') {
        const auto close = closingQuote(line, 0);
        if (!close || *close + 1 >= line.size() || line[*close + 1] != ':') return std::nullopt;
        result.key = decodeScalar(line.substr(0, *close + 1));
        colon = *close + 1;
    } else {
        for (colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
            if (!isCharacterAt(line, colon, ':')) continue;
            if (colon + 1 == line.size() || isCharacterAt(line, colon + 1, ' ') ||
                isCharacterAt(line, colon + 1, '\t')) {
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

std::vector<std::string_view> rawLines(std::string_view rawContent) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = NoteDocument::lineEnd(rawContent, start);
        lines.push_back(rawContent.substr(start, end - start));
        if (lineEnding(lines.back()).empty()) return lines;
        start = end;
    }
}

std::string_view lineEnding(std::string_view line) {
    return line.substr(line.size() - NoteDocument::lineEndLength(line));
}

std::string_view lineContent(std::string_view line) { return line.substr(0, line.size() - lineEnding(line).size()); }

std::string yamlKey(std::string_view text) {
    const bool plain = matches(R"(^[\p{L}\p{N}_][\p{L}\p{N}_ .\-/]*$)", text) && !text.ends_with(' ') &&
                       !isNumber(text) && !readsAsNumberElsewhere(text) && !isDate(text) && !isReservedScalar(text);
    return plain ? std::string(text) : quoted(text);
}

// Also quoted, beyond the format's own rules: what other YAML readers would take for a number,
// and a leading "@", which YAML reserves and which would make them refuse the whole block.
std::string yamlScalar(std::string_view text) {
    if (text.empty()) return "\"\"";
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) {
                                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                              (c >= '0' && c <= '9') ||
                                              std::string_view("_./@+-").find(c) != std::string_view::npos;
                                   }) &&
                       !isReservedScalar(text) && !isNumber(text) && !readsAsNumberElsewhere(text) && !isDate(text) &&
                       !text.starts_with('-') && !text.starts_with('@');
    return plain ? std::string(text) : quoted(text);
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
    const std::string_view trimmed = trimWhitespaceAndNewlines(value);
    switch (kind) {
        case Kind::number:
        case Kind::date:
        case Kind::dateTime:
            // Written bare, as the kind asks; a control character or line break cannot stand bare.
            return holdsEscapedScalar(trimmed) ? quoted(trimmed) : std::string(trimmed);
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
        case Kind::text:
            return trimmed.empty() ? "" : yamlScalar(trimmed);
    }
    return std::string(trimmed);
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
