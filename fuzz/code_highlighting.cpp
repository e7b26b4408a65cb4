// libFuzzer target of fenced-code highlighting: a language word of either table (any letter case,
// words after it) picked by the first byte, over code of up to 16 KB as UTF-8 or as raw UTF-16
// units, in a range cut from the next bytes. Tokens out of order, outside the range or the text,
// or overlapping where a lexer grammar exists stop the run; so does a tree-sitter token list that
// is not sorted.
#include "TovuMarkdown/Highlighting/MarkdownCodeGrammar.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

const std::vector<std::string>& languageWords() {
    static const std::vector<std::string> words = [] {
        std::set<std::string> all;
        for (const auto& [name, grammar] : tovu::MarkdownCodeHighlighter::grammars()) all.insert(name);
        for (const auto& [alias, name] : tovu::MarkdownCodeHighlighter::aliases()) all.insert(alias);
        for (const auto& name : tovu::TreeSitterCodeHighlighter::supportedLanguages()) all.insert(name);
        for (const auto& [alias, name] : tovu::TreeSitterCodeHighlighter::aliases()) all.insert(alias);
        for (const auto& entry : tovu::MarkdownCodeLanguage::all()) all.insert(entry.name);
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovu;
    if (size < 4) return 0;
    const auto& words = languageWords();
    std::string language = words[data[0] % words.size()];
    const uint8_t flags = data[1];
    if (flags & 1) std::transform(language.begin(), language.end(), language.begin(), ::toupper);
    if (flags & 2) language[0] = static_cast<char>(::toupper(static_cast<unsigned char>(language[0])));
    if (flags & 4) language += " title=\"x\"";
    if (flags & 8) language = ", " + language + ",linenos";
    const std::string_view rest(reinterpret_cast<const char*>(data + 4), std::min<size_t>(size - 4, 16 * 1024));
    std::u16string text;
    if (flags & 16) {
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
            text.push_back(
                static_cast<char16_t>(static_cast<uint8_t>(rest[i]) | (static_cast<uint8_t>(rest[i + 1]) << 8)));
    } else {
        text = platform::toUTF16(rest);
    }
    const auto length = static_cast<int64_t>(text.size());
    // Mostly the whole text; sometimes a range that starts or ends outside it.
    platform::Utf16Range range{0, length};
    if (flags & 32) range = {static_cast<int64_t>(data[2]) - 16, static_cast<int64_t>(data[3]) * 64 - 1024};

    const auto tokens = MarkdownCodeHighlighter::tokens(text, range, language);
    const bool lexed = MarkdownCodeHighlighter::grammar(language) != nullptr;
    const auto clipped = range.intersection(platform::wholeRange(text));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i].range;
        require(clipped && token.length >= 0 && clipped->contains(token));
        if (i == 0) continue;
        const auto& previous = tokens[i - 1].range;
        require(previous.location <= token.location);
        if (lexed) {
            require(token.length > 0);
            require(previous.end() <= token.location);
            require(!(previous.end() == token.location && tokens[i - 1].kind == tokens[i].kind));
        }
    }
    if (const auto semantic = TreeSitterCodeHighlighter::tokens(text, range, language)) {
        for (std::size_t i = 1; i < semantic->size(); ++i) {
            const auto& a = (*semantic)[i - 1].range;
            const auto& b = (*semantic)[i].range;
            require(a.location < b.location || (a.location == b.location && a.length <= b.length));
        }
        for (const auto& token : *semantic) require(clipped && clipped->contains(token.range));
    }
    MarkdownCodeHighlighter::canHighlight(language);
    return 0;
}
