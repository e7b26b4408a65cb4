#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// What a Markdown link destination names inside the vault.
struct MarkdownLinkDestination {
    // The note a destination names: trimmed of spaces and tabs, no scheme, percent-decoded, split
    // at its first "#"; a path ending in ".md" (any case) loses it, any other extension gives none.
    // "folder/Note#Heading", "Note", or "#Heading" alone for a heading of the same note.
    static std::optional<std::string> noteLink(std::string_view destination);
    // The address a destination names, trimmed of spaces and tabs: any absolute URL ("https:",
    // "mailto:"...), none without a ":". A "file:" destination is the file URL of its decoded
    // absolute path: "//localhost" is dropped, and a host after "//" reads as the first folder
    // ("file://server/x" is "/server/x"); "file:relative.txt" gives none.
    static std::optional<platform::URL> url(std::string_view destination);
    // The attachment a destination names: the whole decoded text, fragment kept
    // ("report.pdf#page=2"), when its name has a file extension other than "md"; none for a
    // note, a name without extension or a destination with a scheme.
    static std::optional<std::string> fileLink(std::string_view destination);
    // Whether the text has a URL scheme: letters, numbers, "+", "-", "." before its first ":",
    // starting with a letter.
    static bool hasScheme(std::string_view text);
    // The file name a link destination names: the text before its first "|" or "#", trimmed of
    // spaces and tabs, when its extension is 1 to 8 ASCII letters and digits and not "md".
    static std::optional<std::string> fileName(std::string_view link);
    // The text without the spaces and tabs at its ends (line breaks stay), as destinations are read.
    static std::string_view trimmedSpacesAndTabs(std::string_view text);
};

}  // namespace tovu
