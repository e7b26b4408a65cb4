/*
 * Builds the hidden context that goes with a chat opened from a note and hashes the whole opening.
 * The context joins up to two independent paragraphs, one about the open note and one asking for a
 * short reply. The hash folds in every field that the defaulted equality compares, so a field
 * added to the struct belongs in its list as well.
 */
#include "TovuCore/AgentChat/ChatOpening.h"

#include <functional>

namespace tovu {

namespace {

constexpr const char* briefReplyParagraph =
    "The user is reading your reply in a two-line strip above the note, which stays on screen. Make your final "
    "message one or two short sentences saying plainly what you did or found. No preamble, no restating the "
    "request, no headings, no lists. If you changed a note, the detail belongs in the note itself, which they can "
    "already see.";

// An absent value and a present one hash apart, as they compare apart.
template <typename Value>
std::size_t hashOf(const std::optional<Value>& value) {
    // A present value always gives an odd number and so never the 0 of an absent one.
    return value ? std::hash<Value>{}(*value) * 2 + 1 : 0;
}

}  // namespace

std::optional<std::string> ChatOpening::context() const {
    std::optional<std::string> result;
    // Both are needed because the sentence quotes both; a title without a path adds no paragraph.
    if (noteTitle && notePath) {
        result = "The user is currently looking at the note \u201C" + *noteTitle + "\u201D (" + *notePath +
                 "). If they refer to \u201Cthis note\u201D, or ask for an edit without naming a note, they mean "
                 "that one. When the question could be answered from this note, such as about something it might "
                 "describe, read it before searching the rest of the vault. When the question has nothing to do "
                 "with it, answer as if no note were open.";
    }
    if (wantsBriefReply) {
        result = result ? *result + "\n\n" + briefReplyParagraph : std::string(briefReplyParagraph);
    }
    return result;
}

}  // namespace tovu

std::size_t std::hash<tovu::ChatOpening>::operator()(const tovu::ChatOpening& opening) const noexcept {
    using tovu::hashOf;
    std::size_t value = 0;
    for (const std::size_t part :
         {hashOf(opening.conversationID), hashOf(opening.question), hashOf(opening.notePath), hashOf(opening.noteTitle),
          std::size_t{opening.wantsBriefReply}, std::size_t{opening.focusesComposer}, hashOf(opening.draft)}) {
        // Multiplication binds tighter than the exclusive or. Multiplying before each part makes
        // the position count, so swapping path and title normally changes the hash.
        value = value * 1000003 ^ part;
    }
    return value;
}
