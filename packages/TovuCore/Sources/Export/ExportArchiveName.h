#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovu {

// The parts of the names inside an export archive (the bundle's folder, the document, every
// attachment), made so that any unpacker on Linux, macOS or Windows writes them where they belong.
//
// Contract:
// - `\`, `/` and the other characters Windows refuses in a file name (`:`, `*`, `?`, `"`, `<`,
//   `>`, `|`, C0 controls and DEL) become spaces, so a name is always one part of its path and
//   never steps out of the folder, whichever separator an unpacker honours.
// - The part takes at most `largestPart` bytes of UTF-8, the limit of most file systems: `base` is
//   cut at a character boundary to leave room for `suffix` (an extension, a " 2" before it, the
//   bundle's " - docx"), which is kept whole unless it alone is longer than that.
// - Nothing fails; the same arguments always give the same part.
namespace ExportArchiveName {

inline constexpr std::size_t largestPart = 255;

std::string part(std::string_view base, std::string_view suffix = {});

}  // namespace ExportArchiveName

}  // namespace tovu
