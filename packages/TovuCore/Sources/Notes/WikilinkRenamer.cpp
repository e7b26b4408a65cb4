/*
 * Rewrites the targets of wikilinks and Markdown links in a note's text after a note or folder got
 * a new path. Wikilink targets are compared directly with the old stem, name or folder. Markdown
 * destinations are taken apart, resolved to a vault path, passed through mappings from old to new,
 * and written back in the form they had. Where both passes run, the wikilinks go first and the
 * Markdown pass works on their result. A callback that answers nothing leaves its link as written,
 * and no state is kept between calls.
 */
#include "TovuCore/Notes/WikilinkRenamer.h"

#include "TovuCore/Notes/LinkPatterns.h"
#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <algorithm>

namespace tovu::WikilinkRenamer {

using note_paths::equalIgnoringCase;

namespace {

// Judges single bytes, so each byte of a non-ASCII character is refused and gets escaped. "#", "?"
// and "%" are left out because bare they would begin a fragment, a query or an escape.
bool isPathAllowed(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!$&'*+,-./:=@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Expects decoded text: a "%" in it becomes "%25", so text that is already escaped would be
// escaped twice.
std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative and index
        // outside the digits. "é" is the bytes C3 A9 and becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (isPathAllowed(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

std::string decodedOrWritten(std::string_view text) {
    return platform::removingPercentEncoding(text).value_or(std::string(text));
}

// ".MD" counts as well. So does a bare ".md", which leaves an empty path once it is cut off, so
// both callers test for that afterwards.
bool endsWithMarkdownExtension(std::string_view path) {
    return path.size() >= 3 && platform::lowercased(path.substr(path.size() - 3)) == ".md";
}

// A Markdown destination taken apart: the path decoded and without ".md", the ".md" as written,
// the fragment from "#" on, and whether the written path used escapes.
struct Destination {
    std::string path;
    std::string extension;
    // A view into the text given to parsedDestination, so a Destination must not outlive that
    // text.
    std::string_view fragment;
    bool writtenWithEscapes = false;
};

// The fragment is cut off before decoding, so an escaped "%23" stays part of the name and is not
// taken for an anchor. "My%20Note.md#Top" gives the path "My Note", the extension ".md", the
// fragment "#Top" and the escape flag set. A lone "#Top" has no path and gives nothing.
std::optional<Destination> parsedDestination(std::string_view destination) {
    const std::size_t hash = destination.find('#');
    const std::string_view written = destination.substr(0, hash);
    Destination parsed{decodedOrWritten(written),
                       {},
                       hash == std::string_view::npos ? std::string_view() : destination.substr(hash),
                       written.find('%') != std::string_view::npos};
    if (endsWithMarkdownExtension(parsed.path)) {
        parsed.extension = parsed.path.substr(parsed.path.size() - 3);
        parsed.path.resize(parsed.path.size() - 3);
    }
    if (parsed.path.empty()) return std::nullopt;
    return parsed;
}

// Between angle brackets Markdown allows spaces and parentheses bare, so the path is not escaped
// there. The fragment was never decoded and goes back as it was.
std::string written(const Destination& destination, std::string_view newPath, bool wasBracketed) {
    std::string path = std::string(newPath) + destination.extension;
    if (wasBracketed) return "<" + path + std::string(destination.fragment) + ">";
    return spelledDestination(path, destination.writtenWithEscapes) + std::string(destination.fragment);
}

// A link that began with a dot has to keep one: a target in the same folder becomes "./B", since a
// plain "B" would be read as a bare name by the next rewrite.
std::string relativeFrom(std::string_view folder, std::string_view target, bool dotted) {
    std::string path = NoteLinkTarget::relative(folder, target);
    if (dotted && !path.starts_with("../")) path.insert(0, "./");
    return path;
}

bool beginsRelative(std::string_view path) { return path.starts_with("./") || path.starts_with("../"); }

std::optional<std::string> normalizedJoin(std::string_view folder, std::string_view path) {
    return NoteLinkTarget::normalize(note_paths::joined(folder, path));
}

// The wikilink's target part before the first "|" or "#", and what follows from there on.
std::pair<std::string_view, std::string_view> destinationAndTail(std::string_view inner) {
    // npos is the largest value, so min picks the earlier mark and gives npos just when both are
    // absent. "A#h|b" splits into "A" and "#h|b".
    const std::size_t end = std::min(inner.find('|'), inner.find('#'));
    if (end == std::string_view::npos) return {inner, {}};
    return {inner.substr(0, end), inner.substr(end)};
}

// Which Markdown destinations a rewrite may change: links to notes, or links to any local file.
enum class Destinations { notesOnly, localFiles };

// The new form of a Markdown destination: a vault path or a path relative to the linking note goes
// through `path`, a bare name through `title`; a relative link of a note that changed folders is
// re-aimed at what it pointed to.
std::optional<std::string> retargeted(std::string_view destination, std::string_view before, std::string_view after,
                                      const Mapping& path, const Mapping& title, Destinations destinations) {
    const auto [inner, wasBracketed] = link_patterns::unbracketed(destination);
    // Links to notes must pass written; for local files, empty text and destinations with a scheme
    // are turned away and the rest go on.
    if (destinations == Destinations::notesOnly ? !NoteLinkTarget::written(inner)
                                                : inner.empty() || NoteLinkTarget::hasScheme(inner)) {
        return std::nullopt;
    }
    const auto parsed = parsedDestination(inner);
    if (!parsed) return std::nullopt;
    const std::string& decoded = parsed->path;

    // The written form picks the branch and the answer keeps that form. The order of the tests
    // matters, because the first two forms can hold an inner slash as well and would otherwise be
    // resolved by the third branch.
    std::string newPath;
    if (decoded.starts_with('/')) {
        // Mappings work on vault paths without a leading slash, so it is taken off for the lookup
        // and put back afterwards.
        const auto normalized = NoteLinkTarget::normalize(std::string_view(decoded).substr(1));
        const auto mapped = normalized ? path(*normalized) : std::nullopt;
        if (!mapped) return std::nullopt;
        newPath = "/" + *mapped;
    } else if (beginsRelative(decoded)) {
        // Resolved against the old folder, where the link was written, and then expressed from the
        // new one. "../B" in a note of "Work/Sub" means "Work/B"; once that note lies in "Work"
        // the link becomes "./B".
        const auto normalized = normalizedJoin(before, decoded);
        if (!normalized) return std::nullopt;
        auto target = path(*normalized);
        if (!target) {
            // The target did not change here. A note that kept its folder keeps the link; one that
            // moved needs a new relative path to the same target.
            if (before == after) return std::nullopt;
            target = *normalized;
        }
        newPath = relativeFrom(after, *target, true);
    } else if (decoded.find('/') != std::string::npos) {
        // Read as a vault path first; when the mapping does not know it, it is tried below the
        // note's old folder.
        const auto normalized = NoteLinkTarget::normalize(decoded);
        if (auto mapped = normalized ? path(*normalized) : std::nullopt) {
            newPath = std::move(*mapped);
        } else {
            // For a note at the vault root both readings are the same, so the second is skipped.
            const auto joined = before.empty() ? std::nullopt : normalizedJoin(before, decoded);
            const auto mappedJoined = joined ? path(*joined) : std::nullopt;
            if (!mappedJoined) return std::nullopt;
            // The match came from the folder reading, so the link is written relative to the new
            // folder, without adding a "./" it did not have.
            newPath = relativeFrom(after, *mappedJoined, false);
        }
    } else {
        auto mapped = title(decoded);
        if (!mapped) return std::nullopt;
        newPath = std::move(*mapped);
    }
    // Decoded forms are compared, so a link that would change just in its escaping stays as
    // written.
    if (newPath == decoded) return std::nullopt;
    return written(*parsed, newPath, wasBracketed);
}

}  // namespace

std::string spelledDestination(std::string_view destination, bool writtenWithEscapes) {
    if (writtenWithEscapes) return percentEncoded(destination);
    // A bare space would end an unbracketed destination and a parenthesis could close it early.
    // "Plan (2)" becomes "Plan%20%282%29".
    std::string spelled = note_text::replacingAll(destination, " ", "%20");
    spelled = note_text::replacingAll(spelled, "(", "%28");
    return note_text::replacingAll(spelled, ")", "%29");
}

// "Work/Plans/A" below "work/plans" gives "/A", ready to be appended to a new folder.
// "Work/Plans2/A" gives nothing, because a "2" stands where the slash must be. The size test comes
// first so that the index stays inside the path.
std::optional<std::string> folderRemainder(std::string_view path, std::string_view folder) {
    if (folder.empty() || path.size() <= folder.size() || path[folder.size()] != '/') return std::nullopt;
    if (!equalIgnoringCase(path.substr(0, folder.size()), folder)) return std::nullopt;
    return std::string(path.substr(folder.size()));
}

// With "Work/Old.md" now "Home/New.md", "[[work/old#Plan|p]]" becomes "[[Home/New#Plan|p]]" and
// "[[Old]]" becomes "[[New]]".
std::string rewriteWikilinks(std::string_view text, std::string_view from, std::string_view to) {
    const std::string_view oldStem = note_paths::stem(from);
    const std::string_view oldName = note_paths::lastComponent(oldStem);
    const std::string_view newStem = note_paths::stem(to);
    const std::string_view newName = note_paths::lastComponent(newStem);
    return link_patterns::replacingGroup(
        link_patterns::wikilink, text, [&](std::string_view inner) -> std::optional<std::string> {
            const std::size_t bar = inner.find('|');
            const std::string_view target = inner.substr(0, bar);
            const std::string_view alias = bar == std::string_view::npos ? std::string_view() : inner.substr(bar);
            // Looked for in the part before the bar, so a "#" inside an alias, as in "[[A|see
            // #3]]", does not count as a heading.
            const std::size_t hash = target.find('#');
            const std::string_view name = target.substr(0, hash);
            const std::string_view heading = hash == std::string_view::npos ? std::string_view() : target.substr(hash);

            const std::string_view trimmed = note_text::trimWhitespace(name);
            std::string_view replacement;
            // The stem is tested before the name. For a note at the vault root the two are equal,
            // so a link to "Old" gets the new full path: "[[Old]]" becomes "[[Home/New]]".
            if (equalIgnoringCase(trimmed, oldStem)) {
                replacement = newStem;
            } else if (equalIgnoringCase(trimmed, oldName)) {
                replacement = newName;
            } else {
                return std::nullopt;
            }
            // Spaces around the name are put back: "[[ Old |x]]" becomes "[[ New |x]]".
            const auto parts = link_patterns::spacing(name);
            return std::string(parts.leading) + std::string(replacement) + std::string(parts.trailing) +
                   std::string(heading) + std::string(alias);
        });
}

std::string rewrite(std::string_view text, std::string_view from, std::string_view to,
                    std::optional<std::string_view> in) {
    std::string result = rewriteWikilinks(text, from, to);
    if (!in) return result;

    // `in` is the path after the change. When it equals `to`, this text belongs to the moved note
    // and its relative links were written from the folder of `from`.
    const std::string_view previous = equalIgnoringCase(to, *in) ? from : *in;
    const std::string oldStem(note_paths::stem(from));
    const std::string newStem(note_paths::stem(to));
    const std::string oldName(note_paths::lastComponent(oldStem));
    const std::string newName(note_paths::lastComponent(newStem));
    const Mapping path = [&](std::string_view candidate) -> std::optional<std::string> {
        if (equalIgnoringCase(candidate, oldStem)) return newStem;
        return std::nullopt;
    };
    // A move that keeps the name leaves bare names alone. The first comparison is exact, so a
    // rename that changes just letter case is still carried into the links.
    const Mapping title = [&](std::string_view candidate) -> std::optional<std::string> {
        if (oldName != newName && equalIgnoringCase(candidate, oldName)) return newName;
        return std::nullopt;
    };
    return rewriteMarkdownLinks(result, *in, previous, path, title);
}

std::string rewriteMarkdownLinks(std::string_view text, std::string_view notePath,
                                 std::optional<std::string_view> previousNotePath, const Mapping& path,
                                 const Mapping& title) {
    // An inline link always contains "](", so text without it skips the pattern search.
    if (text.find("](") == std::string_view::npos) return std::string(text);
    const std::string before(note_paths::parent(previousNotePath.value_or(notePath)));
    const std::string after(note_paths::parent(notePath));
    return link_patterns::replacingGroup(link_patterns::noteLink, text, [&](std::string_view destination) {
        auto replaced = retarget(destination, before, after, path, title);
        if (replaced && *replaced == destination) replaced.reset();
        return replaced;
    });
}

std::optional<std::string> retarget(std::string_view destination, std::string_view before, std::string_view after,
                                    const Mapping& path, const Mapping& title) {
    return retargeted(destination, before, after, path, title, Destinations::notesOnly);
}

bool target(std::string_view link, std::string_view names) {
    std::string destination = NoteLinkTarget::split(link).destination;
    if (endsWithMarkdownExtension(destination)) destination.resize(destination.size() - 3);
    if (destination.empty()) return false;

    const std::string_view stem = note_paths::stem(names);
    const std::string_view name = note_paths::lastComponent(stem);
    if (equalIgnoringCase(destination, stem) || equalIgnoringCase(destination, name)) return true;
    // The linking note's folder is not known here, so a relative link is compared by its last name
    // alone. That can match a note in another folder; retarget resolves the path fully before it
    // changes a link.
    if (destination.starts_with('/') || beginsRelative(destination)) {
        return equalIgnoringCase(NoteLinkTarget::linkedTitle(destination), name);
    }
    if (destination.find('/') == std::string::npos) return false;
    // The path may count from the linking note's folder, so the end of the stem is enough: "Sub/A"
    // matches "Work/Sub/A". The added slash keeps "b/A" from matching it.
    return platform::lowercased(stem).ends_with("/" + platform::lowercased(destination));
}

namespace {

// The trimmed target of a wikilink before its first "|" or "#"; nothing when that is empty.
std::optional<std::string_view> wikilinkDestination(std::string_view inner) {
    const std::string_view trimmed = note_text::trimWhitespace(destinationAndTail(inner).first);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

bool targetWithin(std::string_view link, std::string_view folder) {
    const auto destination = wikilinkDestination(link);
    if (!destination) return false;
    if (folderRemainder(*destination, folder)) return true;
    if (destination->find('/') == std::string_view::npos) return false;
    auto components = note_text::piecesBetween(*destination, '/');
    // The last component is the note's own name and not a folder. Of "Plans/A" just "Plans" is
    // compared, which may point into "Work/Plans".
    components.pop_back();
    const std::string_view folderName = note_paths::lastComponent(folder);
    return std::any_of(components.begin(), components.end(),
                       [&](std::string_view component) { return equalIgnoringCase(component, folderName); });
}

std::string rewriteMovingFolder(std::string_view text, std::string_view from, std::string_view to) {
    if (text.find("[[") == std::string_view::npos) return std::string(text);
    return link_patterns::replacingGroup(
        link_patterns::wikilink, text, [&](std::string_view inner) -> std::optional<std::string> {
            // With "Work" renamed to "Home", "[[Work/Plans/A|x]]" becomes "[[Home/Plans/A|x]]". A
            // bare name has no remainder and stays.
            const auto [destination, tail] = destinationAndTail(inner);
            const auto parts = link_patterns::spacing(destination);
            const auto remainder = folderRemainder(note_text::trimWhitespace(destination), from);
            if (!remainder) return std::nullopt;
            return std::string(parts.leading) + std::string(to) + *remainder + std::string(parts.trailing) +
                   std::string(tail);
        });
}

std::string rewriteMovingFolder(std::string_view text, std::string_view from, std::string_view to,
                                std::string_view in) {
    std::string result = rewriteMovingFolder(text, from, to);
    if (result.find("](") == std::string::npos) return result;

    // A note now below `to` is taken to have been at the same place below `from`: "Home/A.md" was
    // "Work/A.md". Other notes did not move, so before and after are equal for them.
    const auto remainder = folderRemainder(in, to);
    const std::string previous = remainder ? std::string(from) + *remainder : std::string(in);
    const std::string before(note_paths::parent(previous));
    const std::string after(note_paths::parent(in));
    const Mapping path = [&](std::string_view candidate) -> std::optional<std::string> {
        if (auto remainder = folderRemainder(candidate, from)) return std::string(to) + *remainder;
        return std::nullopt;
    };
    // A folder rename changes no note's name, so links by bare name need no new form.
    const Mapping noTitle = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // Runs retargeted directly because a renamed folder carries its other files along, and
    // rewriteMarkdownLinks would pass over links to them.
    return link_patterns::replacingGroup(link_patterns::noteLink, result, [&](std::string_view destination) {
        auto replaced = retargeted(destination, before, after, path, noTitle, Destinations::localFiles);
        if (replaced && *replaced == destination) replaced.reset();
        return replaced;
    });
}

}  // namespace tovu::WikilinkRenamer
