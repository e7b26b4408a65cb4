#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"

#include "TovuMarkdown/Highlighting/MarkdownCodeLexer.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeTokenMerge.h"
#include "TovuMarkdown/Highlighting/RecentCodeTrees.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"

#include <functional>
#include <list>
#include <mutex>

namespace tovu::MarkdownCodeHighlighter {
namespace {

// The tokens of the latest blocks by info string and code, in units of the code: a block styled
// again unchanged (the caret entering or leaving it, a paragraph restyled beside it, a note opened
// again) costs a lookup. Tokens depend on nothing else, so a hit gives what the work would.
class RecentTokens {
public:
    static RecentTokens& shared() {
        static RecentTokens tokens;
        return tokens;
    }

    // `hash` is std::hash of `code`, made once by the caller for both the lookup and the keeping.
    std::optional<std::vector<MarkdownCodeToken>> find(std::optional<std::string_view> language,
                                                       std::u16string_view code, std::size_t hash) {
        std::lock_guard guard(lock_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->hash != hash || entry->language != language || entry->code != code) continue;
            entries_.splice(entries_.begin(), entries_, entry);
            return entries_.front().tokens;
        }
        return std::nullopt;
    }

    void keep(std::optional<std::string_view> language, std::u16string_view code, std::size_t hash,
              std::vector<MarkdownCodeToken> tokens) {
        if (code.size() > largestKept) return;
        Entry entry{hash, language ? std::optional<std::string>(*language) : std::nullopt, std::u16string(code),
                    std::move(tokens)};
        std::lock_guard guard(lock_);
        entries_.push_front(std::move(entry));
        if (entries_.size() > capacity) entries_.pop_back();
    }

    void clear() {
        std::lock_guard guard(lock_);
        entries_.clear();
    }

private:
    struct Entry {
        std::size_t hash = 0;
        std::optional<std::string> language;
        std::u16string code;
        std::vector<MarkdownCodeToken> tokens;
    };
    // A note's blocks styled in one pass fit; a long block is lexed, which is cheap, not kept.
    static constexpr std::size_t capacity = 32;
    static constexpr std::size_t largestKept = 4 * TreeSitterCodeHighlighter::maximumLength;

    std::mutex lock_;
    std::list<Entry> entries_;  // latest first
};

std::vector<MarkdownCodeToken> highlighted(std::u16string_view text, platform::Utf16Range range,
                                           std::optional<std::string_view> language) {
    auto semantic = TreeSitterCodeHighlighter::tokens(text, range, language).value_or(std::vector<MarkdownCodeToken>{});
    const Grammar* found = grammar(language);
    if (!found) return semantic;
    const auto lexical = Lexer(text, range, *found).run();
    return merging(lexical, semantic);
}

}  // namespace

std::vector<MarkdownCodeToken> tokens(std::u16string_view text, platform::Utf16Range range,
                                      std::optional<std::string_view> language) {
    const auto clipped = range.intersection(platform::wholeRange(text));
    if (!clipped || clipped->length <= 0) return {};
    const std::u16string_view code = platform::substring(text, *clipped);
    const std::size_t hash = std::hash<std::u16string_view>()(code);
    if (auto kept = RecentTokens::shared().find(language, code, hash)) {
        for (auto& token : *kept) token.range.location += clipped->location;
        return std::move(*kept);
    }
    auto made = highlighted(text, *clipped, language);
    auto relative = made;
    for (auto& token : relative) token.range.location -= clipped->location;
    RecentTokens::shared().keep(language, code, hash, std::move(relative));
    return made;
}

bool canHighlight(std::optional<std::string_view> language) {
    if (language) {
        const auto name = TreeSitterCodeHighlighter::canonicalName(language);
        if (name && TreeSitterCodeHighlighter::supportedLanguages().count(*name)) return true;
    }
    return grammar(language) != nullptr;
}

void forgetRecentBlocks() {
    RecentTokens::shared().clear();
    RecentCodeTrees::shared().clear();
}

}  // namespace tovu::MarkdownCodeHighlighter
