/*
 * Turns a chat message into blocks in one pass over its lines, without looking ahead. `lines` cuts
 * the text into views, and the reader sorts each line by kind, gathers it in the buffer for that
 * kind and turns the buffer into a block when another kind arrives. After each line at most one
 * buffer holds anything, which is what keeps the blocks in text order. `finish` has to come last,
 * since the final block is still pending until then. Inline styling is separate and works on the
 * text of one block.
 */
#include "TovuMarkdown/ChatText/ChatMarkdownBlock.h"

#include "TovuMarkdown/ChatText/ChatNoteLinks.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

namespace tovu {
namespace {

using platform::CharacterClass;

std::string_view trimmed(std::string_view line) { return platform::trimming(line, CharacterClass::whitespace); }

// The lines between line-break characters; a CR LF pair gives an empty line between its parts.
std::vector<std::string_view> lines(std::string_view text) {
    // The views point into `text`, so they are valid only as long as the caller's string. A text
    // ending in a line break gives a last empty line: "a\n" becomes "a" and "".
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Plain `char` may be signed, and then a comparison with 0xC2 or 0xE2 would never hold.
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        if (byte >= '\n' && byte <= '\r') {
            length = 1;
        } else if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
            length = 2;
        } else if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
            length = 3;
        }
        if (length == 0) {
            // Moving on by single bytes is enough: in valid UTF-8 the lead bytes tested above
            // never occur inside another character.
            ++at;
            continue;
        }
        result.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    result.push_back(text.substr(start));
    return result;
}

struct Heading {
    int level;
    std::string text;
};

// Expects a trimmed line. "## Plan" gives level 2 and "Plan"; hashes with nothing after them have
// lost their space to the trimming and stay paragraph text, as do seven hashes.
std::optional<Heading> heading(std::string_view line) {
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') return std::nullopt;
    return Heading{static_cast<int>(hashes), std::string(trimmed(line.substr(hashes)))};
}

std::optional<std::string> numberedItem(std::string_view line) {
    const auto* data = reinterpret_cast<const uint8_t*>(line.data());
    const auto length = static_cast<int32_t>(line.size());
    int32_t index = 0;
    int numerals = 0;
    while (index < length) {
        int32_t next = index;
        UChar32 scalar;
        U8_NEXT(data, next, length, scalar);
        // Ill-formed bytes decode to a negative value and end the number. The ICU property accepts
        // numerals of any script, not only 0 to 9.
        if (scalar < 0 || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        ++numerals;
        index = next;
    }
    // Counts characters, not bytes. "12. Milk" gives "Milk", while a line starting "2024. " has
    // four numerals and stays paragraph text.
    if (numerals < 1 || numerals > 3) return std::nullopt;
    const std::string_view rest = line.substr(static_cast<std::size_t>(index));
    if (!rest.starts_with(". ") && !rest.starts_with(") ")) return std::nullopt;
    return std::string(rest.substr(2));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) result.append(separator);
        result.append(parts[index]);
    }
    return result;
}

class Reader {
public:
    void line(std::string_view line) {
        const std::string_view trimmedLine = trimmed(line);
        // Tested before everything else, because a fence is the only line with a meaning inside a
        // code block.
        if (trimmedLine.starts_with("```")) {
            if (!code_) {
                flushParagraph();
                flushLists();
                code_.emplace();
            } else {
                blocks_.push_back(ChatMarkdownBlock{ChatMarkdownBlock::Kind::code, joined(*code_, "\n"), 0, {}});
                code_.reset();
            }
            return;
        }
        // Comes before the test for blank lines, so empty lines inside code are kept; it stores
        // `line`, not the trimmed view, to keep the indentation.
        if (code_) {
            code_->emplace_back(line);
            return;
        }
        if (trimmedLine.empty()) {
            flushParagraph();
            flushLists();
            return;
        }
        if (auto found = heading(trimmedLine)) {
            flushParagraph();
            flushLists();
            blocks_.push_back(
                ChatMarkdownBlock{ChatMarkdownBlock::Kind::heading, std::move(found->text), found->level, {}});
            return;
        }
        if (trimmedLine.starts_with("- ") || trimmedLine.starts_with("* ") || trimmedLine.starts_with("+ ")) {
            flushParagraph();
            // Flushes only when another kind is pending. An unconditional call would also flush
            // the bullets and make each item a list of its own.
            if (!numbered_.empty() || !quote_.empty()) flushLists();
            bullets_.emplace_back(trimmedLine.substr(2));
            return;
        }
        if (auto item = numberedItem(trimmedLine)) {
            flushParagraph();
            if (!bullets_.empty() || !quote_.empty()) flushLists();
            numbered_.push_back(std::move(*item));
            return;
        }
        if (trimmedLine.starts_with('>')) {
            flushParagraph();
            if (!bullets_.empty() || !numbered_.empty()) flushLists();
            // The blank after ">" is optional: "> a" and ">a" both give "a".
            quote_.emplace_back(trimmed(trimmedLine.substr(1)));
            return;
        }
        flushLists();
        paragraph_.emplace_back(trimmedLine);
    }

    // Ends the message and moves the blocks out, so the reader is not to be used afterwards. An
    // open code block and the other buffers are never both filled, since opening a fence flushes
    // them.
    std::vector<ChatMarkdownBlock> finish() {
        if (code_) blocks_.push_back(ChatMarkdownBlock{ChatMarkdownBlock::Kind::code, joined(*code_, "\n"), 0, {}});
        code_.reset();
        flushParagraph();
        flushLists();
        return std::move(blocks_);
    }

private:
    void flushParagraph() {
        if (paragraph_.empty()) return;
        blocks_.push_back(ChatMarkdownBlock{ChatMarkdownBlock::Kind::paragraph, joined(paragraph_, " "), 0, {}});
        paragraph_.clear();
    }

    void flushLists() {
        if (!bullets_.empty())
            blocks_.push_back(ChatMarkdownBlock{ChatMarkdownBlock::Kind::bullet, {}, 0, std::move(bullets_)});
        if (!numbered_.empty())
            blocks_.push_back(ChatMarkdownBlock{ChatMarkdownBlock::Kind::numbered, {}, 0, std::move(numbered_)});
        if (!quote_.empty())
            blocks_.push_back(ChatMarkdownBlock{ChatMarkdownBlock::Kind::quote, joined(quote_, " "), 0, {}});
        // A moved-from vector has an unspecified content, so clearing is what makes the buffers
        // empty again for the next list.
        bullets_.clear();
        numbered_.clear();
        quote_.clear();
    }

    std::vector<ChatMarkdownBlock> blocks_;
    std::vector<std::string> paragraph_;
    std::vector<std::string> bullets_;
    std::vector<std::string> numbered_;
    std::vector<std::string> quote_;
    // Has a value exactly while a fence is open; an empty vector is an open block without lines
    // yet, which still becomes a block.
    std::optional<std::vector<std::string>> code_;
};

}  // namespace

std::vector<ChatMarkdownBlock> ChatMarkdownBlock::parse(std::string_view markdown) {
    if (markdown.empty()) return {};
    Reader reader;
    for (const std::string_view line : lines(markdown)) reader.line(line);
    return reader.finish();
}

MarkdownAttributedText ChatMarkdownBlock::inlineText(std::string_view text) {
    if (auto read = MarkdownInlineText::commonMarkInline(ChatNoteLinks::markdownLinkingWikilinks(text)))
        return std::move(*read);
    return MarkdownAttributedText{platform::toUTF16(text), {}};
}

}  // namespace tovu
