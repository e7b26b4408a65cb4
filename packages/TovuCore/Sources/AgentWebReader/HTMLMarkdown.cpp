#include "TovuCore/AgentWebReader/HTMLMarkdown.h"

#include "TovuPlatform/text/CharacterClasses.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tovu {
namespace {

using html::HTMLToken;
using Attributes = html::HTMLAttributes;
using platform::CharacterClass;

// Nesting beyond this adds no more indent or quotation prefix: real pages never reach it, and a
// page of deeply nested lists would otherwise grow quadratically.
constexpr std::size_t maximumPrefixLevels = 16;
// Emphasis marks open at once. Real text nests a handful (bold code in italics); a page that
// leaves its tags open would otherwise pile up marks that every word and block pays for. Starts
// beyond this are counted and their ends matched, and write nothing. Links are never held back:
// they do not nest, so at most one is open, and a link must keep its address.
constexpr std::size_t maximumOpenMarks = 12;
// Identical marks (the same element, the same address) open at once. A browser reopens at most
// three identical formatting elements in a new block, so a page that leaves the same tag open
// again and again fills neither the limit above nor the blocks after it.
constexpr std::size_t maximumIdenticalMarks = 3;
// Blocks in which one mark is written. A mark left open across blocks opens again in front of the
// first word of each (a link around a card's heading and text); after this many it writes no more,
// so a page of blocks under a few unclosed tags does not repeat them in every block.
constexpr int maximumBlocksPerMark = 32;
// How often, in tokens, a conversion looks at its cancellation token.
constexpr std::size_t tokensBetweenCancellationChecks = 4096;
// How often, in rows, writing out a table does.
constexpr std::size_t rowsBetweenCancellationChecks = 4096;
// How much of one text a conversion writes between looks at its cancellation token.
constexpr std::size_t textBytesBetweenCancellationChecks = 65'536;
// The longest address a link or image keeps. No server takes a longer one, and parsing a page's
// megabytes of address would hold the conversion past a stop.
constexpr std::size_t maximumAddressBytes = 65'536;

const std::unordered_set<std::string_view>& skippedElements() {
    static const std::unordered_set<std::string_view>& names = *new std::unordered_set<std::string_view>{
        "script", "style",  "noscript", "template", "title", "textarea", "xmp",   "svg",    "math",   "iframe",
        "object", "canvas", "video",    "audio",    "nav",   "footer",   "aside", "button", "select", "dialog"};
    return names;
}

const std::unordered_set<std::string_view>& voidElements() {
    static const std::unordered_set<std::string_view>& names = *new std::unordered_set<std::string_view>{
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
    return names;
}

const std::unordered_set<std::string_view>& blockElements() {
    static const std::unordered_set<std::string_view>& names = *new std::unordered_set<std::string_view>{
        "address",    "article", "body", "caption", "center", "details", "div",    "dl",   "dt", "dd",      "fieldset",
        "figcaption", "figure",  "form", "header",  "hgroup", "html",    "legend", "main", "p",  "section", "summary"};
    return names;
}

const std::unordered_map<std::string_view, std::string_view>& emphasisMarkers() {
    static const std::unordered_map<std::string_view, std::string_view>& markers =
        *new std::unordered_map<std::string_view, std::string_view>{
            {"strong", "**"}, {"b", "**"}, {"em", "*"},   {"i", "*"},  {"code", "`"},    {"kbd", "`"},
            {"samp", "`"},    {"tt", "`"}, {"del", "~~"}, {"s", "~~"}, {"strike", "~~"},
        };
    return markers;
}

// What the renderer needs to know of an element name, found with one lookup per tag.
struct ElementTraits {
    bool skipped = false;
    bool isVoid = false;
    bool block = false;
    std::string_view marker;  // emphasis only
    bool emphasis() const { return !marker.empty(); }
};

const ElementTraits& traitsOf(std::string_view name) {
    static const std::unordered_map<std::string_view, ElementTraits>& table =
        *new std::unordered_map<std::string_view, ElementTraits>([] {
            std::unordered_map<std::string_view, ElementTraits> traits;
            for (const auto name : skippedElements()) traits[name].skipped = true;
            for (const auto name : voidElements()) traits[name].isVoid = true;
            for (const auto name : blockElements()) traits[name].block = true;
            for (const auto& [name, marker] : emphasisMarkers()) traits[name].marker = marker;
            return traits;
        }());
    static const ElementTraits& none = *new ElementTraits();
    const auto found = table.find(name);
    return found == table.end() ? none : found->second;
}

// The heading level of "h1" to "h6", or 0.
int headingLevelOf(std::string_view name) {
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
    return 0;
}

// Calls `piece(start, end)` for each run of the text between Unicode white space.
template <typename Piece>
void forEachWord(std::string_view text, Piece&& piece) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t wordStart = -1;
    for (int32_t index = 0; index < length;) {
        const int32_t start = index;
        bool space;
        if (data[index] < 0x80) {
            const char byte = static_cast<char>(data[index++]);
            space = byte == ' ' || (byte >= '\t' && byte <= '\r');
        } else {
            UChar32 scalar;
            U8_NEXT_OR_FFFD(data, index, length, scalar);
            space = platform::isMember(static_cast<char32_t>(scalar), CharacterClass::whitespaceAndNewlines);
        }
        if (space) {
            if (wordStart >= 0) piece(static_cast<std::size_t>(wordStart), static_cast<std::size_t>(start));
            wordStart = -1;
        } else if (wordStart < 0) {
            wordStart = start;
        }
    }
    if (wordStart >= 0) piece(static_cast<std::size_t>(wordStart), text.size());
}

bool startsWithWhitespace(std::string_view text) {
    if (text.empty()) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    int32_t index = 0;
    UChar32 scalar;
    U8_NEXT_OR_FFFD(data, index, static_cast<int32_t>(text.size()), scalar);
    return platform::isMember(static_cast<char32_t>(scalar), CharacterClass::whitespaceAndNewlines);
}

bool endsWithWhitespace(std::string_view text) {
    if (text.empty()) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    int32_t index = static_cast<int32_t>(text.size());
    UChar32 scalar;
    U8_PREV_OR_FFFD(data, 0, index, scalar);
    return platform::isMember(static_cast<char32_t>(scalar), CharacterClass::whitespaceAndNewlines);
}

std::string joinedWords(std::string_view text) {
    std::string joined;
    forEachWord(text, [&](std::size_t start, std::size_t end) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(text.substr(start, end - start));
    });
    return joined;
}

// The whole number of a "start" attribute, or none when it is not one or does not fit.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isNewlineByteSequence(std::string_view text, std::size_t at, std::size_t& length) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte >= '\n' && byte <= '\r') {
        length = 1;
        return true;
    }
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
        length = 2;
        return true;
    }
    if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
        length = 3;
        return true;
    }
    return false;
}

// The pieces of the text between newline characters, empty ones dropped, joined by spaces.
std::string joinedNonEmptyLines(std::string_view text) {
    std::string joined;
    std::size_t pieceStart = 0;
    const auto takePiece = [&](std::size_t end) {
        if (end > pieceStart) {
            if (!joined.empty()) joined.push_back(' ');
            joined.append(text.substr(pieceStart, end - pieceStart));
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        if (isNewlineByteSequence(text, at, length)) {
            takePiece(at);
            at += length;
            pieceStart = at;
        } else {
            ++at;
        }
    }
    takePiece(text.size());
    return joined;
}

class Renderer {
public:
    // `limit`: the Markdown, in bytes, beyond which nothing more is written.
    Renderer(const std::optional<platform::URL>& baseURL, std::size_t limit,
             const platform::CancellationToken& cancellation)
        : baseURL_(baseURL), limit_(limit), cancellation_(cancellation) {}

    void feed(const HTMLToken& token) {
        if (exhausted_) return;
        if (skipping_) {
            if (token.name == skipping_->first) {
                if (token.kind == HTMLToken::Kind::open && !token.selfClosing) ++skipping_->second;
                if (token.kind == HTMLToken::Kind::close && --skipping_->second == 0) skipping_.reset();
            }
            return;
        }
        switch (token.kind) {
            case HTMLToken::Kind::text:
                appendText(token.content);
                break;
            case HTMLToken::Kind::open:
                open(token.name, token.attributes, token.selfClosing);
                break;
            case HTMLToken::Kind::close:
                close(token.name);
                break;
        }
    }

    std::string finish() {
        cancellation_.throwIfCancelled();
        if (exhausted_) return std::move(output_);
        if (preDepth_ >= 1) {
            preDepth_ = 1;
            close("pre");
        }
        // Tables left open end here, the nested ones at once (their text is already in one place).
        if (nestedTables_ >= 1) {
            nestedTables_ = 1;
            close("table");
        }
        if (table_) close("table");
        flushBlock();
        return std::move(output_);
    }

private:
    struct InlineMark {
        std::string name;
        std::string marker;
        std::optional<std::string> href;
        std::size_t offset = 0;
        bool opened = false;
        // Opened inside an opened mark of the same marker, which already says it all: writes
        // nothing in this block.
        bool silent = false;
        // The blocks it has been written in.
        int blocks = 0;
    };
    struct ListContext {
        bool ordered = false;
        std::int64_t next = 1;
    };
    struct TableContext {
        std::vector<std::vector<std::string>> rows;
        std::optional<std::vector<std::string>> row;
        std::optional<std::string> cell;
    };

    bool endsWithBreak() const { return !inline_.empty() && (inline_.back() == ' ' || inline_.back() == '\n'); }

    void openPendingMarks() {
        if (!marksPending_) return;
        marksPending_ = false;
        for (auto mark = marks_.begin(); mark != marks_.end(); ++mark) {
            if (mark->opened || mark->blocks >= maximumBlocksPerMark) continue;
            const auto outer = std::find_if(marks_.begin(), mark, [&](const InlineMark& other) {
                return other.opened && !other.silent && !other.marker.empty() && other.marker == mark->marker;
            });
            mark->offset = inline_.size();
            mark->opened = true;
            mark->silent = outer != mark;
            // One written inside an identical mark is spent with that one.
            mark->blocks = mark->silent ? std::max(mark->blocks + 1, outer->blocks) : mark->blocks + 1;
            if (!mark->silent) inline_.append(mark->marker);
        }
    }

    void pushMark(InlineMark mark) {
        std::size_t emphasis = 0, identical = 0;
        for (const auto& open : marks_) {
            if (open.name != "a") ++emphasis;
            if (open.name == mark.name && open.href == mark.href) ++identical;
        }
        if (identical >= maximumIdenticalMarks || (mark.name != "a" && emphasis >= maximumOpenMarks)) {
            ++droppedMarks_[mark.name];
            return;
        }
        marks_.push_back(std::move(mark));
        marksPending_ = true;
    }

    // Takes marks off the end down to the innermost one of that name, writing each out; the
    // emphasis marks inside it are given back when `reopenInner`, to open again at the next word
    // (as a browser carries bold across a link that a new link start ended).
    void closeMarks(const std::string& name, bool reopenInner) {
        std::vector<InlineMark> inner;
        while (true) {
            InlineMark mark = std::move(marks_.back());
            marks_.pop_back();
            closeMark(mark, inline_);
            if (mark.name == name) break;
            if (reopenInner && mark.name != "a") inner.push_back(std::move(mark));
        }
        for (auto mark = inner.rbegin(); mark != inner.rend(); ++mark) {
            mark->opened = false;
            mark->silent = false;
            mark->offset = 0;
            pushMark(std::move(*mark));
        }
    }

    bool isOpen(const std::string& name) const {
        return std::any_of(marks_.begin(), marks_.end(), [&](const InlineMark& mark) { return mark.name == name; });
    }

    void appendText(std::string_view text) {
        if (preDepth_ >= 1) {
            openPendingMarks();
            inline_.append(text);
            return;
        }
        if (text.empty()) return;
        const bool leadingSpace = startsWithWhitespace(text);
        bool first = true;
        std::size_t checked = 0;
        forEachWord(text, [&](std::size_t start, std::size_t end) {
            if (end - checked >= textBytesBetweenCancellationChecks) {
                cancellation_.throwIfCancelled();
                checked = end;
            }
            if ((!first || leadingSpace) && !inline_.empty() && !endsWithBreak()) inline_.push_back(' ');
            first = false;
            openPendingMarks();
            inline_.append(text.substr(start, end - start));
        });
        if (endsWithWhitespace(text) && !inline_.empty() && !endsWithBreak()) inline_.push_back(' ');
    }

    void open(const std::string& name, const Attributes& attributes, bool selfClosing) {
        const ElementTraits& traits = traitsOf(name);
        const auto hidden = attributes.find("aria-hidden");
        if (traits.skipped || attributes.contains("hidden") ||
            (hidden != attributes.end() && hidden->second == "true")) {
            if (!traits.isVoid && !selfClosing) skipping_ = std::make_pair(name, 1);
            return;
        }
        if (traits.emphasis()) {
            pushMark(InlineMark{name, preDepth_ >= 1 ? std::string() : std::string(traits.marker), {}, 0, false});
            return;
        }
        if (name == "a") {
            // Links do not nest: a new one ends the open one, as in a browser, so a page of
            // unclosed links renders each once instead of inside all the ones before it.
            if (isOpen("a")) closeMarks("a", true);
            std::optional<std::string> href;
            if (preDepth_ == 0) href = resolved(attribute(attributes, "href"));
            pushMark(InlineMark{"a", {}, std::move(href), 0, false});
            return;
        }
        if (name == "br") {
            if (preDepth_ >= 1) {
                inline_.push_back('\n');
                return;
            }
            while (!inline_.empty() && inline_.back() == ' ') inline_.pop_back();
            if (!inline_.empty()) inline_.push_back('\n');
            return;
        }
        if (name == "hr") {
            flushBlock();
            emitBlock("---", false);
            return;
        }
        if (name == "img") {
            image(attributes);
            return;
        }
        if (const int level = headingLevelOf(name)) {
            flushBlock();
            headingLevel_ = level;
            return;
        }
        if (name == "ul" || name == "ol") {
            flushBlock();
            ListContext list;
            list.ordered = name == "ol";
            if (const auto start = attribute(attributes, "start")) list.next = wholeNumber(*start).value_or(1);
            lists_.push_back(list);
            return;
        }
        if (name == "li") {
            flushBlock();
            if (!lists_.empty() && lists_.back().ordered) {
                auto& list = lists_.back();
                pendingBullet_ = fmt::format("{}. ", list.next);
                // The counter stops at the largest value instead of overflowing.
                if (list.next < std::numeric_limits<std::int64_t>::max()) ++list.next;
            } else {
                pendingBullet_ = "- ";
            }
            return;
        }
        if (name == "blockquote") {
            flushBlock();
            ++quoteDepth_;
            return;
        }
        if (name == "pre") {
            flushBlock();
            ++preDepth_;
            return;
        }
        if (name == "table") {
            flushBlock();
            if (table_) {
                ++nestedTables_;
            } else {
                table_.emplace();
            }
            return;
        }
        if (name == "tr") {
            if (!table_) return;
            if (nestedTables_ >= 1) {
                flushBlock();
                return;
            }
            finishRow();
            table_->row.emplace();
            return;
        }
        if (name == "td" || name == "th") {
            if (!table_) return;
            if (nestedTables_ >= 1) {
                flushBlock();
                return;
            }
            finishCell();
            auto& table = *table_;
            if (!table.row) table.row.emplace();
            table.cell.emplace();
            return;
        }
        if (traits.block) flushBlock();
    }

    void close(const std::string& name) {
        const ElementTraits& traits = traitsOf(name);
        if (name == "a" || traits.emphasis()) {
            // The innermost start of the name is matched first; one that was never pushed ends
            // nothing.
            if (const auto dropped = droppedMarks_.find(name); dropped != droppedMarks_.end() && dropped->second > 0) {
                --dropped->second;
                return;
            }
            if (isOpen(name)) closeMarks(name, false);
            return;
        }
        if (headingLevelOf(name)) {
            flushBlock();
            headingLevel_.reset();
            return;
        }
        if (name == "li") {
            flushBlock();
            pendingBullet_.reset();
            return;
        }
        if (name == "ul" || name == "ol") {
            flushBlock();
            pendingBullet_.reset();
            if (!lists_.empty()) lists_.pop_back();
            if (lists_.empty()) lastBlockWasListItem_ = false;
            return;
        }
        if (name == "blockquote") {
            flushBlock();
            if (quoteDepth_ > 0) --quoteDepth_;
            return;
        }
        if (name == "pre") {
            if (preDepth_ == 0) return;
            if (--preDepth_ > 0) return;
            const std::string_view code = platform::trimming(inline_, CharacterClass::newlines);
            std::string block;
            if (!platform::trimming(code, CharacterClass::whitespaceAndNewlines).empty()) {
                block.reserve(code.size() + 8);
                block.append("```\n").append(code).append("\n```");
            }
            inline_.clear();
            resetMarksForNewBlock();
            if (!block.empty()) emitBlock(block, true);
            return;
        }
        if (name == "td" || name == "th" || name == "tr") {
            if (nestedTables_ >= 1) {
                flushBlock();
            } else if (name == "tr") {
                finishRow();
            } else {
                finishCell();
            }
            return;
        }
        if (name == "table") {
            if (!table_) return;
            if (nestedTables_ >= 1) {
                flushBlock();
                if (--nestedTables_ >= 1) return;
                // The nested tables, flattened, go on as text of the cell around them.
                const std::string flat = std::move(nestedText_);
                nestedText_.clear();
                appendText(flat);
                // A table is a block: what follows it in the cell is a word of its own.
                if (!inline_.empty() && !endsWithBreak()) inline_.push_back(' ');
                return;
            }
            finishRow();
            TableContext table = std::move(*table_);
            table_.reset();
            emitTable(table.rows);
            return;
        }
        if (traits.block) flushBlock();
    }

    // Writes the end of one mark into `text` where it stands: the closing marker goes at the end
    // (before trailing white space), an empty emphasis loses its opening marker, and a link
    // rewrites only the text it labels. The block text is never copied whole.
    static void closeMark(const InlineMark& mark, std::string& text) {
        if (!mark.opened || mark.silent) return;
        if (mark.name != "a") {
            if (mark.marker.empty()) return;
            std::size_t contentEnd = text.size();
            while (contentEnd > 0 && (text[contentEnd - 1] == ' ' || text[contentEnd - 1] == '\n')) --contentEnd;
            if (contentEnd == mark.offset + mark.marker.size()) {
                text.erase(mark.offset, mark.marker.size());
            } else {
                text.insert(contentEnd, mark.marker);
            }
            return;
        }
        if (!mark.href || text.size() < mark.offset) return;
        const std::string_view labelled = std::string_view(text).substr(mark.offset);
        const std::string label = joinedWords(labelled);
        if (label.empty() || label == *mark.href) return;
        const bool spaceBefore = startsWithWhitespace(labelled);
        const bool spaceAfter = endsWithWhitespace(labelled);
        text.resize(mark.offset);
        if (spaceBefore) text.push_back(' ');
        text.append("[").append(label).append("](").append(*mark.href).append(")");
        if (spaceAfter) text.push_back(' ');
    }

    void resetMarksForNewBlock() {
        for (auto& mark : marks_) {
            mark.opened = false;
            mark.silent = false;
            mark.offset = 0;
        }
        marksPending_ = !marks_.empty();
    }

    // Whether `bytes` more fit under the limit; once they do not, nothing more is written.
    bool fits(std::size_t bytes) {
        if (!exhausted_ && output_.size() + bytes > limit_ + addressGrowth_) exhausted_ = true;
        return !exhausted_;
    }

    void flushBlock() {
        if (preDepth_ >= 1) {
            if (!inline_.empty() && inline_.back() != '\n') inline_.push_back('\n');
            return;
        }
        for (auto mark = marks_.rbegin(); mark != marks_.rend(); ++mark) closeMark(*mark, inline_);
        std::string text = std::move(inline_);
        inline_.clear();
        resetMarksForNewBlock();

        std::string block;
        block.reserve(text.size());
        std::string_view rest = text;
        while (true) {
            const std::size_t lineFeed = rest.find('\n');
            const std::string_view line = rest.substr(0, lineFeed);
            block.append(platform::trimming(line, CharacterClass::whitespace));
            if (lineFeed == std::string_view::npos) break;
            block.push_back('\n');
            rest.remove_prefix(lineFeed + 1);
        }
        const std::string_view trimmed = platform::trimming(block, CharacterClass::whitespaceAndNewlines);
        if (trimmed.empty()) return;
        if (headingLevel_) {
            std::string heading(static_cast<std::size_t>(*headingLevel_), '#');
            heading.push_back(' ');
            for (const char byte : trimmed) heading.push_back(byte == '\n' ? ' ' : byte);
            emitBlock(heading, false);
            return;
        }
        emitBlock(trimmed, false);
    }

    void emitBlock(std::string_view text, bool preformatted) {
        if (exhausted_) return;
        if (table_ && (nestedTables_ >= 1 || table_->cell)) {
            // A table inside a table is read as its cells' text, joined by spaces, all levels of
            // it written once into one place, so deep nesting never copies text level by level.
            std::string& cell = nestedTables_ >= 1 ? nestedText_ : *table_->cell;
            const std::string joined = joinedNonEmptyLines(text);
            if (joined.empty()) return;
            // Cells wait for their table's end; they count against the limit already.
            if (!fits(cell.size() + joined.size() + 1)) return;
            if (!cell.empty()) cell.push_back(' ');
            cell.append(joined);
            return;
        }
        const std::size_t depth = lists_.size();
        const std::size_t levels = std::min(depth, maximumPrefixLevels);
        const std::string indent(levels >= 1 ? 2 * (levels - 1) : 0, ' ');
        std::string quote;
        for (std::size_t level = 0; level < std::min<std::size_t>(quoteDepth_, maximumPrefixLevels); ++level)
            quote.append("> ");

        std::string firstPrefix;
        std::string linePrefix;
        if (pendingBullet_) {
            firstPrefix = quote + indent + *pendingBullet_;
            linePrefix = quote + indent + std::string(pendingBullet_->size(), ' ');
            pendingBullet_.reset();
        } else {
            linePrefix = quote + indent + (depth >= 1 ? "  " : "");
            firstPrefix = linePrefix;
        }

        if (!fits(2)) return;
        if (!output_.empty()) output_.append(depth >= 1 && lastBlockWasListItem_ ? "\n" : "\n\n");
        bool firstLine = true;
        std::string_view rest = text;
        while (true) {
            const std::size_t lineFeed = rest.find('\n');
            const std::string_view line = rest.substr(0, lineFeed);
            const std::string& prefix = firstLine ? firstPrefix : linePrefix;
            // Checked line by line: one block of many short lines under deep prefixes is where
            // prefixes multiply.
            if (!fits(prefix.size() + line.size() + 1)) break;
            if (!line.empty() || preformatted) {
                output_.append(prefix).append(line);
            } else {
                output_.append(platform::trimming(prefix, CharacterClass::whitespace));
            }
            firstLine = false;
            if (lineFeed == std::string_view::npos) break;
            output_.push_back('\n');
            rest.remove_prefix(lineFeed + 1);
        }
        lastBlockWasListItem_ = depth >= 1;
    }

    void image(const Attributes& attributes) {
        if (preDepth_ >= 1 || attributes.empty()) return;
        const auto alt = attribute(attributes, "alt");
        if (!alt) return;
        const std::string_view altText = platform::trimming(*alt, CharacterClass::whitespaceAndNewlines);
        if (altText.empty()) return;
        auto address = resolved(attribute(attributes, "src"));
        if (!address) address = resolved(attribute(attributes, "data-src"));
        if (!address) return;
        if (!inline_.empty() && !endsWithBreak()) inline_.push_back(' ');
        openPendingMarks();
        inline_.append("![");
        const std::size_t altStart = inline_.size();
        inline_.append(altText);
        std::replace(inline_.begin() + static_cast<std::ptrdiff_t>(altStart), inline_.end(), '\n', ' ');
        inline_.append("](").append(*address).push_back(')');
    }

    static std::optional<std::string_view> attribute(const Attributes& attributes, const char* name) {
        const auto found = attributes.find(name);
        if (found == attributes.end()) return std::nullopt;
        return std::string_view(found->second);
    }

    std::optional<std::string> resolved(std::optional<std::string_view> value) {
        if (!value) return std::nullopt;
        const std::string_view text = platform::trimming(*value, CharacterClass::whitespaceAndNewlines);
        if (text.empty() || text.front() == '#' || text.size() > maximumAddressBytes) return std::nullopt;
        // Pages repeat their addresses (menus, tables of links); parsing is the costly part.
        const auto known = resolvedAddresses_.find(std::string(text));
        if (known != resolvedAddresses_.end()) {
            countGrowth(text, known->second);
            return known->second;
        }
        const auto url = baseURL_ ? platform::URL::parse(text, *baseURL_) : platform::URL::parse(text);
        std::optional<std::string> address;
        if (url && (url->scheme() == "http" || url->scheme() == "https" || url->scheme() == "mailto")) {
            address = url->absoluteString();
        }
        resolvedAddresses_.emplace(std::string(text), address);
        countGrowth(text, address);
        return address;
    }

    // An absolute address is longer than the relative one the page wrote by what the page's own
    // address adds; that is allowed on top of the limit.
    void countGrowth(std::string_view written, const std::optional<std::string>& address) {
        if (address && address->size() > written.size()) addressGrowth_ += address->size() - written.size();
    }

    void finishCell() {
        if (!table_ || !table_->cell) return;
        flushBlock();
        auto& table = *table_;
        std::string text = std::move(*table.cell);
        table.cell.reset();
        if (!table.row) table.row.emplace();
        table.row->push_back(std::move(text));
    }

    void finishRow() {
        if (!table_) return;
        finishCell();
        auto& table = *table_;
        if (table.row &&
            std::any_of(table.row->begin(), table.row->end(), [](const std::string& cell) { return !cell.empty(); })) {
            table.rows.push_back(std::move(*table.row));
        }
        table.row.reset();
    }

    void emitTable(const std::vector<std::vector<std::string>>& rows) {
        std::size_t columns = 0;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        if (columns == 0) return;
        if (columns == 1) {
            for (const auto& row : rows) emitBlock(row.front(), false);
            return;
        }
        const auto line = [columns](const std::vector<std::string>& row, std::string& out) {
            out.append("| ");
            for (std::size_t column = 0; column < columns; ++column) {
                if (column > 0) out.append(" | ");
                if (column >= row.size()) continue;
                for (const char byte : row[column]) {
                    if (byte == '|') out.push_back('\\');
                    out.push_back(byte);
                }
            }
            out.append(" |");
        };
        // Short rows are filled up to the widest: checked as the block grows, since a page of
        // one wide row and many short ones would otherwise fill rows x columns cells.
        std::string block;
        line(rows.front(), block);
        block.push_back('\n');
        line(std::vector<std::string>(columns, "---"), block);
        bool whole = true;
        for (std::size_t index = 1; index < rows.size() && whole; ++index) {
            if (index % rowsBetweenCancellationChecks == 0) cancellation_.throwIfCancelled();
            whole = output_.size() + block.size() <= limit_ + addressGrowth_;
            if (!whole) break;
            block.push_back('\n');
            line(rows[index], block);
        }
        emitBlock(block, false);
        if (!whole) exhausted_ = true;
    }

    std::optional<platform::URL> baseURL_;
    std::size_t limit_;
    const platform::CancellationToken& cancellation_;
    std::size_t addressGrowth_ = 0;
    bool exhausted_ = false;
    std::string output_;
    std::string inline_;
    std::optional<std::pair<std::string, int>> skipping_;
    std::vector<InlineMark> marks_;
    // Some mark is neither opened in this block nor spent.
    bool marksPending_ = false;
    // Starts beyond the open-mark limit, by name, waiting for their ends.
    std::map<std::string, int, std::less<>> droppedMarks_;
    std::vector<ListContext> lists_;
    std::optional<std::string> pendingBullet_;
    bool lastBlockWasListItem_ = false;
    int quoteDepth_ = 0;
    int preDepth_ = 0;
    std::optional<int> headingLevel_;
    // The outermost open table; the tables inside it are only counted, their text kept flat.
    std::optional<TableContext> table_;
    std::size_t nestedTables_ = 0;
    std::string nestedText_;
    std::unordered_map<std::string, std::optional<std::string>> resolvedAddresses_;
};

// Where an element that starts at an open tag ends: at the close tag that brings the count of open
// tags of its name (itself included, unless self-closing) back to zero, or at the end of the page.
class ElementEnd {
public:
    explicit ElementEnd(const HTMLToken& start) : name_(start.name) {}

    // Whether this token (the start tag first) ends the element.
    bool ends(const HTMLToken& token) {
        if (token.name != name_) return false;
        if (token.kind == HTMLToken::Kind::open && !token.selfClosing) ++depth_;
        return token.kind == HTMLToken::Kind::close && --depth_ == 0;
    }

private:
    std::string name_;
    int depth_ = 0;
};

// Decides, as the tokens arrive, which of them are the page's content: the first main element (or
// element with role "main"), else the one article when there is exactly one, else the whole page.
// Until the page says which, a token may belong to several candidates, and each is told.
class ContentSelector {
public:
    enum class Candidate { page, article, main };
    struct Belongs {
        bool page = false, article = false, main = false;
    };

    Belongs next(const HTMLToken& token) {
        Belongs belongs;
        if (mainEnded_) return belongs;
        if (!main_ && token.kind == HTMLToken::Kind::open && isMain(token)) main_.emplace(token);
        if (main_) {
            belongs.main = true;
            mainEnded_ = main_->ends(token);
            return belongs;
        }
        belongs.page = true;
        if (token.kind == HTMLToken::Kind::open && token.name == "article" && ++articles_ == 1) article_.emplace(token);
        if (article_ && articles_ == 1 && !articleEnded_) {
            belongs.article = true;
            articleEnded_ = article_->ends(token);
        }
        return belongs;
    }

    // Once main content has ended, no later token matters.
    bool finished() const { return mainEnded_; }
    // Whether an article may still be the content (more than one rules it out).
    bool articleLive() const { return articles_ == 1; }
    Candidate chosen() const {
        if (main_) return Candidate::main;
        return articles_ == 1 ? Candidate::article : Candidate::page;
    }

private:
    static bool isMain(const HTMLToken& token) {
        if (token.name == "main") return true;
        const auto role = token.attributes.find("role");
        return role != token.attributes.end() && role->second == "main";
    }

    std::optional<ElementEnd> main_;
    bool mainEnded_ = false;
    std::optional<ElementEnd> article_;
    bool articleEnded_ = false;
    int articles_ = 0;
};

}  // namespace

const html::HTMLTokenizer::Options& HTMLMarkdown::tokenizing() {
    static const std::unordered_set<std::string_view>& kept = *new std::unordered_set<std::string_view>{
        "href", "src", "data-src", "alt", "hidden", "aria-hidden", "role", "start"};
    static const html::HTMLTokenizer::Options& options =
        *new html::HTMLTokenizer::Options{kept, html::HTMLEntities::Reading::page};
    return options;
}

std::pair<std::size_t, std::size_t> HTMLMarkdown::contentRange(const std::vector<HTMLToken>& tokens) {
    ContentSelector selector;
    std::optional<std::size_t> articleStart, articleEnd, mainStart, mainEnd;
    for (std::size_t index = 0; index < tokens.size() && !selector.finished(); ++index) {
        const auto belongs = selector.next(tokens[index]);
        if (belongs.article) {
            if (!articleStart) articleStart = index;
            articleEnd = index + 1;
        }
        if (belongs.main) {
            if (!mainStart) mainStart = index;
            mainEnd = index + 1;
        }
    }
    switch (selector.chosen()) {
        case ContentSelector::Candidate::main:
            return {*mainStart, *mainEnd};
        case ContentSelector::Candidate::article:
            return {*articleStart, *articleEnd};
        case ContentSelector::Candidate::page:
            break;
    }
    return {0, tokens.size()};
}

HTMLMarkdown::Document HTMLMarkdown::convert(std::string_view html, const std::optional<platform::URL>& baseURL,
                                             const platform::CancellationToken& cancellation) {
    // Rendering follows the tokenizer, so the page's tokens are never all held at once. Every
    // candidate for the content is rendered while it may still be chosen, and dropped once it
    // cannot be.
    const std::size_t limit = outputLimit(html.size());
    ContentSelector selector;
    std::optional<Renderer> page(std::in_place, baseURL, limit, cancellation);
    std::optional<Renderer> article, main;
    std::size_t tokens = 0;
    cancellation.throwIfCancelled();
    std::optional<std::string> title = html::HTMLTokenizer::scan(
        html, tokenizing(),
        [&](HTMLToken&& token) {
            if (++tokens % tokensBetweenCancellationChecks == 0) cancellation.throwIfCancelled();
            if (selector.finished()) return;
            const auto belongs = selector.next(token);
            if (belongs.main) {
                if (!main) {
                    main.emplace(baseURL, limit, cancellation);
                    page.reset();
                    article.reset();
                }
                main->feed(token);
                return;
            }
            if (belongs.article) {
                if (!article) article.emplace(baseURL, limit, cancellation);
                article->feed(token);
            } else if (article && !selector.articleLive()) {
                article.reset();
            }
            page->feed(token);
        },
        cancellation);
    std::string markdown;
    switch (selector.chosen()) {
        case ContentSelector::Candidate::main:
            markdown = main->finish();
            break;
        case ContentSelector::Candidate::article:
            markdown = article->finish();
            break;
        case ContentSelector::Candidate::page:
            markdown = page->finish();
            break;
    }
    return Document{std::move(title), std::move(markdown)};
}

}  // namespace tovu
