#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovu {

// A file-name pattern over vault-relative paths, as glob_files and search_text's glob take it.
//
// Contract:
// - "*" stands for any run of characters without "/", "?" for one character that is not "/",
//   "**/" for any run of whole folders (none included), "**" anywhere else for any run of
//   characters, "/" included. Every other character stands for itself; letters match in either
//   case (simple Unicode case folding). A pattern without "/" matches a path whose last
//   components it matches ("*.md" matches "a/b/c.md"); one with "/" matches from the start.
// - The whole path must match. Bytes that are not UTF-8 stand for U+FFFD.
// - Cost: compiling is linear in the pattern. Runs of wildcards that mean the same ("**/**/",
//   "***") count once, and a path with fewer characters than the pattern needs is refused before
//   it is looked at, so one match costs at most the path's length times about five times its
//   length, however long the pattern; no backtracking. Immutable once made: one glob may be
//   shared between threads.
class PathGlob {
public:
    // The pattern must not be empty.
    explicit PathGlob(std::string_view pattern);

    bool matches(std::string_view path) const;

private:
    // The states of a matching automaton, one per step: a step either consumes one character
    // and goes to the next, stays on a run, or (skipFolders) goes on without consuming, either to
    // the next step or past the "**/" it opens.
    enum class Kind : char32_t { character, oneCharacter, segmentRun, anyRun, skipFolders };
    // Four bytes: a scalar takes 21 bits.
    struct Step {
        Step(Kind kind, char32_t character) : kind(kind), character(character) {}
        Kind kind : 8;
        char32_t character : 24;  // for `character`, folded
    };
    // The pattern's pieces as they are read, before they become steps.
    enum class Piece : unsigned char { character, oneCharacter, segmentRun, anyRun, folders };
    void append(Piece piece, char32_t character = 0);

    std::vector<Step> steps_;
    // The characters any match needs: the steps that consume one, less the "/" of "**/".
    std::size_t fewestCharacters_ = 0;
};

}  // namespace tovu
