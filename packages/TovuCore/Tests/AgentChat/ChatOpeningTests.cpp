/*
 * Checks the value that describes how a chat is opened: the context text it produces, and its
 * equality and hash. The expected wording is written out in full here, so any change to the
 * produced text must be made in both places.
 */
#include "TovuCore/AgentChat/ChatOpening.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovu {
namespace {

constexpr const char* brief =
    "The user is reading your reply in a two-line strip above the note, which stays on screen. Make your final "
    "message one or two short sentences saying plainly what you did or found. No preamble, no restating the "
    "request, no headings, no lists. If you changed a note, the detail belongs in the note itself, which they can "
    "already see.";

// The title and path are inserted as they are, so empty strings still give a complete sentence
// with empty quotes and brackets.
std::string noteParagraph(const std::string& title, const std::string& path) {
    return "The user is currently looking at the note \u201C" + title + "\u201D (" + path +
           "). If they refer to \u201Cthis note\u201D, or ask for an edit without naming a note, they mean that one. "
           "When the question could be answered from this note, such as about something it might describe, read it "
           "before searching the rest of the vault. When the question has nothing to do with it, answer as if no "
           "note were open.";
}

// The note paragraph needs both title and path to be set; one alone adds nothing. Set but empty
// counts as set. The brief-reply text depends only on its own flag, and when both apply the note
// paragraph comes first, with a blank line between.
TEST(ChatOpening, TheContextTellsOfTheOpenNoteAndTheBriefReply) {
    const struct {
        ChatOpening opening;
        std::optional<std::string> context;
    } cases[] = {
        {ChatOpening{}, std::nullopt},
        {ChatOpening{.noteTitle = "Plan"}, std::nullopt},
        {ChatOpening{.notePath = "Work/Plan.md"}, std::nullopt},
        {ChatOpening{.notePath = "Work/Plan.md", .wantsBriefReply = true}, brief},
        {ChatOpening{.notePath = "Work/Plan.md", .noteTitle = "Plan"}, noteParagraph("Plan", "Work/Plan.md")},
        {ChatOpening{.notePath = "", .noteTitle = ""}, noteParagraph("", "")},
        {ChatOpening{.notePath = "Work/Plan.md", .noteTitle = "Plan", .wantsBriefReply = true},
         noteParagraph("Plan", "Work/Plan.md") + "\n\n" + brief},
        // What the opening only carries never reaches the context.
        {ChatOpening{
             .conversationID = platform::Uuid::random(), .question = "Why?", .focusesComposer = true, .draft = "draft"},
         std::nullopt},
    };
    for (const auto& row : cases) EXPECT_EQ(row.opening.context(), row.context);
    const ChatOpening plan{.notePath = "Work/Plan.md", .noteTitle = "Plan"};
    EXPECT_TRUE(plan.context()->starts_with(
        "The user is currently looking at the note \u201CPlan\u201D (Work/Plan.md). If they refer to \u201Cthis "
        "note\u201D,"));
}

TEST(ChatOpening, EveryFieldTellsOpeningsApart) {
    const auto id = platform::Uuid::random();
    // Each entry differs from the default in one field. The optional texts are set to an empty
    // string, so an equality that treated empty as unset would make entries coincide. A new field
    // needs an entry here to be covered.
    const std::vector<ChatOpening> openings{
        ChatOpening{},
        ChatOpening{.conversationID = id},
        ChatOpening{.question = ""},
        ChatOpening{.notePath = ""},
        ChatOpening{.noteTitle = ""},
        ChatOpening{.wantsBriefReply = true},
        ChatOpening{.focusesComposer = true},
        ChatOpening{.draft = ""},
        ChatOpening{.draft = "a"},
    };
    // The set drops an entry only when it equals one already held, so a mere hash collision can't
    // reduce the size.
    std::unordered_set<ChatOpening> distinct(openings.begin(), openings.end());
    EXPECT_EQ(distinct.size(), openings.size());
    // Each pair is compared in both directions, and each entry with itself, so a one-sided
    // equality would also fail.
    for (std::size_t left = 0; left < openings.size(); ++left) {
        for (std::size_t right = 0; right < openings.size(); ++right) {
            EXPECT_EQ(openings[left] == openings[right], left == right) << left << " " << right;
        }
    }
    // Two separately built equal values must hash alike, or lookups in the set would miss them.
    EXPECT_EQ(std::hash<ChatOpening>{}(ChatOpening{.draft = "a"}), std::hash<ChatOpening>{}(ChatOpening{.draft = "a"}));
}

}  // namespace
}  // namespace tovu
