/*
 * Keeps the quick switcher's recent notes, matches its commands against a query and lays out the
 * rows it shows. Recents are a newest-first list that goes to and from user defaults as JSON;
 * unreadable data gives an empty list. The layout takes note matches in the order the caller found
 * them, and adds commands, headers and a create row around them according to the query.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcher.h"

#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tovu {

std::string QuickSwitcherNote::folder() const {
    const auto slash = relativePath.rfind('/');
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

QuickSwitcherRecents::QuickSwitcherRecents(std::vector<QuickSwitcherKey> list) : keys(std::move(list)) {
    if (keys.size() > capacity) keys.resize(capacity);
}

void QuickSwitcherRecents::record(const QuickSwitcherKey& key) {
    if (!keys.empty() && keys.front() == key) return;
    // Erasing the old entry first keeps the key from appearing twice; the trim afterwards drops
    // the one used longest ago.
    std::erase(keys, key);
    keys.insert(keys.begin(), key);
    if (keys.size() > capacity) keys.resize(capacity);
}

void QuickSwitcherRecents::move(const QuickSwitcherKey& old, const QuickSwitcherKey& to) {
    const auto found = std::find(keys.begin(), keys.end(), old);
    if (found == keys.end()) return;
    const auto place = static_cast<std::size_t>(found - keys.begin());
    // The target may be listed already, so it goes first to avoid a repeat. With A, B, C and a
    // move from B to C, C is erased and B then becomes C, leaving A, C.
    std::erase(keys, to);
    const auto still = std::find(keys.begin(), keys.end(), old);
    if (still != keys.end()) {
        *still = to;
    } else {
        // Reached when both keys are equal: the erase above took the entry away, and it returns to
        // its old place.
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(std::min(place, keys.size())), to);
    }
}

void QuickSwitcherRecents::forgetVault(std::string_view vaultID) {
    std::erase_if(keys, [&](const QuickSwitcherKey& key) { return key.vaultID == vaultID; });
}

std::optional<QuickSwitcherRecents> QuickSwitcherRecents::decode(std::string_view json) {
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    const auto list = parsed.find("keys");
    if (list == parsed.end() || !list->is_array()) return std::nullopt;
    QuickSwitcherRecents recents;
    for (const auto& entry : *list) {
        // One malformed entry rejects the whole list; fields other than the two read here are
        // ignored.
        if (!entry.is_object()) return std::nullopt;
        const auto vault = entry.find("vaultID");
        const auto path = entry.find("relativePath");
        if (vault == entry.end() || path == entry.end() || !vault->is_string() || !path->is_string())
            return std::nullopt;
        recents.keys.push_back({vault->get<std::string>(), path->get<std::string>()});
    }
    return recents;
}

std::string QuickSwitcherRecents::encode() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& key : keys) list.push_back({{"vaultID", key.vaultID}, {"relativePath", key.relativePath}});
    nlohmann::ordered_json object;
    object["keys"] = std::move(list);
    // Paths read from disk may hold bytes that are not UTF-8; they are written replaced, not refused.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

QuickSwitcherRecents QuickSwitcherRecents::load(const platform::UserDefaults& defaults) {
    try {
        const auto bytes = defaults.data(defaultsKey);
        if (!bytes) return {};
        const std::string text(bytes->begin(), bytes->end());
        return decode(text).value_or(QuickSwitcherRecents());
    } catch (const std::exception&) {
        return {};
    }
}

void QuickSwitcherRecents::save(platform::UserDefaults& defaults) const {
    try {
        const std::string text = encode();
        defaults.setData(defaultsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception&) {
        // A full disk or a locked file loses this recording only; the next one writes again.
    }
}

namespace quick_switcher_command {

namespace {

// The views point at string literals, so they stay valid for the whole run.
struct CommandFacts {
    std::string_view raw;
    std::string_view title;
    std::string_view systemImage;
    std::vector<std::string_view> keywords;
};

const CommandFacts& facts(QuickSwitcherCommand command) {
    // Rows are picked by the enumerator's numeric value, so their order must follow the enum. The
    // table is allocated once and never freed, which keeps the returned references valid even
    // while static objects are being destroyed.
    static const std::array<CommandFacts, 4>& table = *new std::array<CommandFacts, 4>{
        CommandFacts{"today", "Open Today\u2019s Note", "calendar", {"today", "daily", "journal"}},
        CommandFacts{"newNote", "New Note", "square.and.pencil", {"create"}},
        CommandFacts{"recordMemo", "Record Voice Memo", "mic", {"memo", "dictate", "voice"}},
        CommandFacts{"ask", "Ask Your Notes", "sparkles", {"chat", "question"}},
    };
    return table[static_cast<std::size_t>(command)];
}

}  // namespace

std::string_view rawValue(QuickSwitcherCommand command) { return facts(command).raw; }
std::string_view title(QuickSwitcherCommand command) { return facts(command).title; }
std::string_view systemImage(QuickSwitcherCommand command) { return facts(command).systemImage; }
const std::vector<std::string_view>& keywords(QuickSwitcherCommand command) { return facts(command).keywords; }

std::optional<QuickSwitcherCommand> fromRawValue(std::string_view raw) {
    for (const auto command : allCases) {
        if (rawValue(command) == raw) return command;
    }
    return std::nullopt;
}

std::vector<QuickSwitcherCommand> matching(std::string_view query) {
    const auto queryTokens = quick_switcher_text::tokens(query);
    // all_of is true for an empty list, so without this return a query without tokens would match
    // every command.
    if (queryTokens.empty()) return {};
    std::vector<QuickSwitcherCommand> result;
    for (const auto command : allCases) {
        std::vector<std::string> words = quick_switcher_text::tokens(title(command));
        // Keywords are added as written, unlike the title, so they must already have the form that
        // tokens() produces.
        for (const auto keyword : keywords(command)) words.emplace_back(keyword);
        // Each token must begin some word, in any order: "dict" and "voi" together match
        // recordMemo, while "dict" and "chat" match no command.
        const bool all = std::all_of(queryTokens.begin(), queryTokens.end(), [&](const std::string& token) {
            return std::any_of(words.begin(), words.end(),
                               [&](const std::string& word) { return word.starts_with(token); });
        });
        if (all) result.push_back(command);
    }
    return result;
}

}  // namespace quick_switcher_command

// The prefix keeps the kinds apart, so a create row cannot share an id with a note. Vault and path
// are both needed, as two vaults may hold the same path.
std::string QuickSwitcherRow::id() const {
    if (const auto* command = asCommand()) return "command:" + std::string(quick_switcher_command::rawValue(*command));
    if (const auto* match = asNote()) return "note:" + match->note.vaultID + "|" + match->note.relativePath;
    return "create:" + asCreate()->text;
}

QuickSwitcherNote QuickSwitcherRow::note(const QuickSwitcherKey& key) {
    const auto slash = key.relativePath.rfind('/');
    std::string name = slash == std::string::npos ? key.relativePath : key.relativePath.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A dot in first place is part of the name: "Plan.v2.md" becomes "Plan.v2", while ".draft"
    // stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return {key.vaultID, key.relativePath, std::move(name), Date::distantPast()};
}

QuickSwitcherRow::Layout QuickSwitcherRow::layout(std::string_view query, const std::vector<QuickSwitcherMatch>& notes,
                                                  bool canCreate) {
    using platform::CharacterClass;
    const std::string_view trimmed = platform::trimming(query, CharacterClass::whitespaceAndNewlines);
    Layout result;
    // A leading '>' limits the list to commands: alone it lists all of them, with text after it
    // only the matching ones, possibly none.
    if (trimmed.starts_with('>')) {
        const std::string_view commandText = trimmed.substr(1);
        if (platform::trimming(commandText, CharacterClass::whitespace).empty()) {
            for (const auto command : quick_switcher_command::allCases)
                result.rows.push_back(QuickSwitcherRow::command(command));
        } else {
            for (const auto command : quick_switcher_command::matching(commandText)) {
                result.rows.push_back(QuickSwitcherRow::command(command));
            }
        }
        return result;
    }
    if (!trimmed.empty()) {
        const std::string normalizedQuery = quick_switcher_text::normalized(query);
        std::size_t firstRemaining = 0;
        // Only the first match is compared, which relies on the caller putting an exact title
        // first.
        const bool exactHit =
            !notes.empty() && quick_switcher_text::folded(notes.front().note.title) == normalizedQuery;
        // An exact title goes above the commands, the other notes below them; firstRemaining keeps
        // it from being listed twice.
        if (exactHit) {
            result.rows.push_back(QuickSwitcherRow::note(notes.front()));
            firstRemaining = 1;
        }
        for (const auto command : quick_switcher_command::matching(query))
            result.rows.push_back(QuickSwitcherRow::command(command));
        for (std::size_t index = firstRemaining; index < notes.size(); ++index)
            result.rows.push_back(QuickSwitcherRow::note(notes[index]));
        // The text keeps the user's spelling and case, without the outer white space.
        if (canCreate && !exactHit) result.rows.push_back(QuickSwitcherRow::create(std::string(trimmed)));
        return result;
    }
    for (const auto& match : notes) result.rows.push_back(QuickSwitcherRow::note(match));
    if (!notes.empty()) result.headers[0] = "Recent";
    // Headers are keyed by the row they stand above: three notes put "Recent" at 0 and "Commands"
    // at 3; without notes "Commands" is at 0.
    result.headers[static_cast<int>(notes.size())] = "Commands";
    for (const auto command : quick_switcher_command::allCases)
        result.rows.push_back(QuickSwitcherRow::command(command));
    return result;
}

}  // namespace tovu
