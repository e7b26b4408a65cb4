// libFuzzer target: hostile pages through the web reader's tokenizer and Markdown renderer. The
// renderer must never fail, and its Markdown never grows past a small multiple of the page (deep
// nesting of lists and quotations would otherwise multiply the prefixes). The page's first bytes
// also go through the reader's choice of encoding (the meta prescan reads them), whose text is
// always UTF-8.
#include "TovuCore/AgentWebReader/HTMLMarkdown.h"
#include "TovuCore/AgentWebReader/PageEncoding.h"
#include "TovuMarkdown/HTML/HTMLTokenizer.h"
#include "TovuPlatform/text/Utf.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    for (const std::optional<std::string>& charset :
         {std::optional<std::string>(), std::optional<std::string>("utf-8")}) {
        // Its head is enough: the prescan reads 1,024 bytes, and the rest is the converters'.
        const auto text = tovu::PageEncoding::decodedPage(html.substr(0, 4096), charset, true);
        if (text && !tovu::platform::isWellFormedUTF8(*text)) __builtin_trap();
    }
    static const auto base = tovu::platform::URL::parse("https://docs.example/library/page.html");
    const auto scan = tovu::html::HTMLTokenizer::scan(html, tovu::HTMLMarkdown::tokenizing());
    if (scan.title && scan.title->size() > 3 * size + 3) __builtin_trap();
    const auto document = tovu::HTMLMarkdown::convert(html, base);
    if (document.markdown.size() > 24 * size + 1024) __builtin_trap();
    // Rendering follows the tokenizer without keeping its tokens; it must see the same page.
    if (document.title != scan.title) __builtin_trap();
    return 0;
}
