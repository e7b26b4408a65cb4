#pragma once

#include "TovuMarkdown/Commands/MarkdownKeyChord.h"
#include "TovuMarkdown/Commands/MarkdownShortcutAction.h"

#include <map>
#include <optional>

namespace tovu {

// The process-wide shortcut table the text view consults for every key press with Command or
// Control. The host installs the user's chords with `set` and restores the factory table with
// `resetToDefaults`; the editor stores nothing. One mutex guards the bindings by action and the
// index by chord, which is always rebuilt from them, so a reader never sees the two disagree.
// Safe from any thread; the table is made from the factory chords on first use.
class MarkdownKeyBindings {
public:
    using Bindings = std::map<MarkdownShortcutAction, MarkdownKeyChord>;

    // Every action with its factory chord.
    static const Bindings& defaultBindings();
    // A copy of the bindings by action.
    static Bindings current();
    // The map becomes the bindings; actions missing from it have no chord. When two actions
    // share a chord, the earlier one in the table order wins it.
    static void set(const Bindings& bindings);
    static void resetToDefaults();
    static std::optional<MarkdownShortcutAction> action(const MarkdownKeyChord& chord);

    MarkdownKeyBindings() = delete;
};

}  // namespace tovu
