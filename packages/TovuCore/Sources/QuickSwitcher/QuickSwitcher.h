#pragma once

// The quick switcher's values: the key that names a note across vaults, the note it offers, a
// ranked match, the recently opened notes with their stored form, the four commands, and the rows
// of its list with their layout. Plain values, safe to copy to any thread; only the recents touch
// the user defaults, and only in load and save.

#include "TovuPlatform/base/Date.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu::platform {
class UserDefaults;
}

namespace tovu {

struct QuickSwitcherKey {
    std::string vaultID;
    std::string relativePath;

    friend bool operator==(const QuickSwitcherKey&, const QuickSwitcherKey&) = default;
    friend auto operator<=>(const QuickSwitcherKey&, const QuickSwitcherKey&) = default;
};

struct QuickSwitcherNote {
    std::string vaultID;
    std::string relativePath;
    std::string title;
    Date modifiedAt;

    QuickSwitcherKey key() const { return {vaultID, relativePath}; }
    // The path before its last "/"; "" in the vault root.
    std::string folder() const;

    friend bool operator==(const QuickSwitcherNote&, const QuickSwitcherNote&) = default;
};

struct QuickSwitcherMatch {
    QuickSwitcherNote note;
    bool isRecent = false;

    QuickSwitcherKey id() const { return note.key(); }
    friend bool operator==(const QuickSwitcherMatch&, const QuickSwitcherMatch&) = default;
};

// The recently opened notes, most recent first. Stored as the compact JSON
// {"keys":[{"vaultID":…,"relativePath":…},…]} in a data value under defaultsKey; whatever cannot
// be read there reads as an empty list.
struct QuickSwitcherRecents {
    static constexpr std::size_t capacity = 50;
    static constexpr std::string_view defaultsKey = "quickSwitcher.recents";

    std::vector<QuickSwitcherKey> keys;

    QuickSwitcherRecents() = default;
    // Keeps at most the first `capacity` keys.
    explicit QuickSwitcherRecents(std::vector<QuickSwitcherKey> keys);

    // Puts the key first (nothing changes when it is first already) and cuts to capacity.
    void record(const QuickSwitcherKey& key);
    // Gives the note's new path the old one's place; the list never grows.
    void move(const QuickSwitcherKey& old, const QuickSwitcherKey& to);
    void forgetVault(std::string_view vaultID);

    // Decoding keeps every entry, beyond capacity and duplicates included; none when the text is
    // not the stored form.
    static std::optional<QuickSwitcherRecents> decode(std::string_view json);
    std::string encode() const;

    static QuickSwitcherRecents load(const platform::UserDefaults& defaults);
    // Write failures of the store are swallowed: the recents are a convenience.
    void save(platform::UserDefaults& defaults) const;

    friend bool operator==(const QuickSwitcherRecents&, const QuickSwitcherRecents&) = default;
};

enum class QuickSwitcherCommand { today, newNote, recordMemo, ask };

namespace quick_switcher_command {
inline constexpr QuickSwitcherCommand allCases[] = {QuickSwitcherCommand::today, QuickSwitcherCommand::newNote,
                                                    QuickSwitcherCommand::recordMemo, QuickSwitcherCommand::ask};
std::string_view rawValue(QuickSwitcherCommand command);
// Exactly the four raw values, letter case included.
std::optional<QuickSwitcherCommand> fromRawValue(std::string_view raw);
std::string_view title(QuickSwitcherCommand command);
std::string_view systemImage(QuickSwitcherCommand command);
const std::vector<std::string_view>& keywords(QuickSwitcherCommand command);
// The commands, in table order, for which every token of the query prefixes a word of the title
// or a keyword; none for a query without tokens.
std::vector<QuickSwitcherCommand> matching(std::string_view query);
}  // namespace quick_switcher_command

// One row of the switcher's list: a command, a note match, or the offer to create a note with the
// title the user typed.
struct QuickSwitcherRow {
    struct Create {
        std::string text;
        friend bool operator==(const Create&, const Create&) = default;
    };
    std::variant<QuickSwitcherCommand, QuickSwitcherMatch, Create> value;

    static QuickSwitcherRow command(QuickSwitcherCommand command) { return {command}; }
    static QuickSwitcherRow note(QuickSwitcherMatch match) { return {std::move(match)}; }
    static QuickSwitcherRow create(std::string text) { return {Create{std::move(text)}}; }

    const QuickSwitcherCommand* asCommand() const { return std::get_if<QuickSwitcherCommand>(&value); }
    const QuickSwitcherMatch* asNote() const { return std::get_if<QuickSwitcherMatch>(&value); }
    const Create* asCreate() const { return std::get_if<Create>(&value); }

    // "command:<raw>", "note:<vault>|<path>" or "create:<text>"; a note keeps its identity across
    // searches whatever its title, date or recency.
    std::string id() const;

    // A note known only by its key: the file name without its last extension as title, the
    // distant past as date.
    static QuickSwitcherNote note(const QuickSwitcherKey& key);

    struct Layout {
        std::vector<QuickSwitcherRow> rows;
        // Section title above the row at that place.
        std::map<int, std::string> headers;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    // The rows for the query as typed and the ranked matches: ">" lists commands only; a typed
    // query shows the exact hit, the matching commands, the other notes and (with canCreate and
    // no exact hit) the create row; the empty query shows the notes under "Recent" and the
    // commands under "Commands".
    static Layout layout(std::string_view query, const std::vector<QuickSwitcherMatch>& notes, bool canCreate);

    friend bool operator==(const QuickSwitcherRow&, const QuickSwitcherRow&) = default;
};

}  // namespace tovu

template <>
struct std::hash<tovu::QuickSwitcherKey> {
    std::size_t operator()(const tovu::QuickSwitcherKey& key) const noexcept {
        const std::size_t first = std::hash<std::string>()(key.vaultID);
        return first ^
               (std::hash<std::string>()(key.relativePath) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};
