// libFuzzer target: link cards read from hostile page heads, card blocks and character references.
// The first byte picks the reader (and, for pages, the C or a UTF-8 locale); the rest is its input.
// The attributes of a tag, read by hand, must be what the regular expression of their syntax finds;
// the meta and link tags of the one-pass scan, wherever it answers, must be what the tree-sitter
// parse finds.
#include "TovuMarkdown/HTML/HTMLEntities.h"
#include "TovuMarkdown/Links/HTMLTagScanner.h"
#include "TovuMarkdown/Links/HTMLTags.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"

#include "TovuPlatform/text/Regex.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

void checkAttributes(std::string_view tag) {
    static const auto expression =
        tovu::platform::Regex::cached("(?is)([a-z_:][-a-z0-9_:.]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))");
    std::vector<tovu::HTMLTags::Attribute> expected;
    try {
        for (const auto& match : expression->allMatches(tag)) {
            std::optional<std::string_view> value;
            for (std::size_t group = 2; group <= 4 && !value; ++group) value = match.group(tag, group);
            expected.push_back({*match.group(tag, 1), *value});
        }
    } catch (const tovu::platform::RegexError&) {
        return;
    }
    if (tovu::HTMLTags::attributes(tag) != expected) __builtin_trap();
}

void checkScan(std::string_view html, bool utf8Locale) {
    std::setlocale(LC_CTYPE, utf8Locale ? "C.UTF-8" : "C");
    if (const auto scanned = tovu::HTMLTags::scannedMetaAndLinkTags(html)) {
        if (*scanned != tovu::HTMLTags::parsedMetaAndLinkTags(html)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const auto page = *tovu::platform::URL::parse("https://pages.example/dir/page.html");
    switch (data[0] % 3) {
        case 0: {
            checkAttributes(input);
            checkScan(input, data[0] / 3 % 2 == 1);
            const auto card = tovu::MarkdownRichLinkFetcher::metadata(input, page);
            (void)tovu::MarkdownRichLinkFetcher::isBotChallenge(card.title);
            (void)card.markdown();
            break;
        }
        case 1: {
            if (const auto card = tovu::MarkdownRichLink::parse(input)) {
                // What is written reads back.
                if (!tovu::MarkdownRichLink::parse(card->markdown())) __builtin_trap();
            }
            (void)tovu::MarkdownRichLink::first(input);
            (void)tovu::MarkdownRichLink::pastedURL(input);
            break;
        }
        default:
            (void)tovu::html::HTMLEntities::decode(input, tovu::html::HTMLEntities::Reading::document);
            (void)tovu::html::HTMLEntities::decode(input, tovu::html::HTMLEntities::Reading::page);
            break;
    }
    return 0;
}
