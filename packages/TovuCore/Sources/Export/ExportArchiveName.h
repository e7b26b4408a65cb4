#pragma once

#include "TovuPlatform/fs/FreeNames.h"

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
// - The part takes at most `largestPart` bytes of UTF-8, the limit of most file systems, as every
//   free name does (platform::fittedName): `base` is cut at a character boundary to leave room for
//   `suffix` (an extension, a " 2" before it, the bundle's " - docx"), and never to nothing; the
//   suffix is kept whole unless it and one character of the base are longer than that, and is
//   then cut from its end.
// - Nothing fails; the same arguments always give the same part.
namespace ExportArchiveName {

inline constexpr std::size_t largestPart = platform::largestNameBytes;

std::string part(std::string_view base, std::string_view suffix = {});

// What two names of one archive are told apart by: their NFC form in lower case. Names that are
// equal so are one file to an unpacker on a file system that ignores letter case or normalises
// (or to the user, who sees "café" twice), so a second such name must be numbered.
std::string key(std::string_view name);

}  // namespace ExportArchiveName

}  // namespace tovu
