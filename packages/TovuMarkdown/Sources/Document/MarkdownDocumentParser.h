#pragma once

#include "TovuMarkdown/Document/MarkdownBlocks.h"
#include "TovuMarkdown/Document/MarkdownSpan.h"
#include "TovuMarkdown/Model/MarkdownTable.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The document side of the note syntax: the block scan (fenced code, maths and "%%" comment
// blocks, front matter) and the span parser that turns a note or a range of it into the sorted
// span list the editor styles. Everything here is a pure function of its arguments.
namespace tovu {

struct MarkdownNoteReferences {
    std::vector<std::string> links;
    std::vector<std::string> tags;
    std::vector<std::string> embeds;
    friend bool operator==(const MarkdownNoteReferences&, const MarkdownNoteReferences&) = default;
};

struct MarkdownDocumentParser {
    // What the fence test found on one line.
    struct Fence {
        char16_t character = u'`';  // backtick, tilde or dollar sign
        int64_t length = 0;
        std::string info;      // always empty for a dollar fence
        Utf16Range infoRange;  // empty just after the run for a dollar fence
        friend bool operator==(const Fence&, const Fence&) = default;
    };

    struct ScanResult {
        MarkdownBlocks blocks;
        int64_t end = 0;  // where the scan stopped, or the text's length
    };

    // --- Block scan ---

    // Scans from the line holding `from`; `stoppingAt`, when given, is asked at each later line
    // start (never at `from`) and ends the scan there when it answers true. Footnotes stay empty.
    static ScanResult scanBlocks(std::u16string_view text, int64_t from,
                                 const std::function<bool(int64_t)>& stoppingAt = nullptr);
    // The whole text's blocks (footnotes empty); a text without "```", "~~~", "%%" or "$$" costs
    // four literal searches.
    static MarkdownBlocks blocks(std::u16string_view text);
    static std::vector<MarkdownCodeBlock> codeBlocks(std::u16string_view text);
    // The note's block of front matter, found as the note model finds it (platform::frontMatterBlock,
    // which says where lines end and which lines delimit it); its markers are the hyphens.
    static std::optional<MarkdownSpan> frontMatter(std::u16string_view text);
    // Where the info string of an opening fence line lies, for styling and completion.
    static Utf16Range infoStringRange(Utf16Range openingFence, std::u16string_view text);

    // Per-line tests, each on one whole line range.
    static std::optional<Fence> fence(std::u16string_view text, Utf16Range line);
    static std::optional<Fence> mathOpening(std::u16string_view text, Utf16Range line);
    static std::optional<Utf16Range> commentMarker(std::u16string_view text, Utf16Range line);
    // Whether a line closes the block opened by `opening`.
    static bool closesFence(std::u16string_view text, Utf16Range line, const Fence& opening);

    // --- Span parser ---

    // The spans of the text, or of the range of it (nil for the whole), sorted by location, the
    // longer first at one location. `blocks` is the index the caller keeps, or none to scan.
    static std::vector<MarkdownSpan> parse(std::u16string_view text, std::optional<Utf16Range> range = std::nullopt,
                                           const MarkdownBlocks* blocks = nullptr);
    // The pipe tables whose rows `parse` gives, in text order: none in the front matter or in a
    // code or maths block, and no row on a line of one. `blocks` as for `parse`.
    static std::vector<MarkdownTable> tables(std::u16string_view text, const MarkdownBlocks* blocks = nullptr);
    // The lines of the plain paragraph around `line` (at most 32), or none.
    static std::optional<std::vector<Utf16Range>> plainParagraph(Utf16Range line, std::u16string_view text,
                                                                 const std::vector<MarkdownCodeBlock>& codeBlocks,
                                                                 const std::optional<MarkdownSpan>& frontMatter,
                                                                 bool knownPlain);
    // The TeX of a maths block span: text after the opening "$$", the inside, text before the
    // closing "$$", joined by line feeds.
    static std::string mathBlockTeX(const MarkdownSpan& span, std::u16string_view text);
    // Links, tags and embeds of a note, each listed once ignoring case, as first written.
    static MarkdownNoteReferences references(std::u16string_view text);

    // Pieces of the parser the styler and tests use on their own.
    static std::vector<MarkdownSpan> blockSpans(std::u16string_view text, Utf16Range line);
    static std::optional<Utf16Range> horizontalRule(std::u16string_view text, Utf16Range line);
    static bool isBlank(std::u16string_view text, Utf16Range range);
    static bool looksLikeFence(std::u16string_view text, Utf16Range range);
    static bool startsBlock(std::u16string_view text, Utf16Range line);
    static bool isInCode(int64_t position, const std::vector<MarkdownCodeBlock>& codeBlocks);
};

}  // namespace tovu
