/*
 * Builds Markdown text by random choice, from single words up to whole documents. Words make
 * phrases, phrases make sentences, and paragraphs, tables, lists and code blocks are put together
 * from these until a document reaches its size. Every choice draws from the writer's one seeded
 * generator, so the same build and seed give the same text, and adding, removing or reordering a
 * draw changes what follows it. The two free functions at the end fix the seeds and make a fresh
 * writer for each document.
 */
#pragma once

// Long technical documents in Markdown for the export benchmarks, generated the same on every run:
// sections and subsections of prose with inline code, emphasis, links and quoted strings, wide
// tables of names and values, numbered steps with nested sub-steps, bullet lists, fenced code and
// quotes, with some accented, CJK and emoji text. The mix follows what long notes of reference
// material hold, by block kind and by the markup in their lines.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace tovu::bench {

// Holds nothing but its generator, which moves on with each draw: a second document() from one
// writer differs from the first.
class ExportCorpusWriter {
public:
    explicit ExportCorpusWriter(unsigned seed) : random_(seed) {}

    // One document of at least `bytes` bytes.
    std::string document(std::size_t bytes) {
        std::string text = "# " + capitalized(words(3, 6)) + "\n\n";
        text += paragraph(3, 6);
        // Size is tested before each part and each section, never inside a block, so the text ends
        // with a whole block and runs past `bytes` by what was last added. With `bytes` at 0 only
        // the title and opening paragraph are written.
        for (int part = 1; text.size() < bytes; ++part) {
            text += "\n# Part " + std::to_string(part) + ": " + capitalized(words(2, 5)) + "\n\n";
            text += paragraph(2, 5);
            for (int section = 0; section < 4 && text.size() < bytes; ++section) {
                text += "\n**" + capitalized(words(1, 3)) + "**\n\n";
                // Out of ten draws, two give a table, three steps, two bullets, and one each code,
                // a quote or a subsection.
                switch (pick(10)) {
                    case 0:
                    case 1:
                        text += table();
                        break;
                    case 2:
                    case 3:
                    case 4:
                        text += steps();
                        break;
                    case 5:
                    case 6:
                        text += bullets();
                        break;
                    case 7:
                        text += code();
                        break;
                    case 8:
                        text += "> " + sentence() + " " + sentence() + "\n> " + sentence() + "\n";
                        break;
                    default:
                        text += "## " + capitalized(words(2, 4)) + "\n\n" + paragraph(2, 4);
                }
                // The blank line ends the block before it; without it Markdown would take the
                // paragraph as one more table row or as a continuation of the list item or quote.
                text += "\n" + paragraph(1, 4);
            }
        }
        return text;
    }

private:
    // A number from 0 to count - 1; `count` must not be 0, as the remainder would be undefined.
    std::size_t pick(std::size_t count) { return random_() % count; }

    std::string word() {
        static const char* const common[] = {
            "the",     "note",    "export",  "block",  "line",   "field",  "value",  "order",   "file",
            "folder",  "text",    "picture", "link",   "table",  "cell",   "header", "each",    "with",
            "without", "when",    "which",   "is",     "are",    "of",     "to",     "in",      "and",
            "or",      "every",   "first",   "last",   "name",   "title",  "body",   "list",    "item",
            "page",    "width",   "height",  "column", "row",    "marker", "writer", "reader",  "parser",
            "result",  "nothing", "always",  "never",  "once",   "again",  "caller", "service", "record",
            "entry",   "archive", "bytes",   "length", "number", "string", "state",  "change",  "moment"};
        static const char* const rare[] = {"café", "naïve", "Zürich", "façade", "日本語", "表",   "データ",
                                           "—",    "→",     "…",      "✓",      "🙂",   "über", "crème"};
        // About one word in forty comes from the accented, CJK, symbol and emoji list.
        if (pick(40) == 0) return rare[pick(std::size(rare))];
        return common[pick(std::size(common))];
    }

    std::string words(std::size_t least, std::size_t most) {
        std::string text;
        // Both ends are included: words(3, 6) gives 3 + pick(4), so 3 to 6. `most` must not be
        // below `least`, since the unsigned difference would wrap.
        const std::size_t count = least + pick(most - least + 1);
        for (std::size_t index = 0; index < count; ++index) {
            if (index > 0) text += ' ';
            text += word();
        }
        return text;
    }

    static std::string capitalized(std::string text) {
        // Changes only an ASCII letter in first place. "über" or a phrase opening with markup
        // stays as it is, and no byte of a multi-byte UTF-8 character is touched.
        if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }

    std::string identifier() {
        std::string name = word();
        // The first word must begin with an ASCII byte: "café" passes, "über" becomes "value". The
        // second word is not tested, so "note" may give "noteLink" or "note表".
        if (name.empty() || static_cast<unsigned char>(name[0]) >= 0x80 || name == "—") name = "value";
        return name + capitalized(words(1, 1));
    }

    // A few words, sometimes marked up the way reference text is.
    std::string phrase() {
        // Nine draws in fourteen give markup, quotes, a number or parentheses, three of them
        // inline code; the other five give plain words.
        switch (pick(14)) {
            case 0:
            case 1:
            case 2:
                return "`" + identifier() + "(" + (pick(2) ? "_:" : "") + ")`";
            case 3:
                return "**" + words(1, 3) + "**";
            case 4:
                return "*" + words(1, 3) + "*";
            case 5:
                return "\"" + words(1, 4) + "\"";
            case 6:
                return "[" + words(1, 3) + "](https://example.org/" + identifier() + "#" + word() + ")";
            case 7:
                return std::to_string(pick(100000)) + " bytes";
            case 8:
                return "(" + words(2, 6) + ")";
            default:
                return words(1, 5);
        }
    }

    std::string sentence() {
        std::string text = capitalized(phrase());
        // With the opening phrase this makes 3 to 8 phrases, about one join in six being a comma.
        const std::size_t count = 2 + pick(6);
        for (std::size_t index = 0; index < count; ++index) text += (pick(6) == 0 ? ", " : " ") + phrase();
        return text + (pick(8) == 0 ? ":" : ".");
    }

    std::string paragraph(std::size_t least, std::size_t most) {
        std::string text;
        const std::size_t count = least + pick(most - least + 1);
        for (std::size_t index = 0; index < count; ++index) text += (index > 0 ? " " : "") + sentence();
        // One line of text with a single newline; the blank line that separates blocks comes from
        // the caller.
        return text + "\n";
    }

    std::string table() {
        // Two to five columns. The heading, the divider and each row must all write this many
        // cells.
        const std::size_t columns = 2 + pick(4);
        std::string text = "|";
        for (std::size_t column = 0; column < columns; ++column) text += " " + capitalized(words(1, 2)) + " |";
        text += "\n|";
        for (std::size_t column = 0; column < columns; ++column) text += column == 0 ? "---|" : "---|";
        text += "\n";
        const std::size_t rows = 4 + pick(30);
        for (std::size_t row = 0; row < rows; ++row) {
            text += "| `" + identifier() + "` |";
            for (std::size_t column = 1; column < columns; ++column) {
                // Neither the word lists nor the forms in phrase() contain a pipe or a line break,
                // so cells go in unescaped; a new word or form with either would break the row.
                text += " " + (pick(3) == 0 ? "\"" + words(1, 3) + "\"" : sentence()) + " |";
            }
            text += "\n";
        }
        return text;
    }

    std::string steps() {
        std::string text;
        // Two to ten steps; about one in three gets one to four sub-steps, numbered from 1 again.
        const std::size_t count = 2 + pick(9);
        for (std::size_t step = 1; step <= count; ++step) {
            text += std::to_string(step) + ". " + sentence() + (pick(2) ? " " + sentence() : "") + "\n";
            if (pick(3) == 0) {
                const std::size_t inner = 1 + pick(4);
                for (std::size_t sub = 1; sub <= inner; ++sub)
                    text += "   " + std::to_string(sub) + ". " + sentence() + "\n";
            }
        }
        return text;
    }

    std::string bullets() {
        std::string text;
        const std::size_t count = 2 + pick(10);
        for (std::size_t item = 0; item < count; ++item) {
            text += "- " + (pick(3) == 0 ? "`" + identifier() + "`: " : std::string()) + sentence() + "\n";
            // Two spaces bring the nested bullet under its parent's text, which is what makes it a
            // child and not the next item.
            if (pick(5) == 0) text += "  - " + sentence() + "\n";
        }
        return text;
    }

    std::string code() {
        std::string text = "```" + std::string(pick(2) ? "cpp" : "") + "\n";
        const std::size_t lines = 3 + pick(15);
        for (std::size_t line = 0; line < lines; ++line) {
            // Indents by 0, 4 or 8 spaces. Each line ends in a newline, so the closing fence
            // stands on a line of its own.
            text += std::string(4 * pick(3), ' ') + identifier() + "(" + identifier() + ", \"" + words(1, 3) +
                    "\"); // " + words(2, 6) + "\n";
        }
        return text + "```\n";
    }

    std::mt19937 random_;
};

// Seventeen documents of about 330 KB each, 5.5 MB in all.
inline std::vector<std::string> exportCorpusDocuments() {
    std::vector<std::string> documents;
    // Seeds 100 to 116, each with its own writer, so a document does not depend on those made
    // before it.
    for (unsigned index = 0; index < 17; ++index)
        documents.push_back(ExportCorpusWriter(100 + index).document(330'000));
    return documents;
}

// One note of at least `bytes` bytes in the same style.
inline std::string exportCorpusNote(std::size_t bytes) { return ExportCorpusWriter(7).document(bytes); }

}  // namespace tovu::bench
