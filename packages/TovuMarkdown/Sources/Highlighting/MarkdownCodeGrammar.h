#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tovu::MarkdownCodeHighlighter {

// Everything the keyword lexer knows about one language: what opens comments and strings, which
// words are keywords or type names, and a few switches. Immutable once made; the shipped ones are
// `grammars()`.
struct Grammar {
    // Markers of comments that run to the end of the line, tried in order.
    std::vector<std::u16string> lineComments;
    // Open and close marker of a block comment.
    std::optional<std::pair<std::u16string, std::u16string>> blockComment;
    // Units that open and close a string, tried in order.
    std::u16string quotes;
    std::unordered_set<std::u16string> keywords;
    std::unordered_set<std::u16string> types;
    // A word of two units or more that starts with "A"..."Z" and holds an "a"..."z" is a type.
    bool capitalisedIdentifiersAreTypes = false;
    // Words are lower-cased before they are looked up (the lists are lower case).
    bool caseInsensitiveWords = false;
    // Units that count as letters in words besides "A"..."Z", "a"..."z", "_" and units >= 128.
    std::u16string identifierExtras;
    // Units that, followed directly by a word or digit, make one keyword token with it ("@media").
    std::u16string attributePrefixes;
    // Three quotes in a row open a string that runs over line breaks to the next three.
    bool multilineQuotes = false;
    // An apostrophe before a word, not closed two units later, is no string (Rust lifetimes).
    bool apostropheIdentifiers = false;
    // The greatest UTF-16 length of a keyword or type name; longer words are never looked up.
    std::size_t longestWord = 0;

    struct Switches {
        bool capitalisedIdentifiersAreTypes = false;
        bool caseInsensitiveWords = false;
        std::u16string_view identifierExtras{};
        std::u16string_view attributePrefixes{};
        bool multilineQuotes = false;
        bool apostropheIdentifiers = false;
    };
    // Keywords and types are each one text split at whitespace (empty pieces dropped);
    // `longestWord` is computed.
    static Grammar make(const std::vector<std::u16string_view>& lineComments,
                        std::optional<std::pair<std::u16string_view, std::u16string_view>> blockComment,
                        std::u16string_view quotes, std::u16string_view keywords, std::u16string_view types,
                        const Switches& switches);

    bool isIdentifierStart(char16_t unit) const {
        return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || unit == u'_' || unit >= 128 ||
               identifierExtras.find(unit) != std::u16string::npos;
    }
    bool isIdentifierPart(char16_t unit) const { return isIdentifierStart(unit) || (unit >= u'0' && unit <= u'9'); }
};

// The 19 grammars by name ("swift", "objc", "c", ...), made once on first use.
const std::unordered_map<std::string, Grammar>& grammars();

// The 38 language words that lead to a grammar of another name ("js" to "javascript"), made once.
const std::unordered_map<std::string, std::string>& aliases();

// The grammar of a fenced block's info string: its language word, replaced through `aliases()`
// when it is one, looked up in `grammars()`. None for no word or an unknown one.
const Grammar* grammar(std::optional<std::string_view> language);

}  // namespace tovu::MarkdownCodeHighlighter
