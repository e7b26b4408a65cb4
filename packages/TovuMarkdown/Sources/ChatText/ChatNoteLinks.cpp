/*
 * Rewrites wiki links in chat text as Markdown links whose address holds the target in Base64url,
 * and reads such an address back when it is clicked. Writing goes through noteURL and reading
 * through wikilinkTarget, so the two must agree on scheme and encoding. actionFor decides what a
 * click does and lets a note link through when wikilinkTarget can decode it. The functions share
 * constants and no changing state.
 */
#include "TovuMarkdown/ChatText/ChatNoteLinks.h"

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu::ChatNoteLinks {
namespace {

// Has to start with scheme and a colon, because wikilinkTarget compares that part; the "open"
// after the slashes is skipped there unread.
constexpr std::string_view prefix = "tovu-note://open/";

}  // namespace

std::string markdownLinkingWikilinks(std::string_view text) {
    std::string result;
    // Text before this index is already in the result; unmatched text is copied later, in one
    // piece with what follows it.
    std::size_t copied = 0;
    // The first "]" or line feed at or after a position; positions only grow, so it is found once.
    std::size_t stop = 0;
    for (std::size_t open = text.find("[["); open != std::string_view::npos; open = text.find("[[", open + 1)) {
        // A stop found earlier is still the first one as long as it lies at or after open + 2.
        if (stop < open + 2) stop = text.find_first_of("]\n", open + 2);
        if (stop == std::string_view::npos) break;
        // Passes over an empty "[[]]", a line feed before the close and a single "]"; "[[a]b]]"
        // therefore stays as written.
        if (stop == open + 2 || text[stop] != ']' || stop + 1 >= text.size() || text[stop + 1] != ']') continue;
        const std::string_view inner = text.substr(open + 2, stop - open - 2);
        const std::size_t bar = inner.find('|');
        const std::string_view target = platform::trimming(inner.substr(0, bar), platform::CharacterClass::whitespace);
        const std::size_t end = stop + 2;
        if (!target.empty()) {
            // Only the first bar splits, and the label is not trimmed: "[[a|b|c]]" shows "b|c".
            const std::string_view label = bar == std::string_view::npos ? target : inner.substr(bar + 1);
            result.append(text.substr(copied, open - copied));
            result.push_back('[');
            for (const char byte : label) {
                if (byte == '[' || byte == ']') result.push_back('\\');
                result.push_back(byte);
            }
            // Base64url uses letters, digits, "-" and "_", so the address cannot hold a ")" that
            // would end the link early.
            result.append("](").append(noteURL(target)).append(")");
            copied = end;
        }
        // The next match starts after this one, as a left-to-right search would find it.
        open = end - 1;
    }
    result.append(text.substr(copied));
    return result;
}

std::string noteURL(std::string_view target) { return std::string(prefix) + platform::base64urlEncode(target); }

std::optional<std::string> wikilinkTarget(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != scheme) return std::nullopt;
    std::string_view path = url.substr(colon + 1);
    // Drops the authority up to the next slash; with no slash after it the path is empty and the
    // result is none.
    if (path.starts_with("//")) {
        const std::size_t slash = path.find('/', 2);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::string_view component =
        path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    // Padding is refused, so the unpadded spelling is the one accepted.
    if (component.empty() || component.find('=') != std::string_view::npos) return std::nullopt;
    const auto bytes = platform::base64urlDecode(component);
    if (!bytes) return std::nullopt;
    std::string target(bytes->begin(), bytes->end());
    // Base64url can decode to any bytes, so the text form is checked before it is handed out as a
    // target.
    if (!platform::isWellFormedUTF8(target)) return std::nullopt;
    return target;
}

LinkAction actionFor(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return LinkAction::nothing;
    std::string linkScheme(url.substr(0, colon));
    for (char& byte : linkScheme) {
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    }
    // The note scheme is compared as written, just as wikilinkTarget does it, while web schemes
    // match in any letter case: "HTTPS:" opens the browser, "Tovu-Note:" does nothing.
    if (url.substr(0, colon) == scheme) return wikilinkTarget(url) ? LinkAction::openNote : LinkAction::nothing;
    if (linkScheme == "http" || linkScheme == "https" || linkScheme == "mailto") return LinkAction::openInBrowser;
    return LinkAction::nothing;
}

}  // namespace tovu::ChatNoteLinks
