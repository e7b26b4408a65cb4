/*
 * Announces that attachments changed, and finds the paragraphs whose text mentions given file
 * names. The search first widens each name into the spellings a link may use, then looks for each
 * spelling as plain text and answers whole paragraphs instead of the hits. Nothing is remembered
 * between calls, so the ranges hold just for the text that was passed in.
 */
#include "TovuMarkdown/Embeds/MarkdownAttachmentResolution.h"

#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu::MarkdownAttachmentResolution {
namespace {

bool isPathAllowed(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!$&'()*+,-./:;=@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void retryUnresolved() {
    platform::NotificationCenter::defaultCenter().post(
        {std::string(didChangeNotification), nullptr, nlohmann::json::object()});
}

// Works on bytes, so a character beyond ASCII becomes one escape per UTF-8 byte: "é" gives
// "%C3%A9". "%" is not among the allowed characters, so "50%.png" gives "50%25.png".
std::string percentEncodedForPath(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPathAllowed(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 15]);
        }
    }
    return encoded;
}

std::vector<platform::Utf16Range> paragraphs(const std::set<std::string>& mentioning, std::u16string_view text) {
    std::vector<platform::Utf16Range> ranges;
    if (text.empty()) return ranges;
    std::set<std::u16string> forms;
    for (const auto& name : mentioning) {
        // A plain name such as "a.png" has three equal spellings, which the set reduces to one
        // search.
        for (const auto& form : {name, percentEncodedForPath(name), MarkdownAttachment::escape(name)}) {
            if (!form.empty()) forms.insert(platform::toUTF16(form));
        }
    }
    const platform::Utf16Range whole = platform::wholeRange(text);
    for (const auto& form : forms) {
        std::int64_t from = 0;
        while (from < whole.length) {
            const auto hit = platform::findLiteral(text, form, platform::rangeFromBounds(from, whole.length));
            if (hit.isNotFound()) break;
            const auto paragraph = platform::paragraphRange(text, hit);
            if (std::find(ranges.begin(), ranges.end(), paragraph) == ranges.end()) ranges.push_back(paragraph);
            // One hit is enough for a paragraph, so the search goes on after it. Taking the later
            // end also covers a name that holds a line break.
            from = std::max(paragraph.end(), hit.end());
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](auto a, auto b) { return a.location < b.location; });
    return ranges;
}

}  // namespace tovu::MarkdownAttachmentResolution
