/*
 * Reads a raw destination as a note, an attachment or an address. The note and attachment readers
 * refuse a scheme, then percent-decode and judge the file extension; the address reader needs a
 * colon and treats "file:" apart. Each trims first, so spaces around a destination never change
 * the answer.
 */
#include "TovuMarkdown/Model/MarkdownLinkDestination.h"

#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <unicode/uchar.h>

namespace tovu {

std::string_view MarkdownLinkDestination::trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

namespace {

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool MarkdownLinkDestination::hasScheme(std::string_view raw) {
    const std::string_view text = trimmedSpacesAndTabs(raw);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::u16string scheme = platform::toUTF16(text.substr(0, colon));
    for (std::size_t i = 0; i < scheme.size();) {
        const char32_t scalar = platform::scalarAt(scheme, i);
        if (i == 0) {
            // The first character may be any Unicode letter, not just an ASCII one.
            if (!u_isalpha(static_cast<UChar32>(scalar))) return false;
        } else if (!platform::isLetterOrNumber(scalar) && scalar != U'+' && scalar != U'-' && scalar != U'.') {
            return false;
        }
        // A scalar above U+FFFF takes two UTF-16 units.
        i += scalar > 0xFFFF ? 2 : 1;
    }
    return true;
}

std::optional<std::string> MarkdownLinkDestination::noteLink(std::string_view raw) {
    const std::string_view trimmed = trimmedSpacesAndTabs(raw);
    if (trimmed.empty() || hasScheme(trimmed)) return std::nullopt;
    // The scheme was tested before decoding, so "a%3Ab" is a name and not a scheme. Text that
    // cannot be decoded is used as written, and an encoded "#" splits like a plain one.
    const std::string decoded = platform::removingPercentEncoding(trimmed).value_or(std::string(trimmed));
    const auto hash = decoded.find('#');
    std::string path = decoded.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : decoded.substr(hash);
    // A path ending in a slash names a folder, not a note.
    if (!path.empty() && path.back() == '/') return std::nullopt;
    const auto slash = path.rfind('/');
    const std::string_view component = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = component.rfind('.');
    // A dot at the start of the name begins no extension, so ".hidden" is accepted whole.
    if (dot != std::string_view::npos && dot != 0) {
        const std::string extension = platform::lowercasedASCII(component.substr(dot + 1));
        if (extension == "md") {
            // Drops the three characters of ".md": "folder/Note.md#Heading" becomes
            // "folder/Note#Heading".
            path.resize(path.size() - 3);
        } else if (!extension.empty()) {
            return std::nullopt;
        }
    }
    // Without a path, a lone "#" names nothing; at least one character must follow it.
    if (path.empty() && platform::toUTF16(fragment).size() < 2) return std::nullopt;
    return path + fragment;
}

std::optional<platform::URL> MarkdownLinkDestination::url(std::string_view raw) {
    const std::string_view trimmed = trimmedSpacesAndTabs(raw);
    const auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (platform::lowercasedASCII(trimmed.substr(0, colon)) == "file") {
        std::string_view rest = trimmed.substr(colon + 1);
        // Removes 11 of the 12 matched characters, leaving the slash that starts the path.
        if (platform::lowercasedASCII(rest.substr(0, 12)) == "//localhost/") rest.remove_prefix(11);
        while (rest.starts_with("//")) rest.remove_prefix(1);
        const std::string path = platform::removingPercentEncoding(rest).value_or(std::string(rest));
        return platform::URL::fileURL(path);
    }
    return platform::URL::parse(trimmed);
}

std::optional<std::string> MarkdownLinkDestination::fileLink(std::string_view raw) {
    const std::string_view trimmed = trimmedSpacesAndTabs(raw);
    if (trimmed.empty() || hasScheme(trimmed)) return std::nullopt;
    std::string decoded = platform::removingPercentEncoding(trimmed).value_or(std::string(trimmed));
    // The name only decides; the caller gets the whole decoded text.
    if (!fileName(decoded)) return std::nullopt;
    return decoded;
}

std::optional<std::string> MarkdownLinkDestination::fileName(std::string_view link) {
    const auto cut = link.find_first_of("|#");
    const auto name = trimmedSpacesAndTabs(link.substr(0, cut));
    const std::string extension = platform::lowercased(MarkdownEmbedKinds::pathExtension(name));
    if (extension.empty() || extension == "md" || extension.size() > 8) return std::nullopt;
    // Keeps prose with a dot from passing as a file: "Meeting 3. notes" has the extension "
    // notes", whose space refuses it.
    for (const char c : extension) {
        if (!isAsciiLetterOrDigit(c)) return std::nullopt;
    }
    return std::string(name);
}

}  // namespace tovu
