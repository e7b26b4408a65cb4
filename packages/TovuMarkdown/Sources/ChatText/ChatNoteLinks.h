#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// Wiki links ([[target]] or [[target|label]]) in chat text, and the note links they become:
// "tovu-note://open/" and the target's UTF-8 bytes in unpadded Base64url. The link carries the
// target as written (trimmed of tabs and space separators), not a resolved note. Pure; any thread.
namespace ChatNoteLinks {

inline constexpr std::string_view scheme = "tovu-note";

// Every "[[", then one or more characters that are neither "]" nor a line feed, then "]]",
// rewritten as a Markdown link "[label](note link)" with "[" and "]" of the label escaped; a match
// whose target is blank stays as written. One pass, linear in the text.
std::string markdownLinkingWikilinks(std::string_view text);

std::string noteURL(std::string_view target);

// The target of a note link; none for another scheme or a last path component that is not
// Base64url of UTF-8.
std::optional<std::string> wikilinkTarget(std::string_view url);

// What a click on a link of chat text does. Text the model wrote may carry any address, so only
// web and mail addresses reach the system's link opener; a note link goes to the host; anything
// else (file:, smb:, custom schemes, a note link that does not decode) does nothing.
enum class LinkAction { openNote, openInBrowser, nothing };
LinkAction actionFor(std::string_view url);

}  // namespace ChatNoteLinks
}  // namespace tovu
