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

// The pattern's pieces before they become steps.
enum class Piece : unsigned char { character, oneCharacter, segmentRun, anyRun, folders };
struct Token {
    Piece piece;
    char32_t character = 0;
};

// Appends a piece, folding it into the wildcard before it where the two mean what one of them
// means: "**/**/" is "**/", "*" next to "**" and "**/" next to "**" are "**". So a run of
// wildcards between two characters is at most "**/" and "*".
void push(std::vector<Token>& tokens, Token token) {
    if (!tokens.empty()) {
        Token& last = tokens.back();
        const bool lastAny = last.piece == Piece::anyRun;
        if (token.piece == Piece::folders && (last.piece == Piece::folders || lastAny)) return;
        if (token.piece == Piece::segmentRun && (last.piece == Piece::segmentRun || lastAny)) return;
        if (token.piece == Piece::anyRun && lastAny) return;
        if (token.piece == Piece::anyRun && (last.piece == Piece::segmentRun || last.piece == Piece::folders)) {
            tokens.pop_back();
            push(tokens, token);
            return;
        }
    }
    tokens.push_back(token);
}

}  // namespace

PathGlob::PathGlob(std::string_view pattern) {
    std::vector<Token> tokens;
    // Without a "/", the pattern names the last components of a path below any folders.
    if (pattern.find('/') == std::string_view::npos) push(tokens, {Piece::folders});
    for (std::size_t at = 0; at < pattern.size();) {
        const char c = pattern[at];
        if (c == '*' && at + 1 < pattern.size() && pattern[at + 1] == '*') {
            if (at + 2 < pattern.size() && pattern[at + 2] == '/') {
                push(tokens, {Piece::folders});
                at += 3;
            } else {
                push(tokens, {Piece::anyRun});
                at += 2;
            }
        } else if (c == '*') {
            push(tokens, {Piece::segmentRun});
            ++at;
        } else if (c == '?') {
            push(tokens, {Piece::oneCharacter});
            ++at;
        } else {
            push(tokens, {Piece::character, nextFolded(pattern, at)});
        }
    }
    steps_.reserve(tokens.size() + 2);
    for (const Token& token : tokens) {
        switch (token.piece) {
            case Piece::character:
                steps_.push_back({Kind::character, token.character});
                ++fewestCharacters_;
                break;
            case Piece::oneCharacter:
                steps_.push_back({Kind::oneCharacter});
                ++fewestCharacters_;
                break;
            case Piece::segmentRun:
                steps_.push_back({Kind::segmentRun});
                break;
            case Piece::anyRun:
                steps_.push_back({Kind::anyRun});
                break;
            case Piece::folders:
                steps_.push_back({Kind::skipFolders});
                steps_.push_back({Kind::anyRun});
                steps_.push_back({Kind::character, U'/'});
                break;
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
