#pragma once

#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu {

// A file that becomes an attachment of a note (pasted, dropped or shared): bytes in memory or a
// file on disk, with the name it should be stored under. The attachment writer stores it and
// answers the name it used; the operations here make the Markdown around stored names.
struct MarkdownAttachment {
    using Content = std::variant<std::string, std::filesystem::path>;  // bytes, or a file

    Content content;
    std::string preferredName;

    static MarkdownAttachment fromData(std::string bytes, std::string preferredName);
    // Named after the file's last path component when no name is given.
    static MarkdownAttachment fromFile(std::filesystem::path file,
                                       std::optional<std::string> preferredName = std::nullopt);

    // The type to load a shared file as, from what its provider registers: the file-URL type when
    // one of its types is a file address, else the first known type that is data but no URL, text
    // or property list; none otherwise.
    static std::optional<std::string> fileType(const std::vector<std::string>& registeredTypeIdentifiers);
    // The provider's suggested name, given the type's preferred extension when it has none; none
    // when no name is suggested.
    static std::optional<std::string> preferredNameFrom(const std::optional<std::string>& suggestedName,
                                                        std::string_view typeIdentifier);
    // "![[name]]", or "![](name)" with spaces and parentheses escaped for a picture or a name that
    // would break the wiki form.
    static std::string markdown(std::string_view embedding);
    // The name with a backslash before every space, "(" and ")", as the image form writes it.
    static std::string escape(std::string_view name);

    // The embeds of the names, one per line, as a block of their own at the selection: a line
    // break before it unless it starts a line, a blank line after it; the caret after the block.
    static MarkdownEdit editInserting(const std::vector<std::string>& names, std::u16string_view text,
                                      platform::Utf16Range selection);
    // Removes the line holding an embed, and one blank line more when the embed stood between two
    // blank lines (or at the top above one), so that one blank line stays; the selection follows.
    static MarkdownEdit editRemovingEmbed(platform::Utf16Range embed, std::u16string_view text,
                                          platform::Utf16Range selection);

    friend bool operator==(const MarkdownAttachment&, const MarkdownAttachment&) = default;
};

}  // namespace tovu
