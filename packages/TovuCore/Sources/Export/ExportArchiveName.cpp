/*
 * Cleans both halves of a name before fitting them to the size limit, and derives the key by which
 * equal names are found.
 */
#include "TovuCore/Export/ExportArchiveName.h"

#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Normalization.h"

namespace tovu::ExportArchiveName {
namespace {

std::string safe(std::string_view text) {
    std::string name(text);
    // Going byte by byte is enough in UTF-8: bytes of longer characters are 0x80 or above and
    // match none of these tests.
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
    }
    return name;
}

}  // namespace

std::string part(std::string_view base, std::string_view suffix) {
    return platform::fittedName(safe(base), {}, safe(suffix));
}

std::string key(std::string_view name) { return platform::lowercased(platform::nfc(name)); }

}  // namespace tovu::ExportArchiveName
