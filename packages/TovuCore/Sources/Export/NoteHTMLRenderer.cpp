/*
 * Turns the parsed export tree into HTML by recursive descent: blocks hand their children back to
 * the block writers and their text to the inline writers, and text ends in appendEscaped. The
 * public methods that return a string wrap private append methods, except the ones for
 * attribute-heavy nodes (pictures, link cards, coloured highlights), which build their own string
 * and are appended by the caller. The only state is the two settings, which no method changes, so
 * calls may come in any order. Nothing here checks the tree: a node must carry the payload that
 * its kind promises.
 */
#include "TovuCore/Export/NoteHTMLRenderer.h"

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <array>

namespace tovu {
namespace {

// The result begins with a space because callers put it straight after the tag name; a column
// without alignment adds nothing at all.
std::string_view alignmentStyle(const std::optional<ExportTable::Alignment>& alignment) {
    if (!alignment) return "";
    switch (*alignment) {
        case ExportTable::Alignment::left:
            return " style=\"text-align: left\"";
        case ExportTable::Alignment::center:
            return " style=\"text-align: center\"";
        case ExportTable::Alignment::right:
            return " style=\"text-align: right\"";
    }
    return "";
}

// Bytes that need a look: the four markup characters, controls, and the lead bytes of C1 controls
// and of noncharacters.
constexpr auto attention = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("&<>\"")) table[static_cast<unsigned char>(c)] = true;
    // Tab, line feed and carriage return stay unmarked, so they are copied as they are.
    for (int byte = 0; byte < 0x20; ++byte) table[byte] = byte != '\t' && byte != '\n' && byte != '\r';
    table[0x7F] = true;
    table[0xC2] = true;
    table[0xEF] = true;
    // These bytes lead the four-byte characters, which hold the noncharacters at the end of planes
    // 1 to 16.
    for (int byte = 0xF0; byte <= 0xF4; ++byte) table[byte] = true;
    return table;
}();

// The length of the character at `at` that an HTML parser reports as an error (a control other
// than white space, a noncharacter), or 0 for any other.
std::size_t disallowedAt(std::string_view text, std::size_t at) {
    // Reading past the end gives 0, which fits none of the ranges tested below, so a sequence cut
    // off at the end of the text counts as allowed and is copied unchanged.
    const auto byte = [&](std::size_t index) {
        return at + index < text.size() ? static_cast<unsigned char>(text[at + index]) : 0;
    };
    const unsigned char lead = byte(0);
    // The caller has dealt with the markup characters before it asks, so an ASCII byte that gets
    // here is one of the marked controls.
    if (lead < 0x80) return 1;
    if (lead == 0xC2) return byte(1) >= 0x80 && byte(1) <= 0x9F ? 2 : 0;  // U+0080 to U+009F
    if (lead == 0xEF) {
        if (byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF) return 3;    // U+FDD0 to U+FDEF
        if (byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) return 3;  // U+FFFE, U+FFFF
        return 0;
    }
    // U+1FFFE, U+1FFFF and their kin on every plane: the last two bytes BF BE or BF BF after a
    // second byte whose low four bits are all set.
    if ((byte(1) & 0x0F) == 0x0F && byte(1) >= 0x80 && byte(2) == 0xBF && (byte(3) == 0xBE || byte(3) == 0xBF))
        return 4;
    // For example, U+1FFFE is F0 9F BF BE and passes the test above, while U+1F600, F0 9F 98 80,
    // fails it at the third byte and is kept.
    return 0;
}

// Escapes the markup characters and leaves out the characters an HTML parser reports as errors
// (as the Word writer does), copying spans without either whole.
void appendEscaped(std::string& escaped, std::string_view text) {
    // Unsigned rather than bool, so that four of them are or-ed without a branch between them.
    const auto needsLook = [&](std::size_t at) -> unsigned { return attention[static_cast<unsigned char>(text[at])]; };
    // Start of the span not copied yet: everything before it is already in the output, either as
    // it was, as an entity or left out.
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Most text needs no look at all: pass four bytes at a time while none does.
        while (at + 4 <= text.size() && !(needsLook(at) | needsLook(at + 1) | needsLook(at + 2) | needsLook(at + 3)))
            at += 4;
        // The fast loop can stop exactly at the end of the text, where reading the next byte would
        // be out of bounds.
        if (at == text.size()) break;
        const char c = text[at];
        if (!attention[static_cast<unsigned char>(c)]) continue;
        std::string_view entity;
        std::size_t length = 1;
        switch (c) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                length = disallowedAt(text, at);
                // This continues the outer loop and leaves the span start alone, so an allowed
                // character is copied later with its neighbours. Its remaining bytes are
                // continuation bytes, which the table does not mark.
                if (length == 0) continue;
        }
        // With "a<b" the loop stops at index 1, copies "a", adds the entity and sets the span
        // start to 2; the append after the loop then brings the "b".
        escaped.append(text.data() + from, at - from);
        // The entity is still empty for a disallowed character, which is how such a character
        // disappears.
        escaped += entity;
        // One less than the length, because the loop header adds the last step itself.
        at += length - 1;
        from = at + 1;
    }
    escaped.append(text.data() + from, text.size() - from);
}

// Gives the tag for kinds that are written as a bare element around their children. Null sends the
// caller on to the forms that need attributes or have no children. A highlight gets its tag here
// whatever its colour, so the caller has to sort out the coloured ones.
const char* wrappingTag(ExportInline::Kind kind) {
    using Kind = ExportInline::Kind;
    switch (kind) {
        case Kind::strong:
            return "strong";
        case Kind::emphasis:
            return "em";
        case Kind::strikethrough:
            return "del";
        case Kind::underline:
            return "u";
        case Kind::superscript:
            return "sup";
        case Kind::subscript:
            return "sub";
        case Kind::highlight:
            return "mark";
        default:
            return nullptr;
    }
}

}  // namespace

std::string NoteHTMLRenderer::escape(std::string_view text) {
    std::string escaped;
    // The unescaped size is only a starting guess: entities make the result longer and dropped
    // characters make it shorter.
    escaped.reserve(text.size());
    appendEscaped(escaped, text);
    return escaped;
}

// Text, code and plain wrappers, the bulk of every note, are written into the one growing string
// instead of each returning its own.
void NoteHTMLRenderer::appendInline(std::string& html, const ExportInline& node) const {
    using Kind = ExportInline::Kind;
    if (node.kind == Kind::text) {
        std::string_view text = node.text;
        // Each line is escaped by itself and the break element is added between lines, since
        // escaping the whole afterwards would turn the break into visible text. "a\nb" gives a, a
        // break element, a newline and b. Code below keeps its line feeds as they are.
        for (std::size_t line = text.find('\n'); line != std::string_view::npos; line = text.find('\n')) {
            appendEscaped(html, text.substr(0, line));
            html += "<br>\n";
            text.remove_prefix(line + 1);
        }
        appendEscaped(html, text);
    } else if (node.kind == Kind::code) {
        html += "<code>";
        appendEscaped(html, node.text);
        html += "</code>";
    } else if (const char* tag = wrappingTag(node.kind); tag && !(node.kind == Kind::highlight && node.color)) {
        // A coloured highlight has been kept out of this branch, because its element needs
        // attributes that only inlineNode writes.
        html += '<';
        html += tag;
        html += '>';
        for (const auto& child : node.children) appendInline(html, child);
        html += "</";
        html += tag;
        html += '>';
    } else if (node.kind == Kind::link) {
        html += "<a href=\"";
        appendEscaped(html, node.text);
        html += "\">";
        for (const auto& child : node.children) appendInline(html, child);
        html += "</a>";
    } else {
        // The kinds left are a coloured highlight, wikilink, image and embed. inlineNode calls
        // back into this method for the simpler kinds, so a kind must be written out in full by at
        // least one of the two, or they would call each other without end.
        html += inlineNode(node);
    }
}

std::string NoteHTMLRenderer::blocks(const std::vector<ExportBlock>& blocks) const {
    std::string html;
    appendBlocks(html, blocks);
    return html;
}

std::string NoteHTMLRenderer::block(const ExportBlock& b) const {
    std::string html;
    appendBlock(html, b);
    return html;
}

std::string NoteHTMLRenderer::inlines(const ExportInlines& inlines) const {
    std::string html;
    appendInlines(html, inlines);
    return html;
}

void NoteHTMLRenderer::appendInlines(std::string& html, const ExportInlines& inlines) const {
    for (const auto& node : inlines) appendInline(html, node);
}

void NoteHTMLRenderer::appendBlocks(std::string& html, const std::vector<ExportBlock>& blocks) const {
    for (const auto& b : blocks) appendBlock(html, b);
}

// Blocks, like inlines, are written into the one growing string: a nested list or quote would
// otherwise copy its whole text once for every level it sits under.
void NoteHTMLRenderer::appendBlock(std::string& html, const ExportBlock& b) const {
    using Kind = ExportBlock::Kind;
    switch (b.kind) {
        case Kind::heading: {
            // The level becomes a single digit, so it has to lie in the range of HTML headings, 1
            // to 6.
            const char level = static_cast<char>('0' + b.level);
            html += "<h";
            html += level;
            html += '>';
            appendInlines(html, b.inlines);
            html += "</h";
            html += level;
            html += ">\n";
            return;
        }
        case Kind::paragraph:
            // A tight paragraph is written bare, so that it gets no paragraph margins of its own;
            // a newline still separates it from what follows.
            if (!b.tight) html += "<p>";
            for (std::size_t index = 0; index < b.lines.size(); ++index) {
                if (index > 0) html += "<br>\n";
                appendInlines(html, b.lines[index]);
            }
            html += b.tight ? "\n" : "</p>\n";
            return;
        case Kind::code:
            html += "<pre><code";
            // Without a language the class is left out altogether, rather than ending in a bare
            // "language-".
            if (!b.language.empty()) {
                html += " class=\"language-";
                appendEscaped(html, b.language);
                html += '"';
            }
            html += '>';
            appendEscaped(html, b.text);
            html += "</code></pre>\n";
            return;
        case Kind::table:
            // The kind vouches for the payload: a table block must have its table, just as the
            // list and richLink cases below rely on theirs.
            appendTable(html, *b.table);
            return;
        case Kind::quote:
            html += "<blockquote>\n";
            appendBlocks(html, b.blocks);
            html += "</blockquote>\n";
            return;
        case Kind::callout:
            html += "<div class=\"callout callout-";
            // In a callout the language field holds the callout's kind, which becomes part of the
            // class, and the inlines hold its title.
            appendEscaped(html, b.language);
            html += "\">\n<div class=\"callout-title\">";
            appendInlines(html, b.inlines);
            html += "</div>\n";
            appendBlocks(html, b.blocks);
            html += "</div>\n";
            return;
        case Kind::list: {
            const auto& list = *b.list;
            if (!list.ordered) {
                html += "<ul>\n";
            } else if (list.start == 1) {
                html += "<ol>\n";
            } else {
                html += "<ol start=\"";
                html += std::to_string(list.start);
                html += "\">\n";
            }
            for (const auto& item : list.items) appendListItem(html, item);
            html += list.ordered ? "</ol>\n" : "</ul>\n";
            return;
        }
        case Kind::richLink:
            html += richLink(*b.richLink);
            return;
        case Kind::rule:
            html += "<hr>\n";
            return;
    }
}

// Counterpart of appendInline that returns a string. The simple kinds are passed to appendInline
// so that their markup exists once; the other kinds are written here.
std::string NoteHTMLRenderer::inlineNode(const ExportInline& node) const {
    using Kind = ExportInline::Kind;
    switch (node.kind) {
        case Kind::text:
        case Kind::code:
        case Kind::strong:
        case Kind::emphasis:
        case Kind::strikethrough:
        case Kind::underline:
        case Kind::superscript:
        case Kind::subscript: {
            std::string html;
            appendInline(html, node);
            return html;
        }
        case Kind::highlight:
            if (!node.color) {
                std::string html;
                appendInline(html, node);
                return html;
            }
            // The mark carries the colour twice: by name in a data attribute and as an inline
            // background, which shows without any style sheet rule for that colour.
            return "<mark data-highlight=\"" + std::string(rawValue(*node.color)) + "\" style=\"background-color: #" +
                   std::string(highlightFillHex(*node.color)) + "\">" + inlines(node.children) + "</mark>";
        case Kind::link:
            // appendInline writes links by itself, so this case serves direct calls only, and both
            // must produce the same markup.
            return "<a href=\"" + escape(node.text) + "\">" + inlines(node.children) + "</a>";
        case Kind::wikilink:
            return "<span class=\"wikilink\">" + escape(node.text) + "</span>";
        case Kind::image:
            return image(*node.image);
        case Kind::embed:
            // A link needs both the setting and an archive name; an embed that lacks either keeps
            // its text in a span, so nothing points to a file that is not there.
            if (linksAttachments && node.archiveName) {
                // The order matters: the name is first encoded as a URL path, and the result is
                // then escaped for the attribute. The other way round, the entities would be taken
                // for part of the file name.
                return "<a class=\"embed\" href=\"" + escape(platform::addingPathPercentEncoding(*node.archiveName)) +
                       "\">" + escape(node.text) + "</a>";
            }
            return "<span class=\"embed\">" + escape(node.text) + "</span>";
    }
    return "";
}

std::string NoteHTMLRenderer::table(const ExportTable& table) const {
    std::string html;
    appendTable(html, table);
    return html;
}

void NoteHTMLRenderer::appendTable(std::string& html, const ExportTable& table) const {
    html += "<table>\n<thead><tr>";
    for (std::size_t column = 0; column < table.header.size(); ++column) {
        html += "<th";
        // The alignments are indexed by column without a check, so they must cover the header and
        // also the longest row.
        html += alignmentStyle(table.alignments[column]);
        html += '>';
        appendInlines(html, table.header[column]);
        html += "</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    for (const auto& row : table.rows) {
        html += "<tr>";
        // A row writes as many cells as it has; a short one is not filled up to the header's
        // width.
        for (std::size_t column = 0; column < row.size(); ++column) {
            html += "<td";
            html += alignmentStyle(table.alignments[column]);
            html += '>';
            appendInlines(html, row[column]);
            html += "</td>";
        }
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

std::string NoteHTMLRenderer::listItem(const ExportListItem& item) const {
    std::string html;
    appendListItem(html, item);
    return html;
}

void NoteHTMLRenderer::appendListItem(std::string& html, const ExportListItem& item) const {
    if (!item.task) {
        html += "<li>";
        appendBlocks(html, item.blocks);
        html += "</li>\n";
        return;
    }
    std::string_view kind;
    std::string_view checkbox;
    // Open and in-progress tasks share the empty box and differ only in their class. A cancelled
    // task also has the class "done", so style rules for done tasks reach it too.
    switch (*item.task) {
        case ExportListItem::Task::open:
            kind = "task", checkbox = "&#9744;";
            break;
        case ExportListItem::Task::done:
            kind = "task done", checkbox = "&#9745;";
            break;
        case ExportListItem::Task::inProgress:
            kind = "task in-progress", checkbox = "&#9744;";
            break;
        case ExportListItem::Task::cancelled:
            kind = "task done cancelled", checkbox = "&#9746;";
            break;
    }
    html += "<li class=\"";
    html += kind;
    html += "\"><span class=\"checkbox\">";
    html += checkbox;
    // The variation selector U+FE0E asks for the plain text form of the box instead of an emoji.
    // It and the box are ready-made character references and must not go through the escaper.
    html += "&#xFE0E;</span><span class=\"task-text\">";
    appendBlocks(html, item.blocks);
    html += "</span></li>\n";
}

std::string NoteHTMLRenderer::image(const ExportImage& image) const {
    std::string source;
    // A remote picture stays a reference to its address; any other is embedded as a data URI, so
    // the document needs no file beside it.
    if (image.sourceKind == ExportImage::SourceKind::remote) {
        source = escape(image.url);
    } else {
        // The bytes as the document carries them: a type browsers cannot draw is redrawn when
        // there is a redrawing; bytes no codec reads stay, and the reader sees the alt text.
        std::optional<ExportPicture> redrawn;
        // The result stays empty when there is no redrawing, when browsers can show the type
        // anyway, or when the redrawing gives nothing; the original bytes and type are then used.
        if (redrawPicture && !ExportPicture::browsersShow(image.mimeType)) redrawn = redrawPicture(image.data);
        source = redrawn ? "data:" + redrawn->mimeType + ";base64," + platform::base64Encode(redrawn->data)
                         : "data:" + image.mimeType + ";base64," + platform::base64Encode(image.data);
    }
    // Only the width is written, so the browser derives the height and the proportions hold.
    const std::string width = image.width ? " width=\"" + std::to_string(*image.width) + "\"" : std::string();
    return "<img src=\"" + source + "\" alt=\"" + escape(image.alt) + "\"" + width + ">";
}

std::string NoteHTMLRenderer::richLink(const ExportRichLink& link) const {
    std::string html = "<div class=\"richlink\"><table class=\"richlink-card\"><tr>";
    // Without a picture the whole cell is left out, and the card becomes a single column of text.
    if (link.image) html += "<td class=\"richlink-image\">" + image(*link.image) + "</td>";
    html += "<td class=\"richlink-text\"><div class=\"richlink-title\"><a href=\"" + escape(link.url) + "\">" +
            escape(link.title) + "</a></div>";
    if (link.description) html += "<div class=\"richlink-description\">" + escape(*link.description) + "</div>";
    html += "<div class=\"richlink-host\">" + escape(link.host) + "</div></td></tr></table></div>\n";
    return html;
}

}  // namespace tovu
