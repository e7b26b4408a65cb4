#pragma once

#include "TovuCore/Export/ExportDocument.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The export's Markdown reader.
//
// Contract of the line rules shared by the parser and comment removal:
// - Lines come without their line break. Characters are grapheme clusters: a backtick, "~", "%",
//   space or tab followed by a combining mark is another character and delimits nothing.
// - `isBlank`: the line holds only spaces and tabs (the empty line is blank).
// - `leadingSpaces`: the line's leading spaces and tabs, a space counting 1 and a tab 4.
// - A fence opens on a line indented at most 3 whose first character after the indentation
//   starts a run of at least 3 backticks or "~"; a backtick fence whose info text (the rest of the
//   line, trimmed) holds a backtick is no fence. Any line that trims to at least the opening
//   run's length of its marker, and nothing else, closes it, whatever its indentation.
// - `removingComments` takes "%%" comments out of a body: a line "%%" (trimmed) opens a block that
//   the next such line closes, an unclosed block hides the rest, fenced lines stay as they are,
//   and a line that held only inline comments disappears while one that was blank before stays.
// - `removingInlineComments` drops each "%%…%%" of one line, marks included, leaving code spans
//   (a backtick run up to the next run of the same length) as they are; an unclosed "%%" stays.
// Every static operation is pure and thread-safe, and runs in time near-linear in its input.
//
// Contract of the parser object (one per export, used by one caller at a time):
// - `blocks` turns a body's lines (line breaks and front matter gone, comments removed) into the
//   export tree; it never fails: whatever does not complete falls back to text.
// - Files named in the note go through `resolveAttachment`; pictures are embedded as bytes, other
//   files become `attachments()` with entry names unique (ignoring case) among themselves and the
//   reserved names, each one archive name part (ExportArchiveName). Link-card pictures load through `remoteImage`,
//   called synchronously.
// - Nesting (quotes, list items, elements, brackets, emphasis) deeper than `maximumDepth` stays
//   literal text, so no input can exhaust the stack; searches for closers are indexed, so one
//   long line of openers costs near-linear time.
class ExportMarkdownParser {
public:
    using ResolveAttachment = std::function<std::optional<std::filesystem::path>(std::string_view name)>;
    using RemoteImage = std::function<std::optional<std::string>(std::string_view url)>;

    static constexpr int maximumDepth = 64;

    ExportMarkdownParser(ResolveAttachment resolveAttachment, RemoteImage remoteImage = {},
                         const std::set<std::string>& reservedNames = {});

    std::vector<ExportBlock> blocks(std::span<const std::string> lines, bool tight = false);
    // The inline parse of one heading text, paragraph line, table cell or title.
    ExportInlines inlines(std::string_view text);

    const std::vector<NoteExportAttachment>& attachments() const { return attachments_; }

    // The picture type the first bytes show: PNG, JPEG, GIF, WebP or AVIF.
    static std::optional<std::string> imageMIMEType(std::string_view bytes);

    static bool isBlank(std::string_view line);
    static int leadingSpaces(std::string_view line);

    static std::vector<std::string> removingComments(std::vector<std::string> lines);
    static std::string removingInlineComments(std::string_view line);

private:
    class InlineScan;
    struct ListMarker {
        int indent = 0;
        bool ordered = false;
        char bullet = '-';
        std::int64_t number = 0;
        int contentIndent = 0;
        // The item's first line, a view of the line the marker was read from.
        std::string_view text;
    };

    std::vector<ExportBlock> blocksAt(std::span<const std::string> lines, bool tight, int depth);
    std::optional<ExportBlock> richLink(const std::vector<std::string>& body);
    ExportBlock table(std::span<const std::string> lines, std::size_t& index);
    ExportBlock quote(std::span<const std::string> lines, std::size_t& index, int depth);
    ExportBlock list(std::span<const std::string> lines, std::size_t& index, int depth);
    ExportInlines inlinesAt(std::string_view text, int depth);

    std::optional<ExportImage> attachedImage(std::string_view name);
    std::optional<std::string> attach(std::string_view name);
    std::optional<ExportImage> webImage(std::string_view url, std::string alt);

    static std::optional<ListMarker> listMarker(std::string_view line);
    static bool isHeading(std::string_view line);
    static bool isRule(std::string_view line);
    static std::optional<std::string_view> quotedContent(std::string_view line);
    static std::vector<std::string_view> tableCells(std::string_view line);
    static std::optional<std::vector<std::optional<ExportTable::Alignment>>> delimiterAlignments(std::string_view line);
    static bool isTableStart(std::span<const std::string> lines, std::size_t index);

    ResolveAttachment resolveAttachment_;
    RemoteImage remoteImage_;
    std::vector<NoteExportAttachment> attachments_;
    std::set<std::string> reservedNames_;

    struct Fence {
        char marker = '`';
        int length = 0;
        std::string language;
    };

    static std::optional<Fence> fenceOpening(std::string_view line);
    static bool closesFence(const Fence& fence, std::string_view line);
};

}  // namespace tovu
