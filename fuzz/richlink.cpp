// libFuzzer target: link cards read from hostile page heads, card blocks and character references.
// The first byte picks the reader; the rest is its input.
#include "TovuMarkdown/Links/HTMLEntity.h"
#include "TovuMarkdown/Links/MarkdownRichLink.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const auto page = *tovu::platform::URL::parse("https://pages.example/dir/page.html");
    switch (data[0] % 3) {
        case 0: {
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
        default: (void)tovu::HTMLEntity::decode(input); break;
    }
    return 0;
}
