/*
 * Reads the whole file, splits it into views and joins the last ones that are not blank. The views
 * point into `contents`, which therefore stays unchanged until the result is built.
 */
#include "TovuCore/Diagnostics/RecentText.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <deque>

namespace tovu::diagnostics {

std::optional<std::string> recentPieces(const std::filesystem::path& file, std::string_view separator,
                                        std::size_t limit) {
    std::string contents;
    try {
        contents = platform::readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!platform::isWellFormedUTF8(contents)) return std::nullopt;
    // Only the last `limit` pieces are kept while splitting.
    std::deque<std::string_view> pieces;
    // Kept apart from `pieces`, which a limit of 0 empties again at once: that case must answer ""
    // and not none.
    bool anyPiece = false;
    for (std::size_t start = 0; start < contents.size();) {
        // Without a further separator `find` gives `npos`, which `min` turns into the end of the
        // file. The separator must not be empty, as `start` moves on by its length.
        const std::size_t end = std::min(contents.find(separator, start), contents.size());
        const std::string_view piece(contents.data() + start, end - start);
        // Trimming serves the test alone; the piece keeps its own white space.
        if (!platform::trimming(piece, platform::CharacterClass::whitespaceAndNewlines).empty()) {
            anyPiece = true;
            pieces.push_back(piece);
            if (pieces.size() > limit) pieces.pop_front();
        }
        start = end + separator.size();
    }
    if (!anyPiece) return std::nullopt;
    std::string text;
    for (const std::string_view piece : pieces) {
        if (!text.empty()) text.append(separator);
        text.append(piece);
    }
    return text;
}

}  // namespace tovu::diagnostics
