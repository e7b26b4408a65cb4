/*
 * Turns one note into Markdown, a complete HTML page or a zip bundle. The constructor does the
 * reading: it takes the note's body, removes comments, parses the rest into blocks, collects the
 * attachments and drops a heading that repeats the title. The output methods are const and work
 * from those stored results, each adding the title itself. writeBundle does not produce the
 * document; it packs a file that already exists together with the attachments.
 * NoteHTMLExport::fragment takes a shorter path, with no title, style sheet or attachments.
 */
#include "TovuCore/Export/NoteExport.h"

#include "TovuCore/Export/ExportArchiveName.h"
#include "TovuCore/Export/NoteHTMLRenderer.h"
#include "TovuCore/Export/ZipArchiveWriter.h"
#include "TovuCore/Notes/NoteDocument.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// The body's lines, cut where CommonMark ends lines: at LF, CR LF and a lone CR alike. The next
// LF and the next CR are each looked for again only once passed, so every byte is looked at once
// for each, however the two mix.
std::vector<std::string> linesOf(std::string_view body) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    std::size_t lineFeed = body.find('\n');
    std::size_t carriageReturn = body.find('\r');
    for (;;) {
        // npos is the largest value, so the minimum is the nearer break, and npos only when
        // neither kind is left.
        const std::size_t end = std::min(lineFeed, carriageReturn);
        if (end == std::string_view::npos) break;
        lines.emplace_back(body.substr(from, end - from));
        // A CR directly before an LF is one break of two bytes: in "a\r\nb" the break is at 1, the
        // LF at 2, and the next line starts at 3. An LF followed by a CR is two breaks.
        from = end + (end == carriageReturn && end + 1 == lineFeed ? 2 : 1);
        if (lineFeed != std::string_view::npos && lineFeed < from) lineFeed = body.find('\n', from);
        if (carriageReturn != std::string_view::npos && carriageReturn < from) carriageReturn = body.find('\r', from);
    }
    // What follows the last break is a line even when empty: "a\n" gives "a" and "", and an empty
    // body gives one empty line.
    lines.emplace_back(body.substr(from));
    return lines;
}

// The text goes unescaped into the style element that html() writes, so it must never hold a
// closing style tag, nor the sequence that ends this raw string. The class note-title is the one
// html() puts on the page heading.
constexpr std::string_view styleSheetText =
    R"css(html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font: 11pt/1.5 "Helvetica Neue", Helvetica, Arial, sans-serif; color: #1d1d1f; margin: 0; }
article { max-width: 44em; margin: 0 auto; padding: 2em 1.5em; }
/* WebKit's print path clips a hair inside the page's text width, which
   takes the right edge off anything drawn to it, like a card's border. */
@media print { article { max-width: none; padding: 0 1pt; } }
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.4em 0 0.5em; page-break-after: avoid; }
h1 { font-size: 1.9em; } h2 { font-size: 1.5em; } h3 { font-size: 1.25em; }
h4, h5, h6 { font-size: 1em; }
.note-title { margin-top: 0; }
p, ul, ol, pre, table, blockquote, .callout { margin: 0 0 0.9em; }
ul, ol { padding-left: 1.6em; }
li > ul, li > ol { margin-bottom: 0; }
li.task { list-style: none; }
li.task .checkbox { display: inline-block; width: 1.3em; margin-left: -1.3em; }
li.task.done > .task-text { color: #86868b; text-decoration: line-through; }
a { color: #0a61c9; text-decoration: none; }
code { font: 0.9em Menlo, Consolas, monospace; background: #f2f2f4; padding: 0.1em 0.3em; border-radius: 3px; }
pre { background: #f5f5f7; padding: 0.8em 1em; border-radius: 6px; overflow-x: auto; page-break-inside: avoid; }
pre code { background: none; padding: 0; font-size: 0.85em; white-space: pre-wrap; }
blockquote { border-left: 3px solid #d2d2d7; padding-left: 1em; color: #515154; margin-left: 0; }
.callout { border-left: 3px solid #7a5af8; background: #f6f3ff; padding: 0.6em 1em; border-radius: 4px; page-break-inside: avoid; }
.callout-title { font-weight: 600; margin-bottom: 0.3em; }
.callout > :last-child { margin-bottom: 0; }
.callout-warning, .callout-caution, .callout-attention { border-color: #e8a317; background: #fff8e6; }
.callout-danger, .callout-error, .callout-bug, .callout-failure { border-color: #d93025; background: #fdeeed; }
.callout-tip, .callout-success, .callout-check, .callout-done { border-color: #1e8e3e; background: #ecf7ef; }
table { border-collapse: collapse; }
th, td { border: 1px solid #d2d2d7; padding: 0.3em 0.7em; vertical-align: top; overflow-wrap: break-word; }
/* A long unbroken token — a URL, a command name — would otherwise widen
   the table past the page, and print clips rather than shrinks it. Only
   these may break anywhere; prose in a narrow column keeps its words. */
td code, td a, th code, th a { overflow-wrap: anywhere; }
th { background: #f5f5f7; }
hr { border: none; border-top: 1px solid #d2d2d7; margin: 1.5em 0; }
mark { background: #fff3a3; padding: 0 0.1em; }
img { max-width: 100%; height: auto; }
.wikilink { color: #6e4ad8; }
.embed { color: #515154; font-style: italic; }
.richlink { border: 1px solid #d2d2d7; border-radius: 8px; margin: 0 0 0.9em; page-break-inside: avoid; }
table.richlink-card { width: 100%; margin: 0; }
table.richlink-card td { border: none; padding: 0.7em 1em; vertical-align: middle; }
table.richlink-card td.richlink-image { width: 8em; padding: 0.7em 0 0.7em 0.7em; }
.richlink-image img { display: block; width: 8em; height: 5.4em; object-fit: cover; border-radius: 5px; }
.richlink-title { font-weight: 600; }
.richlink-title a { color: inherit; }
.richlink-description { color: #515154; font-size: 0.9em; margin-top: 0.2em;
  display: -webkit-box; -webkit-line-clamp: 3; -webkit-box-orient: vertical; overflow: hidden; }
.richlink-host { color: #86868b; font-size: 0.85em; margin-top: 0.3em; })css";

}  // namespace

std::string_view NoteExport::styleSheet() { return styleSheetText; }

NoteExport::NoteExport(std::string title, std::string_view markdown,
                       ExportMarkdownParser::ResolveAttachment resolveAttachment,
                       ExportMarkdownParser::RemoteImage remoteImage)
    : title_(std::move(title)) {
    const auto split = NoteDocument::split(markdown);
    // The names the exported documents take in a bundle, in the form its entries are named.
    ExportMarkdownParser parser(std::move(resolveAttachment), std::move(remoteImage),
                                {ExportArchiveName::part(title_, ".html"), ExportArchiveName::part(title_, ".pdf"),
                                 ExportArchiveName::part(title_, ".docx"), ExportArchiveName::part(title_, ".zip")});
    // Comments go before the parse, and the stored lines are the same ones markdown() writes out,
    // so a comment reaches neither the blocks nor the Markdown export.
    markdownLines_ = ExportMarkdownParser::removingComments(linesOf(split.body));
    blocks_ = parser.blocks(markdownLines_);
    // The parser gathers attachments while it builds the blocks, so they are read after blocks().
    // They are copied because the parser ends with this constructor.
    attachments_ = parser.attachments();
    // A first level-one heading that only repeats the title is the title, not content.
    if (!blocks_.empty()) {
        const ExportBlock& first = blocks_.front();
        // The heading must be a single plain text inline, so one with emphasis or a link stays
        // even if it reads like the title. Case is ignored: "# my trip" is dropped from a note
        // titled "My Trip".
        if (first.kind == ExportBlock::Kind::heading && first.level == 1 && first.inlines.size() == 1 &&
            first.inlines.front().kind == ExportInline::Kind::text &&
            platform::caseInsensitiveCompare(first.inlines.front().text, title_) == std::weak_ordering::equivalent) {
            // The reference first is no longer valid after this erase.
            blocks_.erase(blocks_.begin());
            // The same heading has to leave the stored lines, or markdown() would write it again
            // below its own title line. The first line that is not blank is taken to be its
            // source.
            const auto line = std::find_if(markdownLines_.begin(), markdownLines_.end(), [](const std::string& text) {
                return !platform::trimming(text, platform::CharacterClass::whitespace).empty();
            });
            if (line != markdownLines_.end()) markdownLines_.erase(line);
        }
    }
}

std::string NoteExport::markdown() const {
    std::string joined;
    for (std::size_t index = 0; index < markdownLines_.size(); ++index) {
        // Breaks go between lines only, and each is written as LF whatever the note used.
        if (index > 0) joined += '\n';
        joined += markdownLines_[index];
    }
    // Trimming removes the blank lines left around the body, for instance below a dropped heading,
    // so exactly one empty line follows the title.
    const std::string body(platform::trimming(joined, platform::CharacterClass::whitespaceAndNewlines));
    // A note without a body is just its title line, with no empty line after it.
    return body.empty() ? "# " + title_ + "\n" : "# " + title_ + "\n\n" + body + "\n";
}

std::string NoteExport::html(bool linksAttachments, ExportPicture::Redrawing redrawPicture) const {
    // The title is escaped once and written twice, in the head and as the page heading, which is
    // why the reservation counts it double.
    const std::string title = NoteHTMLRenderer::escape(title_);
    // The document is about a quarter longer than the note's text: room for it from the start
    // saves copying a long note's document over as it grows.
    std::size_t text = 0;
    // The extra 1 stands for the line's break.
    for (const auto& line : markdownLines_) text += line.size() + 1;
    std::string html;
    // This is only a starting size, and the string still grows when the page needs more. A text of
    // 4000 bytes reserves 5000 for the blocks, plus the style sheet, the titles and 256 for the
    // fixed markup.
    html.reserve(styleSheetText.size() + 2 * title.size() + 256 + text + text / 4);
    html +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
        "content=\"width=device-width, "
        "initial-scale=1\">\n<title>";
    html += title;
    html += "</title>\n<style>\n";
    html += styleSheetText;
    html += "\n</style>\n</head>\n<body>\n<article>\n<h1 class=\"note-title\">";
    html += title;
    html += "</h1>\n";
    // The renderer appends to the same string, so the blocks land inside the open article element
    // and the reserved room is used.
    NoteHTMLRenderer{linksAttachments, redrawPicture}.appendBlocks(html, blocks_);
    html += "</article>\n</body>\n</html>\n";
    return html;
}

std::string NoteExport::bundleName(std::string_view title, std::string_view fileExtension) {
    // The kind of document is passed where other callers pass an extension: with "pdf" the ending
    // is " - pdf". writeBundle names the folder inside the archive through this same function.
    return ExportArchiveName::part(title, " - " + std::string(fileExtension));
}

void NoteExport::writeBundle(const std::filesystem::path& document, std::string_view fileExtension,
                             const std::filesystem::path& destination) const {
    const std::string folder = bundleName(title_, fileExtension);
    const fs::path name = document.filename();
    // Stem and extension are handed over separately, "Trip" and ".pdf" for "Trip.pdf", as the name
    // part takes its ending as a second argument.
    const std::string documentEntry =
        folder + "/" + ExportArchiveName::part(name.stem().string(), name.extension().string());
    // A bare file name has an empty parent path, which stands for the current directory. The
    // pending file is created in the destination's own directory, since the commit below is given
    // only a file name.
    const fs::path parent = destination.parent_path().empty() ? "." : destination.parent_path();
    // A file rewritten while it was copied is found only once its header is out: the archive is
    // written again from the start, each time into a fresh temporary file.
    for (int attempt = 1;; ++attempt) {
        try {
            // The pending file is declared before the writer because the writer's callback refers
            // to it, and inside the try block so that a failed attempt's file object is gone
            // before the next one starts.
            platform::PendingFile pending(parent, 0644);
            ZipArchiveWriter writer([&](std::string_view chunk) { pending.write(chunk); }, Date::now());
            // An entry whose name ends in a slash is a directory in a zip archive; it has no
            // content and comes before the files inside it.
            writer.add(folder + "/", "");
            writer.addContentsOf(documentEntry, document);
            for (const auto& attachment : attachments_)
                writer.addContentsOf(folder + "/" + attachment.archiveName, attachment.fileURL);
            // A zip archive ends with its central directory, so the writer has to finish before
            // the pending file replaces the destination.
            writer.finish();
            pending.commitReplacing(destination.filename().string());
            return;
        } catch (const ZipArchiveWriter::FileChanged& error) {
            // Attempts count from 1, so bundleAttempts is the total number of tries, and the last
            // failure is passed on to the caller. A file reported as still changing ends the tries
            // at once. Other exceptions are not caught here and leave on the first attempt.
            if (error.keptChanging() || attempt == bundleAttempts) throw;
        }
    }
}

namespace NoteHTMLExport {

std::string fragment(std::string_view markdown) {
    // The resolver finds no file for any name and no remote loader is given, so a fragment neither
    // reads attachments nor fetches pictures.
    ExportMarkdownParser parser([](std::string_view) { return std::nullopt; });
    // The text is taken as a body as it stands: unlike the constructor, this does not split the
    // note first.
    const auto lines = ExportMarkdownParser::removingComments(linesOf(markdown));
    // The charset goes in front because a fragment has no head element to declare it, and a reader
    // might otherwise guess another encoding.
    std::string html = "<meta charset=\"utf-8\">";
    html.reserve(markdown.size() + markdown.size() / 4 + 64);
    NoteHTMLRenderer{false}.appendBlocks(html, parser.blocks(lines));
    return html;
}

std::string escape(std::string_view text) { return NoteHTMLRenderer::escape(text); }

}  // namespace NoteHTMLExport

}  // namespace tovu
