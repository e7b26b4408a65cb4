#pragma once

#include "TovuCore/Export/ExportDocument.h"
#include "TovuCore/Export/WordPaper.h"
#include "TovuPlatform/base/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Writes one note's export tree as the content of a WordprocessingML `w:body`, by concatenating
// XML text, and collects what the package's other parts need: the main document's
// relationships (hyperlinks and pictures, ids dense in order of first use after the four fixed
// ones), the picture files for "word/media/", and the ordered lists the numbering must define.
//
// Contract: one writer per document, `body` called once; nothing fails. All text goes through
// `escape`, which also drops the scalars XML 1.0 forbids, so any note gives well-formed XML.
// Pictures are never wider than the text column; one that cannot be placed becomes its text.
class WordDocumentWriter {
public:
    struct RunStyle {
        bool bold = false;
        bool italic = false;
        bool strike = false;
        bool highlight = false;
        std::optional<std::string> highlightFill;
        bool underline = false;
        std::optional<std::string> verticalAlign;
        bool code = false;
        bool hyperlink = false;
        std::optional<std::string> color;
        std::optional<int> size;

        std::string xml() const;
    };

    struct Media {
        std::string name;
        std::string data;
    };

    struct OrderedList {
        int level = 0;
        std::int64_t start = 1;
    };

    explicit WordDocumentWriter(WordPaper paper);

    std::string body(std::string_view title, const std::vector<ExportBlock>& blocks);

    WordPaper paper() const { return paper_; }
    const std::vector<std::string>& relationships() const { return relationships_; }
    const std::vector<Media>& media() const { return media_; }
    const std::vector<OrderedList>& orderedLists() const { return orderedLists_; }

    // The package parts in package order, the document's own and the media last: what the zip of
    // a ".docx" holds. Reads the relationships, media and ordered lists that `body` collected.
    std::vector<std::pair<std::string, std::string>> parts(const std::string& body, std::string_view title,
                                                           Date created) const;
    std::string numberingXML() const;

    static const std::string& contentTypes();
    static const std::string& packageRelationships();
    static const std::string& settings();
    static const std::string& styles();
    static const std::string& theme();

    static std::string escape(std::string_view text);
    static std::string plainText(const ExportInlines& inlines);

    // The inline picture run; none when the picture cannot be placed. `width` in EMU, `crop` a
    // width-to-height ratio to cut the picture to.
    std::optional<std::string> drawing(const ExportImage& image, std::optional<std::int64_t> width,
                                       std::optional<double> crop);

private:
    struct Callout {
        std::string border;
        std::string fill;
    };
    struct Context {
        std::optional<std::string> style;
        int indent = 0;
        int listLevel = 0;
        std::optional<Callout> callout;
    };
    struct ParagraphProperties {
        std::optional<std::string> style;
        bool keepNext = false;
        std::optional<std::pair<int, int>> numbering;  // id, level
        std::optional<std::string> borderLeft;
        bool borderBottom = false;
        std::optional<std::string> fill;
        std::optional<int> spacingAfter;
        std::optional<int> line;
        std::optional<int> indentLeft;
        std::optional<int> hanging;
        std::optional<std::string> justification;
        bool markStrike = false;

        std::string xml() const;
    };

    std::string blocks(const std::vector<ExportBlock>& blocks, const Context& context);
    std::string block(const ExportBlock& block, const Context& context);
    std::string inlines(const ExportInlines& inlines, const RunStyle& style);
    std::string inlineNode(const ExportInline& node, const RunStyle& style);
    std::string lineRuns(const std::vector<ExportInlines>& lines, const RunStyle& style);
    static std::string runs(std::string_view text, const RunStyle& style);
    std::string hyperlink(std::string_view url, const std::string& inner);
    std::string table(const ExportTable& table, const Context& context);
    std::string list(const ExportList& list, const Context& context);
    std::string richLink(const ExportRichLink& link, const Context& context);
    static ParagraphProperties properties(const Context& context);
    static Callout calloutColors(std::string_view kind);
    std::string nextRelationshipID() const;

    WordPaper paper_;
    std::vector<std::string> relationships_;
    std::map<std::string, std::string> hyperlinkIDs_;
    std::vector<Media> media_;
    std::vector<OrderedList> orderedLists_;
    int drawingCount_ = 0;
};

}  // namespace tovu
