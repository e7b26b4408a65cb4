// libFuzzer target of HTML paste: any bytes converted to Markdown. A crash, a conversion of more
// than the byte limit, or output larger than a fixed multiple of the input stops the run.
#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tovu::MarkdownHTMLImport;
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const auto markdown = MarkdownHTMLImport::markdown(html);
    if (markdown && size > MarkdownHTMLImport::byteLimit) std::abort();
    // Sixty-four levels of quotes before every line break is the most a byte of input can cost.
    if (markdown && markdown->size() > 64 * size + 1024) std::abort();
    if (markdown && markdown->empty()) std::abort();
    return 0;
}
