#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Pure text functions that keep links pointing at a note after it was renamed or moved, or after
// its folder was renamed. Paths are vault-relative with ".md"; nothing here touches a file.
namespace tovu::WikilinkRenamer {

// Maps a normalized vault path without extension, or a bare note name, to its new form; nothing
// when it names no note that changed.
using Mapping = std::function<std::optional<std::string>(std::string_view)>;

// Wikilinks and embeds always; Markdown links too when `in`, the current path of the note whose
// text this is, is given (its own relative links follow when it is the note that moved).
std::string rewrite(std::string_view text, std::string_view from, std::string_view to,
                    std::optional<std::string_view> in = std::nullopt);

// Links and embeds whose target, trimmed, is the old stem or the old name (letter case ignored)
// get the new stem or name; spacing, heading and alias stay as written.
std::string rewriteWikilinks(std::string_view text, std::string_view from, std::string_view to);

// Inline Markdown links (never images) re-aimed through `path` and `title`, for the note at
// `notePath` that was at `previousNotePath` before the change (absent when it did not move).
std::string rewriteMarkdownLinks(std::string_view text, std::string_view notePath,
                                 std::optional<std::string_view> previousNotePath, const Mapping& path,
                                 const Mapping& title);

// The new form of one Markdown destination, written in a note whose folder was `before` and is
// now `after`; nothing when it stays as written.
std::optional<std::string> retarget(std::string_view destination, std::string_view before, std::string_view after,
                                    const Mapping& path, const Mapping& title);

// Whether a written link target (wikilink text or Markdown destination) can name the note at
// `names`; used to narrow a link pass to the notes that may need rewriting.
bool target(std::string_view link, std::string_view names);

// Folder renames: whether a wikilink's target may point into `folder`.
bool targetWithin(std::string_view link, std::string_view folder);

// Folder renames: wikilinks whose target lies in `from` point into `to` instead.
std::string rewriteMovingFolder(std::string_view text, std::string_view from, std::string_view to);

// Folder renames, for the note now at `in`: wikilinks as above, and Markdown links re-aimed so
// that links into the folder and the moved notes' own relative links keep their targets.
std::string rewriteMovingFolder(std::string_view text, std::string_view from, std::string_view to, std::string_view in);

// A rewritten Markdown destination as it is written back: with "%" escapes for every character a
// URL path may not hold bare when the written form used escapes, otherwise only " ", "(" and ")"
// escaped, so a hand-written link keeps its look.
std::string spelledDestination(std::string_view destination, bool writtenWithEscapes);

// The rest of `path` from the "/" after `folder` when the path lies below that folder (letter
// case ignored); nothing for the folder itself, an empty folder or a path elsewhere.
std::optional<std::string> folderRemainder(std::string_view path, std::string_view folder);

}  // namespace tovu::WikilinkRenamer
