#include "TovuCore/AgentFiles/PathGlob.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tovu {
namespace {

// What "**/" opens: skipFolders, then a run of anything, then its "/"; skipFolders may jump past
// all three.
constexpr std::size_t foldersSteps = 3;

char32_t nextFolded(std::string_view text, std::size_t& at) {
    UChar32 scalar = 0;
    U8_NEXT(text.data(), at, text.size(), scalar);
    if (scalar < 0) scalar = 0xFFFD;
    return static_cast<char32_t>(u_foldCase(scalar, U_FOLD_CASE_DEFAULT));
}

}  // namespace

// Appends a piece as its steps, folding it into the wildcard before it where the two mean what one
// of them means: "**/**/" is "**/", "*" next to "**" and "**/" next to "**" are "**". So a run of
// wildcards between two characters is at most "**/" and "*". The steps are the only copy of the
// pattern kept, so a long pattern costs four bytes a character once.
void PathGlob::append(Piece piece, char32_t character) {
    const std::size_t count = steps_.size();
    // "**/" is the only piece whose steps begin with skipFolders, and it always takes three.
    const bool lastFolders = count >= foldersSteps && steps_[count - foldersSteps].kind == Kind::skipFolders;
    const bool lastAny = !lastFolders && count > 0 && steps_.back().kind == Kind::anyRun;
    const bool lastSegment = !lastFolders && count > 0 && steps_.back().kind == Kind::segmentRun;
    if (piece == Piece::folders && (lastFolders || lastAny)) return;
    if (piece == Piece::segmentRun && (lastSegment || lastAny)) return;
    if (piece == Piece::anyRun && lastAny) return;
    if (piece == Piece::anyRun && (lastSegment || lastFolders)) {
        steps_.erase(steps_.end() - static_cast<std::ptrdiff_t>(lastFolders ? foldersSteps : 1), steps_.end());
        append(piece, character);
        return;
    }
    switch (piece) {
        case Piece::character:
            steps_.push_back({Kind::character, character});
            ++fewestCharacters_;
            break;
        case Piece::oneCharacter:
            steps_.push_back({Kind::oneCharacter, 0});
            ++fewestCharacters_;
            break;
        case Piece::segmentRun:
            steps_.push_back({Kind::segmentRun, 0});
            break;
        case Piece::anyRun:
            steps_.push_back({Kind::anyRun, 0});
            break;
        case Piece::folders:
            steps_.push_back({Kind::skipFolders, 0});
            steps_.push_back({Kind::anyRun, 0});
            steps_.push_back({Kind::character, U'/'});
            break;
    }
}

PathGlob::PathGlob(std::string_view pattern) {
    // Every piece takes at least as many bytes of the pattern as it makes steps; the implied
    // "**/" in front takes three more.
    steps_.reserve(pattern.size() + foldersSteps);
    // Without a "/", the pattern names the last components of a path below any folders.
    if (pattern.find('/') == std::string_view::npos) append(Piece::folders);
    for (std::size_t at = 0; at < pattern.size();) {
        const char c = pattern[at];
        if (c == '*' && at + 1 < pattern.size() && pattern[at + 1] == '*') {
            if (at + 2 < pattern.size() && pattern[at + 2] == '/') {
                append(Piece::folders);
                at += 3;
            } else {
                append(Piece::anyRun);
                at += 2;
            }
        } else if (c == '*') {
            append(Piece::segmentRun);
            ++at;
        } else if (c == '?') {
            append(Piece::oneCharacter);
            ++at;
        } else {
            append(Piece::character, nextFolded(pattern, at));
        }
    }
}

bool PathGlob::matches(std::string_view path) const {
    // A character is at least one byte.
    if (path.size() < fewestCharacters_) return false;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < path.size(); ++at) {
        if ((static_cast<unsigned char>(path[at]) & 0xC0) != 0x80) ++characters;
    }
    if (characters < fewestCharacters_) return false;

    // The steps reached so far, as one flag per step and one for the end. Every move without a
    // character goes forward, so one pass in order closes a set over them.
    const std::size_t count = steps_.size();
    std::vector<unsigned char> reached(count + 1, 0), next(count + 1, 0);
    const auto close = [&](std::vector<unsigned char>& set) {
        for (std::size_t step = 0; step < count; ++step) {
            if (!set[step]) continue;
            const Kind kind = steps_[step].kind;
            if (kind == Kind::segmentRun || kind == Kind::anyRun) set[step + 1] = 1;
            if (kind == Kind::skipFolders) {
                set[step + 1] = 1;
                set[step + foldersSteps] = 1;
            }
        }
    };
    reached[0] = 1;
    close(reached);
    for (std::size_t at = 0; at < path.size();) {
        const char32_t character = nextFolded(path, at);
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t step = 0; step < count; ++step) {
            if (!reached[step]) continue;
            const Step& here = steps_[step];
            switch (here.kind) {
                case Kind::character:
                    if (here.character == character) next[step + 1] = 1, any = true;
                    break;
                case Kind::oneCharacter:
                    if (character != U'/') next[step + 1] = 1, any = true;
                    break;
                case Kind::segmentRun:
                    if (character != U'/') next[step] = 1, any = true;
                    break;
                case Kind::anyRun:
                    next[step] = 1, any = true;
                    break;
                case Kind::skipFolders:
                    break;
            }
        }
        if (!any) return false;
        close(next);
        reached.swap(next);
    }
    return reached[count] != 0;
}

}  // namespace tovu
