/*
 * Writes the parsed export tree as the WordprocessingML of a ".docx" body. Formatting is inherited
 * downwards: a Context travels through the blocks and a RunStyle through the inlines, each copied
 * before a change so that siblings are unaffected. What the body refers to gathers in the writer
 * meanwhile: relationships, media files, numbered lists and the picture count. The body therefore
 * has to be written before the package parts are assembled from these, and since nothing here
 * resets them, one writer serves one document.
 */
#include "TovuCore/Export/WordDocumentWriter.h"

#include "TovuCore/Export/WordPicture.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovu {
namespace {

constexpr std::string_view relationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A thin empty paragraph, exactly 6 points high (120 twentieths), for use after a table. Word
// joins two tables that directly follow each other, so something has to stand between them.
constexpr std::string_view spacer =
    "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"120\" w:lineRule=\"exact\"/></w:pPr></w:p>";
// An inch is 914400 EMU and 96 pixels, which gives 9525 for one pixel.
constexpr std::int64_t emuPerPixel = 9525;

// An external target is marked as such, because Word would otherwise look for it as a part inside
// the package. Only the target is escaped: the id and type come from this code and contain no
// markup characters.
std::string relationship(std::string_view id, std::string_view type, std::string_view target, bool external = false) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(relationshipTypes) + std::string(type) +
           "\" Target=\"" + WordDocumentWriter::escape(target) + "\"" + (external ? " TargetMode=\"External\"" : "") +
           "/>";
}

// The properties come first because the format allows them only as the first child of a paragraph.
std::string paragraph(const std::string& properties, const std::string& runs) {
    return "<w:p>" + properties + runs + "</w:p>";
}

// Width of the text column: the page less two margins of 1440 twips, at 635 EMU per twip. Letter
// gives (12240 - 2880) * 635 = 5943600 and A4 (11906 - 2880) * 635 = 5731510. A change to the page
// size or margins in body has to be repeated here.
std::int64_t columnEMU(WordPaper paper) { return paper == WordPaper::letter ? 5943600 : 5731510; }

}  // namespace

WordDocumentWriter::WordDocumentWriter(WordPaper paper) : paper_(paper) {
    // The ids follow the positions in the list, 1 to 4, so the first one handed out later is rId5.
    relationships_ = {relationship("rId1", "styles", "styles.xml"), relationship("rId2", "settings", "settings.xml"),
                      relationship("rId3", "numbering", "numbering.xml"),
                      relationship("rId4", "theme", "theme/theme1.xml")};
}

// The id comes from the current count and reserves nothing: the caller must add its relationship
// before anyone asks again, or two would share an id.
std::string WordDocumentWriter::nextRelationshipID() const { return "rId" + std::to_string(relationships_.size() + 1); }

std::string WordDocumentWriter::escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 scalar = 0;
        // The ICU macro decodes one character and moves the offset behind it; it yields a negative
        // value for ill-formed bytes.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) continue;  // ill-formed bytes have no place in XML either
        switch (scalar) {
            case '"':
                escaped += "&quot;";
                continue;
            case '&':
                escaped += "&amp;";
                continue;
            case '<':
                escaped += "&lt;";
                continue;
            case '>':
                escaped += "&gt;";
                continue;
            default:
                break;
        }
        // XML 1.0 forbids these characters even as references, and a single one would make the
        // whole part unreadable. DEL and the C1 controls are permitted in XML and stay, unlike in
        // the HTML export.
        if ((scalar < 0x20 && scalar != '\t' && scalar != '\n' && scalar != '\r') || scalar == 0xFFFE ||
            scalar == 0xFFFF) {
            continue;
        }
        // The character's original bytes are copied, so nothing has to be encoded again.
        escaped.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return escaped;
}

// Collects the visible characters without formatting; the table writer uses it to estimate column
// widths. A link counts with its label and not its address, and a picture with its alt text.
std::string WordDocumentWriter::plainText(const ExportInlines& inlines) {
    std::string text;
    for (const auto& node : inlines) {
        switch (node.kind) {
            case ExportInline::Kind::text:
            case ExportInline::Kind::code:
            case ExportInline::Kind::wikilink:
            case ExportInline::Kind::embed:
                text += node.text;
                break;
            case ExportInline::Kind::image:
                text += node.image->alt;
                break;
            default:
                text += plainText(node.children);
        }
    }
    return text;
}

// The schema prescribes the order of these elements, so a new property has to go in at its proper
// place and not simply at the end.
std::string WordDocumentWriter::RunStyle::xml() const {
    std::string xml;
    if (hyperlink) {
        // A run can have just one character style. Code inside a link therefore keeps the link
        // style and gets its font set directly.
        xml += "<w:rStyle w:val=\"Hyperlink\"/>";
        if (code) xml += "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\" w:cs=\"Consolas\"/>";
    } else if (code) {
        xml += "<w:rStyle w:val=\"InlineCode\"/>";
    }
    if (bold) xml += "<w:b/><w:bCs/>";
    if (italic) xml += "<w:i/><w:iCs/>";
    if (strike) xml += "<w:strike/>";
    if (color) xml += "<w:color w:val=\"" + *color + "\"/>";
    // Sizes are in half-points, so 20 means 10 points; the second element covers complex scripts.
    if (size) xml += "<w:sz w:val=\"" + std::to_string(*size) + "\"/><w:szCs w:val=\"" + std::to_string(*size) + "\"/>";
    // The highlight element knows only a fixed set of named colours. A highlight with its own
    // colour is written as shading further down, and never as both.
    if (highlight && !highlightFill) xml += "<w:highlight w:val=\"yellow\"/>";
    if (underline && !hyperlink) xml += "<w:u w:val=\"single\"/>";
    if (highlightFill) xml += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + *highlightFill + "\"/>";
    if (verticalAlign) xml += "<w:vertAlign w:val=\"" + *verticalAlign + "\"/>";
    // A run without formatting gets no properties element.
    return xml.empty() ? xml : "<w:rPr>" + xml + "</w:rPr>";
}

// As with runs, the schema fixes the order of the child elements, from the style down to the
// formatting of the paragraph mark.
std::string WordDocumentWriter::ParagraphProperties::xml() const {
    std::string xml;
    if (style) xml += "<w:pStyle w:val=\"" + *style + "\"/>";
    if (keepNext) xml += "<w:keepNext/>";
    // The pair holds the numbering id first and the list level second, while the XML names the
    // level first.
    if (numbering) {
        xml += "<w:numPr><w:ilvl w:val=\"" + std::to_string(numbering->second) + "\"/><w:numId w:val=\"" +
               std::to_string(numbering->first) + "\"/></w:numPr>";
    }
    if (borderLeft || borderBottom) {
        xml += "<w:pBdr>";
        // Border sizes are in eighths of a point: 24 is a bar 3 points wide, and 6 is a line of
        // three quarters of a point.
        if (borderLeft) xml += "<w:left w:val=\"single\" w:sz=\"24\" w:space=\"8\" w:color=\"" + *borderLeft + "\"/>";
        if (borderBottom) xml += "<w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/>";
        xml += "</w:pBdr>";
    }
    if (fill) xml += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + *fill + "\"/>";
    if (spacingAfter || line) {
        xml += "<w:spacing";
        if (spacingAfter) xml += " w:after=\"" + std::to_string(*spacingAfter) + "\"";
        // With the "auto" rule the line height counts in 240ths of a line, so 240 is single
        // spacing.
        if (line) xml += " w:line=\"" + std::to_string(*line) + "\" w:lineRule=\"auto\"";
        xml += "/>";
    }
    if (indentLeft || hanging) {
        xml += "<w:ind";
        if (indentLeft) xml += " w:left=\"" + std::to_string(*indentLeft) + "\"";
        if (hanging) xml += " w:hanging=\"" + std::to_string(*hanging) + "\"";
        xml += "/>";
    }
    if (justification) xml += "<w:jc w:val=\"" + *justification + "\"/>";
    // This formats the paragraph mark, from which Word takes the look of the bullet or number, so
    // the marker is struck through along with the text.
    if (markStrike) xml += "<w:rPr><w:strike/></w:rPr>";
    return xml.empty() ? xml : "<w:pPr>" + xml + "</w:pPr>";
}

// Turns the inherited context into the properties of one paragraph. Word has no container for a
// callout here, so its bar and fill are repeated on every paragraph inside it.
WordDocumentWriter::ParagraphProperties WordDocumentWriter::properties(const Context& context) {
    ParagraphProperties properties;
    properties.style = context.style;
    if (context.callout) {
        properties.borderLeft = context.callout->border;
        properties.fill = context.callout->fill;
    }
    // A zero indent stays unset, which leaves the indent of the paragraph style in force; writing
    // 0 would override it.
    if (context.indent > 0) properties.indentLeft = context.indent;
    return properties;
}

// Gives border and fill for a callout kind. The comparison is exact, so "Warning" with a capital,
// like any unknown kind, ends at the default pair.
WordDocumentWriter::Callout WordDocumentWriter::calloutColors(std::string_view kind) {
    const auto among = [&](std::initializer_list<std::string_view> kinds) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    if (among({"warning", "caution", "attention"})) return {"E8A317", "FFF8E6"};
    if (among({"danger", "error", "bug", "failure"})) return {"D93025", "FDEEED"};
    if (among({"tip", "success", "check", "done"})) return {"1E8E3E", "ECF7EF"};
    return {"7A5AF8", "F6F3FF"};
}

std::string WordDocumentWriter::body(std::string_view title, const std::vector<ExportBlock>& content) {
    ParagraphProperties titleProperties;
    titleProperties.style = "Title";
    std::string xml = paragraph(titleProperties.xml(), runs(title, {}));
    xml += blocks(content, {});
    // Page sizes are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, the other
    // size is A4. The section properties must come after all content, as the last element of the
    // body.
    xml += paper_ == WordPaper::letter ? "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                                       : "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
    xml +=
        "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
        "w:gutter=\"0\"/><w:cols w:space=\"720\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>";
    return xml;
}

std::string WordDocumentWriter::blocks(const std::vector<ExportBlock>& content, const Context& context) {
    std::string xml;
    for (const auto& b : content) xml += block(b, context);
    return xml;
}

std::string WordDocumentWriter::block(const ExportBlock& b, const Context& context) {
    using Kind = ExportBlock::Kind;
    switch (b.kind) {
        case Kind::heading: {
            auto p = properties(context);
            // The heading style replaces an inherited one such as "Quote", while the indent and
            // the callout colours of the context remain.
            p.style = "Heading" + std::to_string(b.level);
            return paragraph(p.xml(), inlines(b.inlines, {}));
        }
        case Kind::paragraph:
            return paragraph(properties(context).xml(), lineRuns(b.lines, {}));
        case Kind::code: {
            auto p = properties(context);
            p.style = "Code";
            // The whole code block is one paragraph: runs turns its line feeds into breaks, so the
            // lines stay together under one style.
            return paragraph(p.xml(), runs(b.text, {}));
        }
        case Kind::table:
            return table(*b.table, context) + std::string(spacer);
        case Kind::quote: {
            Context quoted = context;
            // Setting the style again changes nothing for a quote inside a quote, so nested quotes
            // look like a single level.
            quoted.style = "Quote";
            return blocks(b.blocks, quoted);
        }
        case Kind::callout: {
            const Callout colors = calloutColors(b.language);
            ParagraphProperties p;
            // Built by hand instead of through properties, because the title takes the colours of
            // this callout and not those of one around it.
            p.style = context.style;
            // Keeps the title on the same page as the paragraph after it.
            p.keepNext = true;
            p.borderLeft = colors.border;
            p.fill = colors.fill;
            if (context.indent > 0) p.indentLeft = context.indent;
            RunStyle bold;
            bold.bold = true;
            std::string xml = paragraph(p.xml(), inlines(b.inlines, bold));
            // The inner blocks get these colours in a copy, so blocks after a nested callout
            // return to the colours of the outer one.
            Context inner = context;
            inner.callout = colors;
            return xml + blocks(b.blocks, inner);
        }
        case Kind::list:
            return list(*b.list, context);
        case Kind::richLink:
            return richLink(*b.richLink, context) + std::string(spacer);
        case Kind::rule: {
            auto p = properties(context);
            // A rule is an empty paragraph with a line below it.
            p.borderBottom = true;
            return paragraph(p.xml(), "");
        }
    }
    return "";
}

std::string WordDocumentWriter::inlines(const ExportInlines& nodes, const RunStyle& style) {
    std::string xml;
    for (const auto& node : nodes) xml += inlineNode(node, style);
    return xml;
}

std::string WordDocumentWriter::lineRuns(const std::vector<ExportInlines>& lines, const RunStyle& style) {
    std::string xml;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) xml += "<w:r><w:br/></w:r>";
        xml += inlines(lines[index], style);
    }
    return xml;
}

// Splits the text at line feeds and tabs, which have elements of their own in Word, and repeats
// the same properties on each run. "a\tb\nc" becomes five runs: a, tab, b, break, c.
std::string WordDocumentWriter::runs(std::string_view text, const RunStyle& style) {
    if (text.empty()) return "";
    const std::string rPr = style.xml();
    std::string xml;
    std::size_t lineStart = 0;
    for (bool firstLine = true;; firstLine = false) {
        // When nothing is found, the search returns the largest possible value, which the minimum
        // turns into the end of the text.
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        if (!firstLine) xml += "<w:r>" + rPr + "<w:br/></w:r>";
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        std::size_t pieceStart = 0;
        for (bool firstPiece = true;; firstPiece = false) {
            const std::size_t pieceEnd = std::min(line.find('\t', pieceStart), line.size());
            if (!firstPiece) xml += "<w:r>" + rPr + "<w:tab/></w:r>";
            const std::string_view piece = line.substr(pieceStart, pieceEnd - pieceStart);
            // Empty pieces write no run, so two tabs in a row are just two tab runs. The space
            // attribute keeps leading and trailing blanks, which would otherwise be dropped.
            if (!piece.empty()) xml += "<w:r>" + rPr + "<w:t xml:space=\"preserve\">" + escape(piece) + "</w:t></w:r>";
            if (pieceEnd == line.size()) break;
            pieceStart = pieceEnd + 1;
        }
        // A text that ends in a line feed goes round once more with an empty line, so its last
        // break is kept.
        if (lineEnd == text.size()) break;
        lineStart = lineEnd + 1;
    }
    return xml;
}

std::string WordDocumentWriter::inlineNode(const ExportInline& node, const RunStyle& style) {
    using Kind = ExportInline::Kind;
    // Works on a copy, so nested formats add up: emphasis inside strong text comes out both bold
    // and italic, while the caller's style stays as it was.
    RunStyle inner = style;
    switch (node.kind) {
        case Kind::text:
            return runs(node.text, style);
        case Kind::code:
            inner.code = true;
            return runs(node.text, inner);
        case Kind::strong:
            inner.bold = true;
            return inlines(node.children, inner);
        case Kind::emphasis:
            inner.italic = true;
            return inlines(node.children, inner);
        case Kind::strikethrough:
            inner.strike = true;
            return inlines(node.children, inner);
        case Kind::underline:
            inner.underline = true;
            return inlines(node.children, inner);
        case Kind::superscript:
            // A run has one vertical position, so with superscript and subscript nested the inner
            // one wins.
            inner.verticalAlign = "superscript";
            return inlines(node.children, inner);
        case Kind::subscript:
            inner.verticalAlign = "subscript";
            return inlines(node.children, inner);
        case Kind::highlight:
            inner.highlight = true;
            // Without a colour of its own, a highlight nested in a coloured one keeps the outer
            // fill.
            if (node.color) inner.highlightFill = std::string(highlightFillHex(*node.color));
            return inlines(node.children, inner);
        case Kind::link:
            // Hyperlinks are not nested: inside a link, a further link contributes only its text,
            // and the outer target holds.
            if (style.hyperlink) return inlines(node.children, style);
            inner.hyperlink = true;
            return hyperlink(node.text, inlines(node.children, inner));
        case Kind::wikilink:
            return runs(node.text, style);
        case Kind::image: {
            // A picture that cannot be drawn falls back in steps: a remote one becomes a link
            // labelled with its alt text, or with its address if that is empty; an unreadable one,
            // or a remote one already inside a link, leaves its alt text.
            if (auto run = drawing(*node.image, std::nullopt, std::nullopt)) return *run;
            const ExportImage& image = *node.image;
            if (image.sourceKind == ExportImage::SourceKind::remote && !style.hyperlink) {
                inner.hyperlink = true;
                return hyperlink(image.url, runs(image.alt.empty() ? image.url : image.alt, inner));
            }
            return runs(image.alt, style);
        }
        case Kind::embed:
            // The archive name is a path relative to the document, so the link works while the
            // attachment lies beside it. Without a name, or inside another link, the text is set
            // in italics instead.
            if (node.archiveName && !style.hyperlink) {
                inner.hyperlink = true;
                return hyperlink(*node.archiveName, runs(node.text, inner));
            }
            inner.italic = true;
            return runs(node.text, inner);
    }
    return "";
}

std::string WordDocumentWriter::hyperlink(std::string_view url, const std::string& inner) {
    std::string target;
    // An address with a scheme counts as already encoded, so only its spaces are replaced;
    // encoding it again would turn the percent sign of "%20" into "%25". Anything else is a
    // relative path and is encoded in full.
    if (url.find("://") != std::string_view::npos || url.rfind("mailto:", 0) == 0) {
        for (const char c : url) target += c == ' ' ? std::string("%20") : std::string(1, c);
    } else {
        target = platform::addingPathPercentEncoding(url);
    }
    // Links with the same target share one relationship: the first creates it, and later ones find
    // its id in the map.
    auto [found, made] = hyperlinkIDs_.try_emplace(target);
    if (made) {
        // The id must be taken before the relationship is added, since it is derived from the
        // number already present.
        found->second = nextRelationshipID();
        relationships_.push_back(relationship(found->second, "hyperlink", target, true));
    }
    return "<w:hyperlink r:id=\"" + found->second + "\" w:history=\"1\">" + inner + "</w:hyperlink>";
}

std::string WordDocumentWriter::list(const ExportList& list, const Context& context) {
    // Word has nine list levels, 0 to 8; deeper lists stay on the last one.
    const int level = std::min(context.listLevel, 8);
    int numberID = 1;
    if (list.ordered) {
        // Every ordered list gets a numbering of its own, so its count begins afresh at its own
        // start value. It is recorded before the items are written, so nested lists get later
        // numbers.
        orderedLists_.push_back({level, list.start});
        // Number 1 is for bullets and 2 for task items, so the first ordered list gets 1 + 2 = 3.
        // The numbering part has to define its entries by the same scheme.
        numberID = static_cast<int>(orderedLists_.size()) + 2;
    }
    std::string xml;
    for (const auto& item : list.items) {
        std::vector<ExportInlines> lines;
        auto rest = item.blocks.begin();
        // Only a leading paragraph can share the line with the marker. An item that begins with
        // another block gets an empty marker paragraph, and that block follows below.
        if (rest != item.blocks.end() && rest->kind == ExportBlock::Kind::paragraph) {
            lines = rest->lines;
            ++rest;
        }
        auto p = properties(context);
        p.style = "ListParagraph";
        // The indent has to come from the numbering level; a direct one inherited from an outer
        // item would override it.
        p.indentLeft.reset();
        // A task item takes the task numbering even in an ordered list, and then uses up none of
        // that list's numbers.
        p.numbering = std::pair{item.task ? 2 : numberID, level};
        RunStyle style;
        if (item.task == ExportListItem::Task::done || item.task == ExportListItem::Task::cancelled) {
            p.markStrike = true;
            style.strike = true;
        }
        xml += paragraph(p.xml(), lineRuns(lines, style));
        // Starts from an empty context, so only what is set here reaches the later blocks of the
        // item; strikethrough does not.
        Context inner;
        inner.style = context.style == "Quote" ? "Quote" : "ListParagraph";
        // Half an inch, 720 twips, for each level: 720 at level 0 and 1440 at level 1. As the
        // level is capped, the indent stops at 9 * 720 = 6480.
        inner.indent = (level + 1) * 720;
        inner.listLevel = level + 1;
        inner.callout = context.callout;
        for (; rest != item.blocks.end(); ++rest) xml += block(*rest, inner);
    }
    return xml;
}

std::string WordDocumentWriter::table(const ExportTable& table, const Context& context) {
    // The header decides the number of columns: shorter rows are filled with empty cells, and
    // surplus cells are left out.
    const std::size_t columns = table.header.size();
    if (columns == 0) return "";
    const int available = textColumnTwips(paper_) - context.indent;
    std::vector<int> weights(columns);
    for (std::size_t column = 0; column < columns; ++column) {
        // Counted in graphemes, so a letter with a combining mark is one unit of width and not
        // two.
        std::size_t longest = platform::graphemeCount(plainText(table.header[column]));
        for (const auto& row : table.rows) {
            if (column < row.size()) longest = std::max(longest, platform::graphemeCount(plainText(row[column])));
        }
        // The limits keep a column of tiny entries usable and stop one long text from squeezing
        // the others. The lower one also ensures that the total divided by below is never zero.
        weights[column] = static_cast<int>(std::clamp<std::size_t>(longest, 3, 40));
    }
    int total = 0;
    for (const int weight : weights) total += weight;
    std::vector<int> widths(columns);
    for (std::size_t column = 0; column < columns; ++column) {
        // With 9000 twips available and longest texts of 10 and 100, the weights are 10 and 40 and
        // the widths 1800 and 7200. Division rounds down, so the sum may fall a few twips short.
        widths[column] = static_cast<int>(static_cast<std::int64_t>(available) * weights[column] / total);
    }
    std::string xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>";
    if (context.indent > 0) xml += "<w:tblInd w:w=\"" + std::to_string(context.indent) + "\" w:type=\"dxa\"/>";
    xml += "<w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        xml += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
    }
    xml +=
        "</w:tblBorders><w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" "
        "w:lastColumn=\"0\" "
        "w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
    for (const int width : widths) xml += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
    xml += "</w:tblGrid>";
    const auto row = [&](const std::vector<ExportInlines>& cells, bool header) {
        // The header mark makes Word repeat this row at the top of every page the table reaches.
        std::string out = header ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
        RunStyle style;
        style.bold = header;
        for (std::size_t column = 0; column < columns; ++column) {
            ParagraphProperties p;
            // The alignment's raw name goes directly into the XML, so it must be a value Word
            // accepts there. There must be an entry for each header column.
            if (const auto& alignment = table.alignments[column]) p.justification = std::string(rawValue(*alignment));
            // Word requires a paragraph in every cell, so a missing cell still gets an empty one.
            out += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(widths[column]) + "\" w:type=\"dxa\"/></w:tcPr>" +
                   paragraph(p.xml(), column < cells.size() ? inlines(cells[column], style) : std::string()) +
                   "</w:tc>";
        }
        return out + "</w:tr>";
    };
    xml += row(table.header, true);
    for (const auto& r : table.rows) xml += row(r, false);
    return xml + "</w:tbl>";
}

std::optional<std::string> WordDocumentWriter::drawing(const ExportImage& image, std::optional<std::int64_t> width,
                                                       std::optional<double> crop) {
    if (image.sourceKind == ExportImage::SourceKind::remote) return std::nullopt;
    const auto picture = WordPicture::make(image.data, image.mimeType);
    // Both early returns come before any count, file or relationship is added, so a picture that
    // fails leaves no trace in the package.
    if (!picture) return std::nullopt;
    // The count names the media file and serves as the drawing's id, so both stay unique. A
    // picture used twice is stored twice.
    const int n = ++drawingCount_;
    const std::string fileName = "image" + std::to_string(n) + "." + picture->fileExtension;
    media_.push_back({fileName, picture->data});
    const std::string id = nextRelationshipID();
    relationships_.push_back(relationship(id, "image", "media/" + fileName));
    const double aspect = static_cast<double>(picture->pixelWidth) / picture->pixelHeight;
    double displayAspect = aspect;
    std::string sourceRect;
    if (crop) {
        const double target = *crop;
        if (aspect > target) {
            // Crop amounts are in 1/100000 of the side. A picture of 300 by 100 has aspect 3; for
            // a target of 1.5 it loses (1 - 0.5) * 0.5 = 25000 on the left and as much on the
            // right.
            const auto side = static_cast<std::int64_t>((1 - target / aspect) * 0.5 * 100000);
            sourceRect = "<a:srcRect l=\"" + std::to_string(side) + "\" r=\"" + std::to_string(side) + "\"/>";
        } else if (aspect < target) {
            // Too tall for the target: aspect 1 against 1.5 loses 16666, about a sixth, at the top
            // and at the bottom.
            const auto side = static_cast<std::int64_t>((1 - aspect / target) * 0.5 * 100000);
            sourceRect = "<a:srcRect t=\"" + std::to_string(side) + "\" b=\"" + std::to_string(side) + "\"/>";
        }
        // The height must follow the cropped shape, or the remaining part would be stretched.
        displayAspect = target;
    }
    // A width hint so large that it overflows in EMU saturates; the column caps it anyway.
    const std::int64_t hint = image.width.value_or(picture->pixelWidth);
    // A width from the caller wins over the picture's own. The test by division comes before the
    // multiplication so that this cannot overflow, and a negative hint counts as 0.
    const std::int64_t wanted = width ? *width
                                : hint > std::numeric_limits<std::int64_t>::max() / emuPerPixel
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : std::max<std::int64_t>(hint, 0) * emuPerPixel;
    // On letter paper 624 pixels fill the column. A picture 800 pixels wide asks for 7620000 EMU
    // and gets 5943600, and the height below is derived from that reduced width.
    const std::int64_t cx = std::min(wanted, columnEMU(paper_));
    const auto cy = static_cast<std::int64_t>(static_cast<double>(cx) / displayAspect);
    // The size appears twice in the markup, for the frame and for the picture in it; sharing one
    // string keeps the two equal.
    const std::string extent = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
    const std::string alt = escape(image.alt);
    const std::string number = std::to_string(n);
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + extent +
           "/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + number + "\" name=\"Picture " +
           number + "\" descr=\"" + alt +
           "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
           "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" +
           number + "\" name=\"" + escape(fileName) + "\" descr=\"" + alt +
           "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + id + "\"/>" + sourceRect +
           "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " +
           extent +
           "/></a:xfrm><a:prstGeom "
           "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></"
           "w:drawing></w:r>";
}

std::string WordDocumentWriter::richLink(const ExportRichLink& link, const Context& context) {
    const int available = textColumnTwips(paper_) - context.indent;
    std::optional<std::string> picture;
    // The width is that of the picture cell without its padding: (1872 - 2 * 115) twips * 635 =
    // 1042670 EMU. A new cell width or margin needs a new value here.
    if (link.image) picture = drawing(*link.image, 1042670, 1.5);
    // The layout depends on whether the drawing succeeded, not on whether the link has an image: a
    // remote or unreadable one also gives the single wide column.
    const std::vector<int> columns = picture ? std::vector<int>{1872, available - 1872} : std::vector<int>{available};
    std::string xml = "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::to_string(available) + "\" w:type=\"dxa\"/>";
    if (context.indent > 0) xml += "<w:tblInd w:w=\"" + std::to_string(context.indent) + "\" w:type=\"dxa\"/>";
    xml +=
        "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"BFBFBF\"/><w:left w:val=\"single\" "
        "w:sz=\"4\" "
        "w:space=\"0\" w:color=\"BFBFBF\"/><w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
        "w:color=\"BFBFBF\"/><w:right "
        "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"BFBFBF\"/><w:insideH w:val=\"nil\"/><w:insideV "
        "w:val=\"nil\"/>"
        "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"115\" w:type=\"dxa\"/><w:left "
        "w:w=\"115\" "
        "w:type=\"dxa\"/><w:bottom w:w=\"115\" w:type=\"dxa\"/><w:right w:w=\"115\" "
        "w:type=\"dxa\"/></w:tblCellMar><w:tblLook "
        "w:val=\"0000\" w:firstRow=\"0\" w:lastRow=\"0\" w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"1\" "
        "w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
    for (const int width : columns) xml += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
    // Keeps the card in one piece instead of letting it break across pages.
    xml += "</w:tblGrid><w:tr><w:trPr><w:cantSplit/></w:trPr>";
    // Opens a cell and leaves it open; the caller adds the paragraphs and the closing tag.
    const auto cell = [](int width) {
        return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) +
               "\" w:type=\"dxa\"/><w:vAlign w:val=\"center\"/></w:tcPr>";
    };
    // Space after is in twentieths of a point, so 40 is 2 points; the line height is single.
    const auto spacing = [](int after) {
        ParagraphProperties p;
        p.spacingAfter = after;
        p.line = 240;
        return p.xml();
    };
    if (picture) xml += cell(1872) + paragraph(spacing(0), *picture) + "</w:tc>";
    RunStyle title;
    title.bold = true;
    title.hyperlink = true;
    // The last column is the text column with or without a picture.
    xml += cell(columns.back()) + paragraph(spacing(40), hyperlink(link.url, runs(link.title, title)));
    if (link.description) {
        RunStyle description;
        description.color = "595959";
        description.size = 20;
        xml += paragraph(spacing(40), runs(*link.description, description));
    }
    RunStyle host;
    host.color = "7F7F7F";
    host.size = 18;
    // The host is written in every card, so its paragraph is the place where the cell, row and
    // table are closed.
    xml += paragraph(spacing(0), runs(link.host, host)) + "</w:tc></w:tr></w:tbl>";
    return xml;
}

}  // namespace tovu
