/*
 * Makes file-name stems from titles and works out the folder and title for a link that has no note
 * yet. Both work on text alone and never look at the file system. The title from place still has
 * to pass through sanitize before it can name a file.
 */
#include "TovuCore/Notes/NoteFileName.h"

#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <vector>

namespace tovu::NoteFileName {

using namespace note_text;

namespace {

// Separators and control characters (tab and line breaks among them) become spaces.
bool isUnsafeInFileNames(char32_t scalar) {
    return scalar == '/' || scalar == ':' || scalar == '|' || platform::isMember(scalar, CharacterClass::controls);
}

}  // namespace

std::string sanitize(std::string_view title) {
    const std::string collapsed = joined(piecesBetween(spacingOutScalars(title, isUnsafeInFileNames), ' '), " ");
    std::string_view stem = collapsed;
    while (beginsWithCharacter(stem, '.')) stem.remove_prefix(1);
    stem = trimWhitespace(stem);
    // Both limits are needed: 100 characters of three bytes pass the first, but their 300 bytes
    // exceed the second, which is 248.
    stem = platform::graphemePrefix(stem, maximumCharacters);
    stem = platform::graphemePrefixWithin(stem, maximumBytes);
    // A cut can leave a space at the end, hence the second trim. A title made only of dots ends up
    // empty and takes the fallback.
    stem = trimWhitespace(stem);
    return stem.empty() ? std::string(fallback) : std::string(stem);
}

std::string defaultTitleTimestamp(Date date) {
    return platform::DateFormatter("yyyy-MM-dd 'at' HH.mm", "en_US_POSIX", platform::TimeZone::current()).string(date);
}

Place place(std::string_view link, std::optional<std::string_view> fromNotePath) {
    std::string destination = NoteLinkTarget::split(link).destination;
    const std::string lower = platform::lowercased(destination);
    // The suffix is found in any letter case, so "Plan.MD" becomes "Plan". Lowercasing can change
    // the byte length, so the size of the destination is checked separately.
    if (lower.ends_with(".md") && destination.size() >= 3) destination.resize(destination.size() - 3);
    Place result{{}, std::string(trimWhitespace(NoteLinkTarget::linkedTitle(link)))};

    const std::string_view written = destination;
    if (written.starts_with('/') || written.starts_with("./") || written.starts_with("../")) {
        const bool relative = !written.starts_with('/');
        const std::string base = relative && fromNotePath ? NoteLinkTarget::folderOf(*fromNotePath) : std::string();
        const std::string_view path = written.starts_with('/') ? written.substr(1) : written;
        // A relative link starts from the folder of its source note: "../b/New" written in
        // "a/x/Note.md" is normalized from "a/x/../b/New". Without a source note it starts at the
        // vault root.
        const auto normalized =
            NoteLinkTarget::normalize(base.empty() ? std::string(path) : base + "/" + std::string(path));
        if (normalized) result.folder = NoteLinkTarget::folderOf(*normalized);
    } else {
        std::vector<std::string_view> pieces;
        for (std::size_t start = 0;;) {
            const std::size_t slash = written.find('/', start);
            pieces.push_back(
                trimWhitespace(written.substr(start, slash == std::string_view::npos ? slash : slash - start)));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        // The last piece names the note, not a folder: "Projects / Plan" leaves "Projects". The
        // loop always adds at least one piece, so there is one to remove.
        pieces.pop_back();
        result.folder = joined(pieces, "/");
    }

    if (!result.folder.empty()) {
        for (std::size_t start = 0;;) {
            const std::size_t slash = result.folder.find('/', start);
            const std::string_view piece =
                std::string_view(result.folder).substr(start, slash == std::string::npos ? slash : slash - start);
            // One empty or dot-led component discards the whole folder, so "a/.b/c" falls back to
            // the root. The loop must stop at once, as piece views the string just cleared.
            if (piece.empty() || beginsWithCharacter(piece, '.')) {
                result.folder.clear();
                break;
            }
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return result;
}

}  // namespace tovu::NoteFileName
