/*
 * Connects shortcut actions with their names, commands and key chords. A constant table describes
 * the actions and supplies names, titles, commands and factory chords, while a single locked
 * object holds the chords in force. Installing bindings replaces the map by action and rebuilds
 * the index by chord under one lock, and a key press is answered from that index alone. JSON
 * stores actions by their raw names.
 */
#include "TovuMarkdown/Commands/MarkdownKeyBindings.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <unordered_map>

namespace tovu {

namespace {

// The key is given in its unshifted form with shift as a separate flag, so the bulleted list has
// "8" with shift rather than an asterisk.
struct ActionRow {
    MarkdownShortcutAction action;
    std::string_view raw;
    std::string_view title;
    MarkdownCommand command;
    std::string_view key;
    bool shift;
};

using Case = MarkdownCommand::Case;

// Rows must follow the order of the enum values, because row uses the value as an index. The order
// also settles which action wins a shared chord.
constexpr std::array<ActionRow, MarkdownShortcutActions::count> rows{{
    {MarkdownShortcutAction::bold, "bold", "Bold", Case::toggleStrong, "b", false},
    {MarkdownShortcutAction::italic, "italic", "Italic", Case::toggleEmphasis, "i", false},
    {MarkdownShortcutAction::inlineCode, "inlineCode", "Code", Case::toggleInlineCode, "e", false},
    {MarkdownShortcutAction::link, "link", "Link", Case::insertLink, "k", false},
    {MarkdownShortcutAction::strikethrough, "strikethrough", "Strikethrough", Case::toggleStrikethrough, "x", true},
    {MarkdownShortcutAction::highlight, "highlight", "Highlight", Case::toggleHighlight, "h", true},
    {MarkdownShortcutAction::blockquote, "blockquote", "Quote", Case::toggleBlockquote, "b", true},
    {MarkdownShortcutAction::bulletList, "bulletList", "Bulleted List", Case::toggleBullet, "8", true},
    {MarkdownShortcutAction::numberedList, "numberedList", "Numbered List", Case::toggleNumberedList, "7", true},
    {MarkdownShortcutAction::toggleCheckbox, "toggleCheckbox", "Toggle Checkbox", Case::toggleTask, "l", false},
    {MarkdownShortcutAction::bodyText, "bodyText", "Body Text", MarkdownCommand::setHeading(0), "0", false},
    {MarkdownShortcutAction::heading1, "heading1", "Heading 1", MarkdownCommand::setHeading(1), "1", false},
    {MarkdownShortcutAction::heading2, "heading2", "Heading 2", MarkdownCommand::setHeading(2), "2", false},
    {MarkdownShortcutAction::heading3, "heading3", "Heading 3", MarkdownCommand::setHeading(3), "3", false},
    {MarkdownShortcutAction::heading4, "heading4", "Heading 4", MarkdownCommand::setHeading(4), "4", false},
    {MarkdownShortcutAction::heading5, "heading5", "Heading 5", MarkdownCommand::setHeading(5), "5", false},
    {MarkdownShortcutAction::heading6, "heading6", "Heading 6", MarkdownCommand::setHeading(6), "6", false},
}};

// There is no range check, so the action must be one of the declared values.
const ActionRow& row(MarkdownShortcutAction action) { return rows[static_cast<std::size_t>(action)]; }

struct Table {
    std::mutex mutex;
    MarkdownKeyBindings::Bindings byAction;
    std::unordered_map<MarkdownKeyChord, MarkdownShortcutAction> byChord;

    // Called with the mutex held. Walking in table order lets the earlier action keep a shared
    // chord.
    void reindex() {
        // Old entries have to go first: try_emplace never overwrites, so chords from earlier
        // bindings would otherwise stay in force.
        byChord.clear();
        for (const auto& r : rows) {
            if (const auto found = byAction.find(r.action); found != byAction.end())
                byChord.try_emplace(found->second, r.action);
        }
    }
};

Table& table() {
    // The language runs this initialiser once even when threads race for it, and no other thread
    // can reach the table before it ends, so reindex needs no lock here.
    static Table* made = [] {
        auto* t = new Table;  // lives for the process, so no destructor races a late lookup
        t->byAction = MarkdownKeyBindings::defaultBindings();
        t->reindex();
        return t;
    }();
    return *made;
}

}  // namespace

namespace MarkdownShortcutActions {

// The rows are a compile-time constant, so they are ready whenever this runs during static
// initialisation.
const std::array<MarkdownShortcutAction, count> allCases = [] {
    std::array<MarkdownShortcutAction, count> all{};
    for (std::size_t i = 0; i < count; ++i) all[i] = rows[i].action;
    return all;
}();

std::string_view rawValue(MarkdownShortcutAction action) { return row(action).raw; }

// Names are compared exactly, including case, and an unknown one gives nothing.
std::optional<MarkdownShortcutAction> fromRawValue(std::string_view raw) {
    for (const auto& r : rows) {
        if (r.raw == raw) return r.action;
    }
    return std::nullopt;
}

std::string_view title(MarkdownShortcutAction action) { return row(action).title; }
MarkdownCommand command(MarkdownShortcutAction action) { return row(action).command; }

// Every factory chord uses Command, so the rows carry no flag for it.
MarkdownKeyChord defaultChord(MarkdownShortcutAction action) {
    return MarkdownKeyChord(row(action).key, true, row(action).shift, false, false);
}

}  // namespace MarkdownShortcutActions

// The raw name is the stored form, so renaming one in the table makes JSON written earlier
// unreadable.
void to_json(nlohmann::json& json, MarkdownShortcutAction action) {
    json = std::string(MarkdownShortcutActions::rawValue(action));
}

void from_json(const nlohmann::json& json, MarkdownShortcutAction& action) {
    const auto raw = json.get<std::string>();
    const auto found = MarkdownShortcutActions::fromRawValue(raw);
    // The exception leaves the action untouched, as it is assigned only after a match.
    if (!found) throw nlohmann::json::other_error::create(501, "no shortcut action is named \"" + raw + "\"", &json);
    action = *found;
}

// Searches the factory rows only, so chords installed with set have no effect here. The key is
// normalised through a chord first: an asterisk with shift becomes "8" with shift and finds the
// bulleted list.
std::optional<MarkdownCommand> MarkdownCommand::fromKeyEquivalent(std::string_view keyEquivalent, bool shift) {
    const MarkdownKeyChord wanted(keyEquivalent, true, shift, false, false);
    for (const auto& r : rows) {
        if (r.key == wanted.key && r.shift == shift) return r.command;
    }
    return std::nullopt;
}

// This must not call table, which uses it while being initialised.
const MarkdownKeyBindings::Bindings& MarkdownKeyBindings::defaultBindings() {
    static const Bindings defaults = [] {
        Bindings made;
        for (const auto& r : rows) made.emplace(r.action, MarkdownShortcutActions::defaultChord(r.action));
        return made;
    }();
    return defaults;
}

// Changing the returned copy has no effect until it is passed to set.
MarkdownKeyBindings::Bindings MarkdownKeyBindings::current() {
    auto& t = table();
    const std::lock_guard lock(t.mutex);
    return t.byAction;
}

void MarkdownKeyBindings::set(const Bindings& bindings) {
    auto& t = table();
    const std::lock_guard lock(t.mutex);
    // Both steps share one lock, so a lookup cannot fall between the new bindings and their index.
    t.byAction = bindings;
    t.reindex();
}

// The lock is taken inside set and is not recursive, so it must not be held here.
void MarkdownKeyBindings::resetToDefaults() { set(defaultBindings()); }

std::optional<MarkdownShortcutAction> MarkdownKeyBindings::action(const MarkdownKeyChord& chord) {
    auto& t = table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.byChord.find(chord);
    if (found == t.byChord.end()) return std::nullopt;
    return found->second;
}

}  // namespace tovu
