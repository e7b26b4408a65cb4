#pragma once

#include "TovuMarkdown/Document/MarkdownBlock.h"
#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// The footnote index of a note: references ("[^label]"), definitions ("[^label]: text" opening a
// paragraph) and inline notes ("^[text]"), numbered in one sequence in document order. Built by a
// scan of the paragraphs that hold footnote syntax, shifted cheaply after edits and rescanned a
// moment later by the document structure.
namespace tovu {

struct MarkdownFootnotes {
    struct Kind {
        enum class Case { reference, definition, inlineNote };
        Case kind = Case::inlineNote;
        std::string label;  // empty for inline notes
        static Kind reference(std::string label) { return {Case::reference, std::move(label)}; }
        static Kind definition(std::string label) { return {Case::definition, std::move(label)}; }
        static Kind inlineNote() { return {Case::inlineNote, {}}; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    struct Entry {
        int64_t location = 0;
        Kind kind;
        int number = 0;
        // A reference's definition text, an inline note's own text; none for definitions.
        std::optional<std::string> text;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> entries;

    // How long an editor waits after an edit before it refreshes the footnotes.
    static constexpr double refreshDelay = 0.3;

    static MarkdownFootnotes none() { return {}; }
    bool isEmpty() const { return entries.empty(); }

    static MarkdownFootnotes scan(std::u16string_view text, const std::vector<MarkdownCodeBlock>& codeBlocks,
                                  int& scannedLines);
    static MarkdownFootnotes scan(std::u16string_view text, const std::vector<MarkdownCodeBlock>& codeBlocks);

    // The entry of that kind and label starting exactly at the location.
    std::optional<Entry> entry(int64_t location, const Kind& kind) const;
    // Before a rescan: entries starting inside the replaced range of the old text go, later ones
    // move by delta.
    void shift(Utf16Range replaced, int64_t delta);
    // Called on a fresh index with the previous one: the locations whose entries differ.
    std::vector<int64_t> changedLocations(const MarkdownFootnotes& old) const;

    friend bool operator==(const MarkdownFootnotes&, const MarkdownFootnotes&) = default;
};

}  // namespace tovu
