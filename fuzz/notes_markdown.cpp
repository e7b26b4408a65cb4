// libFuzzer target of the Notes export cleaner: any text, with the first line as the title. The
// result must be empty or end in exactly one line feed and hold no carriage return and no second
// blank line in a row.
#include "TovuCore/Import/AppleNotesMarkdown.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovu;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string title = text.substr(0, text.find('\n'));
    const auto cleaned = AppleNotesMarkdown::clean(text, title, [](const AppleNotesMarkdown::Attachment& attachment) {
        return attachment.isImage ? std::optional<std::string>("![[picture]]") : std::nullopt;
    });
    (void)AppleNotesMarkdown::attachments(text);
    if (cleaned.empty()) return 0;
    require(cleaned.back() == '\n' && (cleaned.size() < 2 || cleaned[cleaned.size() - 2] != '\n'));
    require(cleaned.find("\n\n\n") == std::string::npos);
    require(cleaned.find('\r') == std::string::npos);
    return 0;
}
