#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The tree one note becomes on its way out of the vault: built once by the export parser, read by
// the HTML and Word writers, never changed, stored or encoded. Every type compares by value,
// recursively. Each node is a tagged record: `kind` says which of the fields carry its payload;
// the others stay empty.
//
// What the parser guarantees and the writers rely on: a table's alignments, header and every row
// have the same number of entries, at least one; a heading's level is 1 to 6; a list has at least
// one item; a paragraph has at least one line (a line's inlines may be empty); a callout's title
// is never empty text; no inline list holds an empty text node or two text nodes side by side.

enum class ExportHighlightColor { red, orange, yellow, green, blue, purple };

// The colour a marker character stands for (a coloured circle or square emoji, alone, with no
// variation selector or modifier), or none.
std::optional<ExportHighlightColor> highlightColorOfMarker(std::string_view character);
std::string_view rawValue(ExportHighlightColor color);
std::optional<ExportHighlightColor> highlightColorFromRawValue(std::string_view raw);
// The pale fill a highlight of this colour is shown with, as six hex digits without "#" (the same
// in every export, HTML and Word alike).
std::string_view highlightFillHex(ExportHighlightColor color);

struct ExportImage {
    enum class SourceKind { data, remote };
    SourceKind sourceKind = SourceKind::remote;
    // The picture's bytes and MIME type for `data`, or the web address for `remote`.
    std::string data;
    std::string mimeType;
    std::string url;
    std::string alt;
    std::optional<std::int64_t> width;

    static ExportImage fromData(std::string bytes, std::string mimeType, std::string alt = {},
                                std::optional<std::int64_t> width = std::nullopt);
    static ExportImage fromRemote(std::string url, std::string alt = {},
                                  std::optional<std::int64_t> width = std::nullopt);

    friend bool operator==(const ExportImage&, const ExportImage&) = default;
};

// An optional value kept behind a pointer, so that the many nodes without one stay small. It
// copies and compares by value, as std::optional does.
template <typename T>
class ExportBoxed {
public:
    ExportBoxed() = default;
    ExportBoxed(std::nullopt_t) {}
    ExportBoxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    ExportBoxed(const ExportBoxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    ExportBoxed(ExportBoxed&&) noexcept = default;
    ExportBoxed& operator=(const ExportBoxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    ExportBoxed& operator=(ExportBoxed&&) noexcept = default;

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }

    friend bool operator==(const ExportBoxed& a, const ExportBoxed& b) {
        return a.value_ ? b.value_ && *a.value_ == *b.value_ : !b.value_;
    }

private:
    std::unique_ptr<T> value_;
};

struct ExportInline {
    enum class Kind {
        text,           // `text`; may hold "\n" where the note had a br tag
        code,           // `text`
        strong,         // `children`
        emphasis,       // `children`
        strikethrough,  // `children`
        highlight,      // `color` (none: the default highlight), `children`
        underline,      // `children`
        superscript,    // `children`
        subscript,      // `children`
        link,           // `text` is the address as written, `children` the label
        wikilink,       // `text`, the display text
        image,          // `image`
        embed,          // `text` is the name to show, `archiveName` the entry in an export archive
    };
    Kind kind = Kind::text;
    std::string text;
    std::vector<ExportInline> children;
    std::optional<ExportHighlightColor> color;
    ExportBoxed<ExportImage> image;
    ExportBoxed<std::string> archiveName;

    static ExportInline plain(std::string text);
    static ExportInline code(std::string text);
    static ExportInline wrapping(Kind kind, std::vector<ExportInline> children);
    static ExportInline highlight(std::optional<ExportHighlightColor> color, std::vector<ExportInline> children);
    static ExportInline link(std::string url, std::vector<ExportInline> label);
    static ExportInline wikilink(std::string display);
    static ExportInline picture(ExportImage image);
    static ExportInline embed(std::string name, std::optional<std::string> archiveName);

    friend bool operator==(const ExportInline&, const ExportInline&) = default;
};

using ExportInlines = std::vector<ExportInline>;

struct ExportTable {
    enum class Alignment { left, center, right };
    std::vector<std::optional<Alignment>> alignments;
    std::vector<ExportInlines> header;
    std::vector<std::vector<ExportInlines>> rows;

    friend bool operator==(const ExportTable&, const ExportTable&) = default;
};

std::string_view rawValue(ExportTable::Alignment alignment);
std::optional<ExportTable::Alignment> alignmentFromRawValue(std::string_view raw);

struct ExportBlock;

struct ExportListItem {
    enum class Task { open, done, inProgress, cancelled };
    std::optional<Task> task;
    std::vector<ExportBlock> blocks;

    friend bool operator==(const ExportListItem&, const ExportListItem&) = default;
};

struct ExportList {
    bool ordered = false;
    std::int64_t start = 0;
    std::vector<ExportListItem> items;

    friend bool operator==(const ExportList&, const ExportList&) = default;
};

struct ExportRichLink {
    std::string url;
    std::string title;
    std::optional<std::string> description;
    std::string host;
    std::optional<ExportImage> image;

    friend bool operator==(const ExportRichLink&, const ExportRichLink&) = default;
};

struct ExportBlock {
    enum class Kind {
        heading,    // `level`, `inlines`
        paragraph,  // `lines`, `tight`
        code,       // `language`, `text`
        table,      // `table`
        quote,      // `blocks`
        callout,    // `language` holds the lower-case kind, `inlines` the title, `blocks`
        list,       // `list`
        richLink,   // `richLink`
        rule,
    };
    Kind kind = Kind::paragraph;
    int level = 0;
    ExportInlines inlines;
    std::vector<ExportInlines> lines;
    bool tight = false;
    std::string language;
    std::string text;
    ExportBoxed<ExportTable> table;
    std::vector<ExportBlock> blocks;
    ExportBoxed<ExportList> list;
    ExportBoxed<ExportRichLink> richLink;

    friend bool operator==(const ExportBlock&, const ExportBlock&) = default;
};

// A file that goes into an export archive beside the document.
struct NoteExportAttachment {
    std::filesystem::path fileURL;
    // A bare file name, unique among the export's entry names regardless of letter case, made
    // from the file's own name by ExportArchiveName::part.
    std::string archiveName;

    friend bool operator==(const NoteExportAttachment&, const NoteExportAttachment&) = default;
};

}  // namespace tovu
