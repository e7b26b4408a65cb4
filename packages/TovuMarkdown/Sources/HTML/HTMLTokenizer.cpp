/*
 * Splits HTML into open, close and text tokens in one forward pass and picks out the page title on
 * the way. scan() moves from "<" to "<", sends the text in between through decoded(), and lets
 * readTag() read a start tag with the attributes the options keep. For raw text elements it looks
 * for the matching end tag and skips the content, of which just the title is kept. Broken markup
 * raises no error: a "<" that starts nothing is text, and an unclosed construct runs to the end of
 * the input. The cancellation token is looked at in the long loops.
 */
#include "TovuMarkdown/HTML/HTMLTokenizer.h"

#include "TovuPlatform/text/CharacterClasses.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tovu::html {
namespace {

// How much of one long run of a page's text is decoded between looks at the cancellation token.
constexpr std::size_t decodedPiece = 65'536;
// A page's reference looks at most 33 bytes past its "&": a piece cut further on leaves it whole.
constexpr std::size_t referenceReach = 64;

// UTF-8 bytes of the form 10xxxxxx, the ones that do not start a character.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The run decoded as HTMLEntities::decode decodes it, a page's run of megabytes in pieces, each cut
// before a reference that may reach past it and never inside a character, with a look at the token
// before each.
std::string decoded(std::string_view bytes, HTMLEntities::Reading reading,
                    const platform::CancellationToken& cancellation) {
    // The document reading is not cut, since its references are measured in characters, which have
    // no fixed length in bytes.
    if (bytes.size() <= decodedPiece || reading != HTMLEntities::Reading::page)
        return HTMLEntities::decode(bytes, reading);
    std::string result;
    result.reserve(bytes.size());
    while (!bytes.empty()) {
        cancellation.throwIfCancelled();
        std::size_t cut = std::min(bytes.size(), decodedPiece);
        if (cut < bytes.size()) {
            // With "&" at 65,530 the distance to the cut is 6, so the piece ends before the "&"
            // and the next one starts with the whole reference. An "&" 64 or more bytes back ends
            // well before the cut, even after the step back of up to three bytes below.
            const std::size_t ampersand = bytes.rfind('&', cut);
            if (ampersand != std::string_view::npos && ampersand > 0 && cut - ampersand < referenceReach)
                cut = ampersand;
            // A character's bytes are at most one lead and three continuations.
            std::size_t lead = cut;
            while (lead > cut - 3 && isContinuationByte(bytes[lead])) --lead;
            // A "€" whose first byte is at 65,535 moves the cut back there. When four continuation
            // bytes stand in a row the input is ill-formed, and the cut stays where it was.
            if (!isContinuationByte(bytes[lead])) cut = lead;
        }
        result += HTMLEntities::decode(bytes.substr(0, cut), reading);
        bytes.remove_prefix(cut);
    }
    return result;
}

bool isWhitespace(char byte) { return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' '; }

bool isLetter(char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// "-" and ":" belong to names, so "my-card" and "svg:rect" are read whole and "</title-x" does not
// end a title.
bool isNameByte(char byte) { return isLetter(byte) || (byte >= '0' && byte <= '9') || byte == '-' || byte == ':'; }

// Changes ASCII letters and nothing else, whatever the locale; the names it is compared with must
// be lower case.
char lowered(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// Leaves `index` at the first byte that is not part of the name, where the callers go on reading.
std::string loweredName(std::string_view bytes, std::size_t& index) {
    std::string name;
    while (index < bytes.size() && isNameByte(bytes[index])) name.push_back(lowered(bytes[index++]));
    return name;
}

// The text with every run of Unicode white space made one space, none at either end.
std::string collapsedWhitespace(std::string_view text, const platform::CancellationToken& cancellation) {
    std::string result;
    result.reserve(text.size());
    bool pendingSpace = false;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t index = 0, nextCheck = 0; index < length;) {
        if (index >= nextCheck) {
            cancellation.throwIfCancelled();
            nextCheck = index + static_cast<int32_t>(decodedPiece);
        }
        const int32_t start = index;
        UChar32 scalar;
        U8_NEXT_OR_FFFD(data, index, length, scalar);
        if (platform::isMember(static_cast<char32_t>(scalar), platform::CharacterClass::whitespaceAndNewlines)) {
            // White space before the first character is not remembered, and a space is written
            // just when another character follows, so neither end gets one: "  a \n b " gives "a
            // b".
            pendingSpace = !result.empty();
            continue;
        }
        if (pendingSpace) result.push_back(' ');
        pendingSpace = false;
        // The original bytes are copied, not the decoded scalar, which serves for the white space
        // test alone.
        result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    return result;
}

// What readTag() found. `end` is the offset just behind the tag, or the input's size when the tag
// is not closed.
struct StartTag {
    std::string name;
    HTMLAttributes attributes;
    bool selfClosing = false;
    std::size_t end = 0;
};

// `at` is the "<" and a letter must follow it, which scan() checks. Every pass of the loop moves
// `index` on by at least one byte or returns, so malformed attributes cannot stall it.
StartTag readTag(std::string_view bytes, std::size_t at, const HTMLTokenizer::Options& options,
                 const platform::CancellationToken& cancellation) {
    StartTag tag;
    std::size_t index = at + 1;
    tag.name = loweredName(bytes, index);
    const auto& kept = options.keptAttributes;
    const std::size_t size = bytes.size();
    while (true) {
        // The input ended inside the tag; what was read so far is still answered as a tag.
        if (index >= size) {
            tag.end = size;
            return tag;
        }
        const char byte = bytes[index];
        if (isWhitespace(byte) || byte == '=') {
            // Between attributes, and a stray "=" with no name before it.
            ++index;
        } else if (byte == '/') {
            // Just a "/" directly before ">" closes the tag by itself; any other one is passed
            // like white space.
            if (index + 1 < size && bytes[index + 1] == '>') {
                tag.selfClosing = true;
                tag.end = index + 2;
                return tag;
            }
            ++index;
        } else if (byte == '>') {
            tag.end = index + 1;
            return tag;
        } else {
            // Names are lowered into a small buffer: only short ones can be kept, and most
            // attributes of a page (class, id, style) are dropped without an allocation.
            char lowerName[16];
            std::size_t nameLength = 0;
            while (index < size) {
                const char c = bytes[index];
                if (isWhitespace(c) || c == '/' || c == '=' || c == '>') break;
                if (nameLength < sizeof lowerName) lowerName[nameLength] = lowered(c);
                // Counts past the buffer's size on purpose: a name of 17 bytes or more must not be
                // mistaken for a kept name equal to its first 16.
                ++nameLength;
                ++index;
            }
            const std::string_view name(lowerName, std::min(nameLength, sizeof lowerName));
            // The first of several attributes with the same name wins, and `keep` is settled
            // before the value is read because the value must be passed in any case.
            const bool keep = nameLength <= sizeof lowerName && kept.contains(name) && !tag.attributes.contains(name);
            while (index < size && isWhitespace(bytes[index])) ++index;
            std::string_view value;
            // An attribute without "=" keeps an empty value, and `index` already stands at
            // whatever comes next.
            if (index < size && bytes[index] == '=') {
                ++index;
                while (index < size && isWhitespace(bytes[index])) ++index;
                if (index < size && (bytes[index] == '"' || bytes[index] == '\'')) {
                    const char quote = bytes[index++];
                    const std::size_t close = bytes.find(quote, index);
                    // A quoted value may hold ">" without ending the tag. If the quote is not
                    // closed, the value takes the rest of the input.
                    const std::size_t valueEnd = close == std::string_view::npos ? size : close;
                    value = bytes.substr(index, valueEnd - index);
                    index = close == std::string_view::npos ? size : close + 1;
                } else {
                    // "/" is part of an unquoted value, so "<a href=/x/>" gives "/x/" and the tag
                    // does not count as self-closing.
                    const std::size_t valueStart = index;
                    while (index < size && !isWhitespace(bytes[index]) && bytes[index] != '>') ++index;
                    value = bytes.substr(valueStart, index - valueStart);
                }
            }
            if (keep) tag.attributes.emplace(std::string(name), decoded(value, options.references, cancellation));
        }
    }
}

// How many "</" a search for a raw text element's end passes between looks at the token.
constexpr std::size_t endTagsBetweenChecks = 4096;

// Answers the offset of the "</" that ends the element, or none. `name` must be lower case, while
// the page's spelling may be mixed.
std::optional<std::size_t> findClosingTag(std::string_view bytes, std::string_view name, std::size_t from,
                                          const platform::CancellationToken& cancellation) {
    std::size_t passed = 0;
    for (std::size_t at = bytes.find("</", from); at != std::string_view::npos; at = bytes.find("</", at + 1)) {
        if (++passed % endTagsBetweenChecks == 0) cancellation.throwIfCancelled();
        const std::size_t nameStart = at + 2;
        // Later matches would have even fewer bytes left, so the search can stop here.
        if (bytes.size() - nameStart < name.size()) return std::nullopt;
        bool matches = true;
        for (std::size_t i = 0; i < name.size() && matches; ++i) matches = lowered(bytes[nameStart + i]) == name[i];
        if (!matches) continue;
        const std::size_t after = nameStart + name.size();
        // A longer name does not count: "</titles>" leaves a title open. The end of the input
        // right behind the name does.
        if (after == bytes.size() || !isNameByte(bytes[after])) return at;
    }
    return std::nullopt;
}

// `text` must be lower case and `at` no larger than the size, since the subtraction is unsigned.
bool startsWithName(std::string_view bytes, std::size_t at, std::string_view text) {
    if (bytes.size() - at < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lowered(bytes[at + i]) != text[i]) return false;
    }
    return true;
}

// "<script" or "</script" at `at` (`text` says which), followed by white space, "/" or ">".
bool scriptTagAt(std::string_view bytes, std::size_t at, std::string_view text) {
    if (!startsWithName(bytes, at, text)) return false;
    const std::size_t after = at + text.size();
    return after < bytes.size() && (isWhitespace(bytes[after]) || bytes[after] == '/' || bytes[after] == '>');
}

// Where a script's content ends, as a browser finds it: "<!--" inside a script starts an escaped
// run that "-->" ends, and inside that run a "<script" starts a nested run whose "</script" does
// not end the outer script, so "<script><!-- <script> x </script> y --></script>" is script up to
// its last end tag. One forward pass.
std::optional<std::size_t> findScriptEnd(std::string_view bytes, std::size_t from,
                                         const platform::CancellationToken& cancellation) {
    enum class State { data, escaped, doubleEscaped };
    State state = State::data;
    std::size_t passed = 0;
    // Less strict than scriptTagAt(): the name may also be followed by the end of the input or by
    // any byte that cannot continue a name.
    const auto endsScript = [&](std::size_t at) {
        if (!startsWithName(bytes, at, "</script")) return false;
        const std::size_t after = at + 8;
        return after == bytes.size() || !isNameByte(bytes[after]);
    };
    for (std::size_t at = from; at < bytes.size();) {
        if (++passed % endTagsBetweenChecks == 0) cancellation.throwIfCancelled();
        if (state == State::data) {
            at = bytes.find('<', at);
            if (at == std::string_view::npos) return std::nullopt;
            if (bytes.substr(at, 4) == "<!--") {
                state = State::escaped;
                // The dashes of "<!--" may be those of "-->" too ("<!-->").
                at += 2;
            } else if (endsScript(at)) {
                return at;
            } else {
                ++at;
            }
            continue;
        }
        // Inside an escaped run just "-->" and script tags change the state, so all other bytes
        // are jumped over.
        at = bytes.find_first_of("<-", at);
        if (at == std::string_view::npos) return std::nullopt;
        if (bytes[at] == '-') {
            if (bytes.substr(at, 3) == "-->") {
                state = State::data;
                at += 3;
            } else {
                // Moves one byte only, so the last two dashes of "--->" are still recognised.
                ++at;
            }
        } else if (state == State::escaped && endsScript(at)) {
            // An escaped run alone does not protect the end tag: "<script><!-- x </script>" ends
            // there, without a "-->".
            return at;
        } else if (state == State::escaped && scriptTagAt(bytes, at, "<script")) {
            state = State::doubleEscaped;
            at += 7;
        } else if (state == State::doubleEscaped && scriptTagAt(bytes, at, "</script")) {
            state = State::escaped;
            at += 8;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

}  // namespace

// Elements whose content is not read as markup. A tag written inside one of them makes no token of
// its own.
const std::unordered_set<std::string_view>& HTMLTokenizer::rawTextElements() {
    static const std::unordered_set<std::string_view>& names =
        *new std::unordered_set<std::string_view>{"script", "style", "title", "textarea", "noscript", "xmp"};
    return names;
}

HTMLTokenizer::Scan HTMLTokenizer::scan(std::string_view html, const Options& options) {
    Scan scan;
    // About one token per tag and one per text between tags.
    scan.tokens.reserve(static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')) + 1);
    // Collects the tokens of the other overload, which does the work and answers the title.
    scan.title =
        HTMLTokenizer::scan(html, options, [&](HTMLToken&& token) { scan.tokens.push_back(std::move(token)); });
    return scan;
}

std::optional<std::string> HTMLTokenizer::scan(std::string_view html, const Options& options,
                                               const std::function<void(HTMLToken&&)>& sink,
                                               const platform::CancellationToken& cancellation) {
    std::optional<std::string> title;
    const std::size_t size = html.size();
    std::size_t position = 0;
    // `position` is where the search goes on, `pending` where the text not yet sent begins. They
    // part when a "<" turns out to be text, so "a < b" stays one token.
    std::size_t pending = 0;
    // Sends nothing for an empty run and does not move `pending`; the callers set it behind the
    // markup they have read.
    const auto emitPending = [&](std::size_t upTo) {
        if (upTo > pending)
            sink(HTMLToken::text(decoded(html.substr(pending, upTo - pending), options.references, cancellation)));
    };
    while (position < size) {
        // Text runs are passed in one search rather than byte by byte.
        const std::size_t next = html.find('<', position);
        // A "<" as the very last byte cannot start anything and goes out with the final text.
        if (next == std::string_view::npos || next + 1 >= size) {
            position = size;
            break;
        }
        position = next;
        const char after = html[position + 1];
        if (after == '!' || after == '?') {
            emitPending(position);
            std::size_t resume;
            if (html.substr(position, 4) == "<!--") {
                const std::size_t close = html.find("-->", position + 4);
                // An unclosed comment swallows the rest of the input. The text before it has been
                // sent, and the title found so far is answered.
                if (close == std::string_view::npos) return title;
                resume = close + 3;
            } else {
                // Doctypes and processing instructions such as "<?xml ...?>" end at the first ">"
                // and leave no token.
                const std::size_t close = html.find('>', position + 2);
                if (close == std::string_view::npos) return title;
                resume = close + 1;
            }
            position = pending = resume;
        } else if (after == '/') {
            if (position + 2 < size && isLetter(html[position + 2])) {
                emitPending(position);
                std::size_t index = position + 2;
                std::string name = loweredName(html, index);
                const std::size_t close = html.find('>', index);
                // Whatever stands between the name and ">" is ignored. An end tag without ">"
                // still gives its token and takes the rest of the input.
                position = pending = close == std::string_view::npos ? size : close + 1;
                sink(HTMLToken::close(std::move(name)));
            } else {
                // "</" without a letter, as in "</3", remains part of the text.
                ++position;
            }
        } else if (isLetter(after)) {
            emitPending(position);
            StartTag tag = readTag(html, position, options, cancellation);
            position = pending = tag.end;
            const bool raw = !tag.selfClosing && rawTextElements().contains(tag.name);
            if (raw) {
                const auto close = tag.name == "script" ? findScriptEnd(html, tag.end, cancellation)
                                                        : findClosingTag(html, tag.name, tag.end, cancellation);
                // Without an end tag the element takes everything up to the end of the input.
                const std::size_t contentEnd = close.value_or(size);
                if (tag.name == "title" && !title) {
                    std::string text = collapsedWhitespace(
                        decoded(html.substr(tag.end, contentEnd - tag.end), options.references, cancellation),
                        cancellation);
                    // A title of white space alone is passed over, so a later one can still be
                    // used; after the first with text no other is looked at.
                    if (!text.empty()) title = std::move(text);
                }
                // Skips the content, so that it makes no text token, and stops at the "</", from
                // which the next round makes the close token.
                position = pending = contentEnd;
            }
            // Comes after the raw text step because the name is moved away here and was needed
            // there.
            sink(HTMLToken::open(std::move(tag.name), std::move(tag.attributes), tag.selfClosing));
        } else {
            ++position;
        }
    }
    // Sends the text after the last tag; when a tag reached the end of the input, `pending` equals
    // the size and nothing is sent.
    emitPending(size);
    return title;
}

}  // namespace tovu::html
