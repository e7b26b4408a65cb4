#pragma once

#include "TovuCore/QuickSwitcher/QuickSwitcher.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// The quick switcher's title index over the notes of every vault: each title folded once, and for
// each note which characters, character pairs and word initials its folded title holds, so that a
// search examines one short list of candidates instead of every title.
//
// Contract:
// - Immutable once built; build it on any thread (it is the costly step: the controller does it in
//   the background) and read it from any number of threads.
// - A position is a note's place in the list it was built from. Every list holds a position at
//   most once, so a list's length is the number of notes with its key. Keys are folded texts:
//   look them up with folded characters.
// - `letters`, `pairs` and `exactTitles` list positions ascending; `titleInitials` and
//   `wordInitials` newest first, so a one-character search can take only their first entries.
class QuickSwitcherIndex {
public:
    using Position = std::int32_t;
    using Positions = std::vector<Position>;

    explicit QuickSwitcherIndex(std::vector<QuickSwitcherNote> notes);

    const std::vector<QuickSwitcherNote>& notes() const { return notes_; }
    std::size_t count() const { return notes_.size(); }
    // The note with that key; of two with one key, the later.
    std::optional<QuickSwitcherNote> note(const QuickSwitcherKey& key) const;
    std::optional<Position> position(const QuickSwitcherKey& key) const;

    static std::vector<std::string> tokens(std::string_view text);

    // The match tier of a folded title for a normalized query and its tokens: 0 the exact title,
    // 1 a title prefix, 2 every token starts a word, 3 every token is contained; none when a token
    // is missing.
    static std::optional<int> tier(std::string_view title, std::string_view query,
                                   const std::vector<std::string>& tokens);
    // The same, told whether the title is ASCII (every byte a character), which saves a pass.
    static std::optional<int> tier(std::string_view title, std::string_view query,
                                   const std::vector<std::string>& tokens, bool asciiTitle);

    const std::vector<std::string>& folded() const { return folded_; }
    // Characters of each title as stored, for ranking shorter titles first.
    std::int32_t titleLength(Position position) const { return titleLengths_[static_cast<std::size_t>(position)]; }
    // Empty lists for keys that no title holds.
    const Positions& pairs(std::string_view pair) const;
    const Positions& letters(std::string_view character) const;
    // The distinct vault identifiers of the notes, and which one each note has.
    const std::vector<std::string>& vaults() const { return vaults_; }
    std::int32_t vaultNumber(Position position) const { return vaultNumbers_[static_cast<std::size_t>(position)]; }
    double modifiedAt(Position position) const { return modifiedAt_[static_cast<std::size_t>(position)]; }
    bool isASCII(Position position) const { return asciiTitles_[static_cast<std::size_t>(position)] != 0; }
    const Positions& titleInitials(std::string_view character) const { return lookup(titleInitials_, character); }
    const Positions& wordInitials(std::string_view character) const { return lookup(wordInitials_, character); }
    const Positions& exactTitles(std::string_view foldedTitle) const { return lookup(exactTitles_, foldedTitle); }
    const Positions& newest() const { return newest_; }

    // Bytes held by the lists and texts, roughly, for the benchmark's report.
    std::size_t approximateBytes() const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };
    using Map = std::unordered_map<std::string, Positions, TextHash, std::equal_to<>>;
    static const Positions& lookup(const Map& map, std::string_view key);
    void indexASCII(const std::string& title, Position position);
    Positions& letterList(std::string_view character);
    Positions& pairList(std::string_view pair);

    std::vector<QuickSwitcherNote> notes_;
    std::vector<std::string> folded_;
    std::vector<std::int32_t> titleLengths_;
    std::vector<char> asciiTitles_;
    std::vector<std::string> vaults_;
    std::vector<std::int32_t> vaultNumbers_;
    std::vector<double> modifiedAt_;  // dense, for ranking without touching the notes
    // Most titles fold to ASCII: their letters and pairs are kept by byte value, without hashing.
    std::vector<Positions> asciiLetters_ = std::vector<Positions>(128);
    std::vector<Positions> asciiPairs_ = std::vector<Positions>(128 * 128);
    Map pairs_;
    Map letters_;
    Map titleInitials_;
    Map wordInitials_;
    Map exactTitles_;
    std::unordered_map<QuickSwitcherKey, Position> positions_;
    Positions newest_;
};

}  // namespace tovu
