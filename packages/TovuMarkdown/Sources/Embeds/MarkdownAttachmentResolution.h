#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The one notification by which the host says that files notes refer to have changed, and the
// search for the paragraphs an editor restyles then, so that images and embeds that did not
// resolve are tried again.
namespace MarkdownAttachmentResolution {

inline constexpr std::string_view didChangeNotification = "TovuMarkdownAttachmentsDidChange";

// Posts didChangeNotification on the default notification center, no object. Main thread.
void retryUnresolved();

// The paragraphs (terminators included) that mention any of the names, each once, sorted by
// start. A name is found as written, percent-encoded as a URL path writes it (a space as %20),
// and with spaces and parentheses backslash-escaped as pasted pictures' links write it. Literal,
// case-sensitive search anywhere in a paragraph.
std::vector<platform::Utf16Range> paragraphs(const std::set<std::string>& mentioning, std::u16string_view text);

// A name percent-encoded with the characters a URL path may hold left as they are.
std::string percentEncodedForPath(std::string_view name);

}  // namespace MarkdownAttachmentResolution

}  // namespace tovu
