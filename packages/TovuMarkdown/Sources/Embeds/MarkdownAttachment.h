#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Files that become attachments of a note, and the Markdown that embeds a stored one.
namespace MarkdownAttachment {

// The type to load a shared file as, from what its provider registers: the file-URL type when
// one of its types is a file address, else the first known type that is data but no URL, text
// or property list; none otherwise.
std::optional<std::string> fileType(const std::vector<std::string>& registeredTypeIdentifiers);
// The provider's suggested name, given the type's preferred extension when it has none; none
// when no name is suggested.
std::optional<std::string> preferredName(const std::optional<std::string>& suggestedName, std::string_view typeIdentifier);
// "![[name]]", or "![](name)" with spaces and parentheses escaped for a picture or a name that
// would break the wiki form.
std::string markdown(std::string_view embedding);

}  // namespace MarkdownAttachment
}  // namespace tovu
