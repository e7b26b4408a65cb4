/*
 * Turns a set of notes into lists of positions, keyed by the characters, adjacent pairs, initials
 * and whole text of their folded titles, so a search can narrow the notes without reading every
 * title. The constructor does all the filling in one pass, and later calls only read. ASCII titles
 * take a bytewise path and other titles a segmented one, and both must file a title by the same
 * rules. The tier functions stand apart from the lists: they grade one folded title against one
 * query from their arguments alone.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherIndex.h"

#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <numeric>

namespace tovu {
namespace {

using Position = QuickSwitcherIndex::Position;

// Keeps a list free of repeats without searching it: the three a's of "banana" at position 4 add a
// single 4 to the list of "a".
void appendOnce(QuickSwitcherIndex::Positions& list, Position position) {
    // Positions arrive in ascending order, so a repeat can only be the last entry.
    if (list.empty() || list.back() != position) list.push_back(position);
}

bool asciiText(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isASCIILetterOrNumber(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

QuickSwitcherIndex::QuickSwitcherIndex(std::vector<QuickSwitcherNote> notes) : notes_(std::move(notes)) {
    const auto total = notes_.size();
    newest_.resize(total);
    std::iota(newest_.begin(), newest_.end(), 0);
    // Stable, so notes with equal dates keep the order in which they were passed in.
    std::stable_sort(newest_.begin(), newest_.end(), [&](Position a, Position b) {
        return notes_[static_cast<std::size_t>(a)].modifiedAt > notes_[static_cast<std::size_t>(b)].modifiedAt;
    });
    // The inverse of newest_: an order of {2, 0, 1} gives note 2 rank 0, note 0 rank 1 and note 1
    // rank 2. Comparing two notes by recency then takes two array reads.
    std::vector<Position> rank(total);
    for (std::size_t place = 0; place < total; ++place)
        rank[static_cast<std::size_t>(newest_[place])] = static_cast<Position>(place);

    folded_.reserve(total);
    titleLengths_.reserve(total);
    asciiTitles_.reserve(total);
    positions_.reserve(total);
    std::string pair;
    std::unordered_map<std::string, std::int32_t> vaultNumber;
    vaultNumbers_.reserve(total);
    for (std::size_t index = 0; index < total; ++index) {
        const auto p = static_cast<Position>(index);
        const QuickSwitcherNote& note = notes_[index];
        // Gives each vault ID a small number at its first note; emplace changes nothing for a
        // known ID. Notes from vaults A, B, A get 0, 1, 0, and vaults_ holds A, B.
        const auto [vault, added] = vaultNumber.emplace(note.vaultID, static_cast<std::int32_t>(vaults_.size()));
        if (added) vaults_.push_back(note.vaultID);
        vaultNumbers_.push_back(vault->second);
        modifiedAt_.push_back(note.modifiedAt.unixSeconds());
        folded_.push_back(quick_switcher_text::folded(note.title));
        titleLengths_.push_back(static_cast<std::int32_t>(platform::graphemeCount(note.title)));
        // Should two notes share a key, the later position wins here, while both stay in the title
        // lists.
        positions_[note.key()] = p;
        const std::string& title = folded_.back();
        appendOnce(exactTitles_[title], p);
        const bool ascii = asciiText(title);
        asciiTitles_.push_back(ascii ? 1 : 0);
        if (ascii) {
            indexASCII(title, p);
            continue;
        }
        const quick_switcher_text::FoldedCharacters characters(title);
        for (std::size_t j = 0; j < characters.size(); ++j) {
            const std::string_view c = characters[j];
            const bool white = characters.isWhitespace(j);
            if (!white) appendOnce(letterList(c), p);
            if (j == 0) continue;
            // A word that begins with the title's own first character is left out, because the
            // note is already under that character in titleInitials_. "big blue cat" is filed
            // under "b" as a title initial and under "c" as a word initial, so no note is in both
            // lists of one character.
            if (!characters.isLetterOrNumber(j - 1) && characters.isLetterOrNumber(j) && c != characters[0]) {
                appendOnce(wordInitials_[std::string(c)], p);
            }
            // Pairs do not span white space: "ab c" yields "ab" and nothing for the b and c.
            if (!white && !characters.isWhitespace(j - 1)) {
                pair.assign(characters[j - 1]);
                pair.append(c);
                appendOnce(pairList(pair), p);
            }
        }
        // Reached once per note, so a plain push_back cannot add a repeat.
        if (characters.size() > 0 && !characters.isWhitespace(0))
            titleInitials_[std::string(characters[0])].push_back(p);
    }
    const auto byRank = [&](Position a, Position b) {
        return rank[static_cast<std::size_t>(a)] < rank[static_cast<std::size_t>(b)];
    };
    // Sorts the initials newest first. This has to wait until every title is in, since appendOnce
    // relies on ascending positions; the letter, pair and exact title lists keep that order.
    for (auto* map : {&titleInitials_, &wordInitials_}) {
        for (auto& [character, list] : *map) std::sort(list.begin(), list.end(), byRank);
    }
}

// An ASCII title, each byte a character (a CR LF pair is white space either way, and white space
// takes part in no list), without segmenting it.
void QuickSwitcherIndex::indexASCII(const std::string& title, Position p) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    const auto isWhite = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (std::size_t j = 0; j < title.size(); ++j) {
        const char c = title[j];
        const bool white = isWhite(c);
        if (!white) appendOnce(asciiLetters_[static_cast<unsigned char>(c)], p);
        if (j == 0) continue;
        const char before = title[j - 1];
        // Must stay the same rule as in the constructor's segmented loop, or ASCII titles would be
        // found differently from others.
        if (!isASCIILetterOrNumber(before) && isASCIILetterOrNumber(c) && c != title[0]) {
            appendOnce(wordInitials_[std::string(1, c)], p);
        }
        if (!white && !isWhite(before)) {
            // Each pair has its own slot, first byte times 128 plus the second: "ab" is 97 * 128 +
            // 98 = 12514. Both bytes are below 128, so the slot stays below 16384.
            appendOnce(asciiPairs_[static_cast<std::size_t>(static_cast<unsigned char>(before)) * 128 +
                                   static_cast<unsigned char>(c)],
                       p);
        }
    }
    if (!title.empty() && !isWhite(title[0])) titleInitials_[std::string(1, title[0])].push_back(p);
}

// Picks the array for a single ASCII byte and the map for anything else, adding an empty list for
// a new character. letters() must choose the same way, or it would look where nothing was filed.
QuickSwitcherIndex::Positions& QuickSwitcherIndex::letterList(std::string_view character) {
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
        return asciiLetters_[static_cast<unsigned char>(character[0])];
    return letters_[std::string(character)];
}

QuickSwitcherIndex::Positions& QuickSwitcherIndex::pairList(std::string_view pair) {
    // A pair with a non-ASCII character in it, such as "a" and "é", is longer than two bytes in
    // UTF-8 and goes to the map.
    if (pair.size() == 2 && static_cast<unsigned char>(pair[0]) < 0x80 && static_cast<unsigned char>(pair[1]) < 0x80) {
        return asciiPairs_[static_cast<std::size_t>(static_cast<unsigned char>(pair[0])) * 128 +
                           static_cast<unsigned char>(pair[1])];
    }
    return pairs_[std::string(pair)];
}

const QuickSwitcherIndex::Positions& QuickSwitcherIndex::letters(std::string_view character) const {
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
        return asciiLetters_[static_cast<unsigned char>(character[0])];
    return lookup(letters_, character);
}

const QuickSwitcherIndex::Positions& QuickSwitcherIndex::pairs(std::string_view pair) const {
    if (pair.size() == 2 && static_cast<unsigned char>(pair[0]) < 0x80 && static_cast<unsigned char>(pair[1]) < 0x80) {
        return asciiPairs_[static_cast<std::size_t>(static_cast<unsigned char>(pair[0])) * 128 +
                           static_cast<unsigned char>(pair[1])];
    }
    return lookup(pairs_, pair);
}

// Finds without inserting, so reading leaves the map as it was. A missing key yields one shared
// empty list that is never freed, which keeps the returned reference valid even while the program
// exits.
const QuickSwitcherIndex::Positions& QuickSwitcherIndex::lookup(const Map& map, std::string_view key) {
    static const Positions& none = *new Positions();
    const auto found = map.find(key);
    return found == map.end() ? none : found->second;
}

std::optional<QuickSwitcherIndex::Position> QuickSwitcherIndex::position(const QuickSwitcherKey& key) const {
    const auto found = positions_.find(key);
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

std::optional<QuickSwitcherNote> QuickSwitcherIndex::note(const QuickSwitcherKey& key) const {
    const auto found = position(key);
    if (!found) return std::nullopt;
    return notes_[static_cast<std::size_t>(*found)];
}

std::vector<std::string> QuickSwitcherIndex::tokens(std::string_view text) { return quick_switcher_text::tokens(text); }

// For callers without the title's ASCII flag at hand; it costs one scan of the title.
std::optional<int> QuickSwitcherIndex::tier(std::string_view title, std::string_view query,
                                            const std::vector<std::string>& tokens) {
    return tier(title, query, tokens, asciiText(title));
}

// Lower is better: 0 for an equal title, 1 when the title starts with the query, 2 when every
// token starts a word, 3 when some token is only found inside one, and nothing when a token is
// missing. For the title "weekly plan", "week" gives 1, "plan" 2 and "lan" 3. Bytes are compared
// as they are, so title, query and tokens must be folded alike.
std::optional<int> QuickSwitcherIndex::tier(std::string_view title, std::string_view query,
                                            const std::vector<std::string>& tokens, bool ascii) {
    // A plain byte search turns away titles that lack a token before any character segmentation is
    // paid for.
    for (const auto& token : tokens) {
        if (title.find(token) == std::string_view::npos) return std::nullopt;
    }
    if (title == query) return 0;
    // Whole characters only: a match may not end inside a character of the title.
    std::optional<quick_switcher_text::FoldedCharacters> characters;
    std::vector<std::size_t> starts;
    if (!ascii) {
        characters.emplace(title);
        for (std::size_t index = 0; index < characters->size(); ++index) starts.push_back(characters->offset(index));
        // The title's end counts as a boundary too, so a match may run up to it. The offsets
        // ascend, as the binary searches below require.
        starts.push_back(title.size());
    }
    const auto isBoundary = [&](std::size_t offset) {
        return ascii || std::binary_search(starts.begin(), starts.end(), offset);
    };
    const auto startsWord = [&](std::size_t offset) {
        if (offset == 0) return true;
        if (ascii) return !isASCIILetterOrNumber(title[offset - 1]);
        // The offset is a known character start here, so the search lands on that character and
        // the one before it is tested. Offset 0 has returned already, so the subtraction cannot go
        // below zero.
        const auto at = std::lower_bound(starts.begin(), starts.end(), offset);
        return !characters->isLetterOrNumber(static_cast<std::size_t>(at - starts.begin()) - 1);
    };
    // The boundary test turns down a query that ends between a base character and its combining
    // mark, which matches as bytes but not as whole characters.
    if (title.starts_with(query) && isBoundary(query.size())) return 1;
    for (const auto& token : tokens) {
        bool found = false;
        std::size_t from = 0;
        // Tries the token's occurrences until one starts a word. In "display play" the token
        // "play" is found at 3, behind an "s", so the search resumes at 7 and succeeds at 8.
        while (!found) {
            const auto at = title.find(token, from);
            if (at == std::string_view::npos) break;
            if (isBoundary(at) && isBoundary(at + token.size())) {
                found = startsWord(at);
                from = at + token.size();
            } else {
                // A hit that cuts through a character is no match, so the search moves on by a
                // single byte.
                from = at + 1;
            }
        }
        // One token that starts no word settles the grade; the remaining tokens need no look,
        // since the first loop has shown that they occur.
        if (!found) return 3;
    }
    return 2;
}

// An estimate that goes by capacity where it can, so room reserved but not used counts as well.
std::size_t QuickSwitcherIndex::approximateBytes() const {
    std::size_t bytes = notes_.capacity() * sizeof(QuickSwitcherNote) + folded_.capacity() * sizeof(std::string) +
                        titleLengths_.capacity() * sizeof(std::int32_t) + newest_.capacity() * sizeof(Position);
    for (const auto& note : notes_)
        bytes += note.vaultID.capacity() + note.relativePath.capacity() + note.title.capacity();
    for (const auto& text : folded_) bytes += text.capacity();
    for (const auto* lists : {&asciiLetters_, &asciiPairs_}) {
        // The vector objects themselves count as well as what they hold.
        for (const auto& list : *lists)
            bytes += sizeof(list) + list.capacity() * sizeof(Position);  // NOLINT(bugprone-sizeof-container)
    }
    for (const auto* map : {&pairs_, &letters_, &titleInitials_, &wordInitials_, &exactTitles_}) {
        for (const auto& [key, list] : *map)
            // NOLINTNEXTLINE(bugprone-sizeof-container): the objects themselves, beside what they hold
            bytes += sizeof(key) + key.capacity() + sizeof(list) + list.capacity() * sizeof(Position) + 16;
    }
    bytes += positions_.size() * (sizeof(QuickSwitcherKey) + sizeof(Position) + 16);
    return bytes;
}

}  // namespace tovu
