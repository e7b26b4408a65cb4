#include "TovuCore/Export/ExportArchiveName.h"

#include "TovuPlatform/text/Graphemes.h"

namespace tovu::ExportArchiveName {
namespace {

std::string safe(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
    }
    return name;
}

// The longest leading run of whole characters that takes at most `budget` bytes.
std::string_view prefixWithin(std::string_view text, std::size_t budget) {
    if (text.size() <= budget) return text;
    std::size_t cut = 0;
    for (const std::size_t end : platform::graphemeEnds(text)) {
        if (end > budget) break;
        cut = end;
    }
    return text.substr(0, cut);
}

}  // namespace

std::string part(std::string_view base, std::string_view suffix) {
    const std::string tail = safe(suffix);
    if (tail.size() >= largestPart) return std::string(prefixWithin(tail, largestPart));
    return std::string(prefixWithin(safe(base), largestPart - tail.size())) + tail;
}

}  // namespace tovu::ExportArchiveName
