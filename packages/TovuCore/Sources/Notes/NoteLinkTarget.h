#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The reading of a written link target: the ways to find the note it names, paths before titles,
// and the heading or block part after "#". It never looks at the vault.
struct NoteLinkTarget {
    struct Candidate {
        enum class Kind { path, title };
        Kind kind = Kind::title;
        // A normalised vault path without ".md", or a note title.
        std::string text;

        static Candidate path(std::string text) { return {Kind::path, std::move(text)}; }
        static Candidate title(std::string text) { return {Kind::title, std::move(text)}; }
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    // Never empty.
    std::vector<Candidate> candidates;
    std::optional<std::string> subpath;

    // The first candidate's title, or the last component of its path.
    std::string title() const;

    // The target of a link text (the inside of a wiki link, or a vault path from
    // written(fromMarkdownDestination)) written in the note at `fromNotePath`; nothing when it
    // names no note.
    static std::optional<NoteLinkTarget> make(std::string_view link,
                                              std::optional<std::string_view> fromNotePath = std::nullopt);

    struct Split {
        std::string destination;
        std::optional<std::string> subpath;
        friend bool operator==(const Split&, const Split&) = default;
    };
    static Split split(std::string_view link);
    static std::optional<std::string> subpathOf(std::string_view link);
    // A link to a heading or block of the same note.
    static bool isWithinNote(std::string_view link);
    static std::string linkedTitle(std::string_view link);
    // No empty, "." or ".." parts; nothing when ".." climbs above the root or nothing is left.
    static std::optional<std::string> normalize(std::string_view path);
    static std::string relative(std::string_view fromFolder, std::string_view toPath);
    // The vault path and fragment a Markdown destination names; nothing for web addresses,
    // folders and files that are not notes.
    static std::optional<std::string> written(std::string_view markdownDestination);
    static bool hasScheme(std::string_view text);

    // The folder of a vault-relative note path ("" at the vault root).
    static std::string folderOf(std::string_view notePath);

    friend bool operator==(const NoteLinkTarget&, const NoteLinkTarget&) = default;
};

}  // namespace tovu
