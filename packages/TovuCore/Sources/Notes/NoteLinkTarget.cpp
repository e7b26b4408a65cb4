/*
 * Works out which notes a written link may mean, from text alone. `make` splits off the display
 * text and subpath, drops ".md", and turns the rest into candidates in the order they should be
 * tried, either normalised vault paths or a single title. `written` comes before it for Markdown
 * links, turning their destination into the link text that `make` reads. `relative` goes the other
 * way and builds a path from a folder to a note. A link that names no note gives an empty
 * optional.
 */
#include "TovuCore/Notes/NoteLinkTarget.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tovu {

using namespace note_text;

namespace {

std::vector<std::string_view> parts(std::string_view path) { return piecesBetween(path, '/'); }

// "Notes.MD" loses its extension: the check ignores letter case, the cut counts characters.
std::string_view droppingMarkdownExtension(std::string_view destination) {
    // The size test keeps the subtraction from wrapping on short text. A destination of just ".md"
    // becomes empty, which `make` then refuses.
    if (destination.size() >= 3 && platform::lowercased(destination.substr(destination.size() - 3)) == ".md" &&
        isCharacterAt(destination, destination.size() - 3, '.')) {
        return destination.substr(0, destination.size() - 3);
    }
    return destination;
}

std::string lastComponent(std::string_view path) {
    const auto pieces = parts(path);
    return pieces.empty() ? std::string() : std::string(pieces.back());
}

std::string joinedPath(std::string_view folder, std::string_view path) {
    // An empty folder is the vault root and adds no slash.
    return folder.empty() ? std::string(path) : std::string(folder) + "/" + std::string(path);
}

bool isLetter(UChar32 scalar) { return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC); }
bool isNumber(UChar32 scalar) { return u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

}  // namespace

std::string NoteLinkTarget::title() const {
    // Needs at least one candidate. `make` guarantees that by returning nothing instead of a
    // target without candidates.
    const Candidate& first = candidates.front();
    return first.kind == Candidate::Kind::title ? first.text : lastComponent(first.text);
}

NoteLinkTarget::Split NoteLinkTarget::split(std::string_view link) {
    const std::size_t bar = link.find('|');
    // What follows the first "|" is dropped before "#" is looked for, so a "#" in the display text
    // does not count. "Note#Part|shown" gives "Note" and "Part".
    const std::string_view target = link.substr(0, bar);
    const std::size_t hash = target.find('#');
    if (hash == std::string_view::npos) return {std::string(trimWhitespace(target)), std::nullopt};
    Split result{std::string(trimWhitespace(target.substr(0, hash))),
                 std::string(trimWhitespace(target.substr(hash + 1)))};
    // "Note#" is the same as "Note": an empty subpath is stored as none. Only the first "#"
    // separates, so "Note#A#B" has the subpath "A#B".
    if (result.subpath->empty()) result.subpath.reset();
    return result;
}

std::optional<std::string> NoteLinkTarget::subpathOf(std::string_view link) { return split(link).subpath; }

bool NoteLinkTarget::isWithinNote(std::string_view link) {
    const Split parts = split(link);
    // "#Part" qualifies; "#" alone does not, because `split` leaves it without a subpath.
    return parts.destination.empty() && parts.subpath.has_value();
}

std::string NoteLinkTarget::linkedTitle(std::string_view link) {
    return lastComponent(droppingMarkdownExtension(split(link).destination));
}

std::string NoteLinkTarget::folderOf(std::string_view notePath) {
    const auto pieces = parts(notePath);
    // A lone name lies at the root; otherwise "a/b/n" gives "a/b".
    if (pieces.size() <= 1) return {};
    return joined(std::vector<std::string_view>(pieces.begin(), pieces.end() - 1), "/");
}

std::optional<NoteLinkTarget> NoteLinkTarget::make(std::string_view link,
                                                   std::optional<std::string_view> fromNotePath) {
    const Split parts = split(link);
    const std::string_view destination = droppingMarkdownExtension(parts.destination);
    if (destination.empty()) return std::nullopt;
    // Without a source note, relative links are read from the vault root, where a leading "../"
    // climbs out and gives nothing.
    const std::string folder = fromNotePath ? folderOf(*fromNotePath) : std::string();

    NoteLinkTarget target{{}, parts.subpath};
    // A leading slash means the vault root, whatever folder the source note is in.
    if (destination.starts_with('/')) {
        auto path = normalize(destination.substr(1));
        if (!path) return std::nullopt;
        target.candidates.push_back(Candidate::path(std::move(*path)));
    } else if (destination.starts_with("./") || destination.starts_with("../")) {
        auto path = normalize(joinedPath(folder, destination));
        if (!path) return std::nullopt;
        // An explicitly relative link has this one reading and no fallback from the vault root.
        target.candidates.push_back(Candidate::path(std::move(*path)));
    } else if (destination.find('/') != std::string_view::npos) {
        // A path with neither a leading slash nor dots is ambiguous. "b/c" written in "a/n" is
        // tried as "b/c" first and then as "a/b/c".
        if (auto path = normalize(destination)) target.candidates.push_back(Candidate::path(std::move(*path)));
        if (!folder.empty()) {
            auto path = normalize(joinedPath(folder, destination));
            if (path && std::find(target.candidates.begin(), target.candidates.end(), Candidate::path(*path)) ==
                            target.candidates.end()) {
                target.candidates.push_back(Candidate::path(std::move(*path)));
            }
        }
        // One reading may fail while the other holds: "x/../../y" climbs above the root, but from
        // the folder "a/b" it gives "a/y". Only when neither holds is there no target.
        if (target.candidates.empty()) return std::nullopt;
    } else {
        target.candidates.push_back(Candidate::title(std::string(destination)));
    }
    return target;
}

std::optional<std::string> NoteLinkTarget::normalize(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::string_view part : parts(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // Climbing above the root makes the whole path invalid instead of stopping at the
            // root. "a/./b/../c" passes and gives "a/c".
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return std::nullopt;
    return joined(kept, "/");
}

std::string NoteLinkTarget::relative(std::string_view fromFolder, std::string_view toPath) {
    const auto folder = parts(fromFolder);
    const auto target = parts(toPath);
    std::size_t shared = 0;
    // The last part of the target is never counted as shared, because it names the note and must
    // remain in the result.
    while (shared < folder.size() && shared + 1 < target.size() &&
           platform::caseInsensitiveCompare(folder[shared], target[shared]) == 0) {
        ++shared;
    }
    // One ".." for each folder part that is not shared: from "a/b" to "a/c/n" one part is shared,
    // which gives "../c/n". A note in the same folder comes out as its bare name.
    std::vector<std::string_view> pieces(folder.size() - shared, "..");
    pieces.insert(pieces.end(), target.begin() + static_cast<std::ptrdiff_t>(shared), target.end());
    return joined(pieces, "/");
}

std::optional<std::string> NoteLinkTarget::written(std::string_view markdownDestination) {
    std::string_view text = trimWhitespace(markdownDestination);
    // Markdown allows a destination between angle brackets. They are removed before the scheme
    // test, since "<" could not begin a scheme.
    if (text.size() > 1 && beginsWith(text, "<") && endsWith(text, ">") && platform::graphemeCount(text) > 1) {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty() || hasScheme(text)) return std::nullopt;
    // Text that cannot be percent-decoded is taken literally.
    const std::string decoded = platform::removingPercentEncoding(text).value_or(std::string(text));

    const std::size_t hash = decoded.find('#');
    std::string_view path = std::string_view(decoded).substr(0, hash);
    const std::string_view fragment =
        hash == std::string::npos ? std::string_view() : std::string_view(decoded).substr(hash);
    if (path.ends_with('/')) return std::nullopt;

    // Only the last component is searched for an extension, so a dot in a folder name does not
    // matter.
    const std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < last.size()) {
        if (platform::lowercased(last.substr(dot + 1)) != "md") return std::nullopt;
        // Removes the dot and the two letters just compared. "a%20b.md#Part" ends up as "a
        // b#Part", while a name without an extension is kept whole.
        path.remove_suffix(3);
    }
    // "#Part" is a valid link within the note, but a bare "#" or nothing at all names no place.
    if (path.empty() && platform::graphemeCount(fragment) <= 1) return std::nullopt;
    return std::string(path) + std::string(fragment);
}

bool NoteLinkTarget::hasScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view scheme = text.substr(0, colon);
    bool first = true;
    for (std::size_t at = 0; at < scheme.size(); at = characterEnd(scheme, at)) {
        const char32_t scalar = firstScalar(scheme.substr(at));
        const bool mark = scalar == '+' || scalar == '-' || scalar == '.';
        // The first character must be a letter; later ones may also be digits, "+", "-" or ".". So
        // "10:30" has no scheme, and neither has "folder/a:b", because of its slash.
        if (first ? !isLetter(static_cast<UChar32>(scalar))
                  : !(isLetter(static_cast<UChar32>(scalar)) || isNumber(static_cast<UChar32>(scalar)) || mark)) {
            return false;
        }
        first = false;
    }
    return true;
}

}  // namespace tovu
