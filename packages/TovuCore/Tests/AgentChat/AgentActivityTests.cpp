/*
 * Checks the texts that describe an agent's tool calls to the user: the status line for a single
 * call and the counted labels for a list of them. A table runs tool names and JSON arguments
 * through AgentActivity::forToolCall; the kinds no call leads to are built directly with of().
 * AgentToolUseSummary is tested on tool names alone.
 */
#include "TovuCore/AgentChat/AgentActivity.h"
#include "TovuCore/AgentChat/AgentToolUseSummary.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = AgentActivity::Kind;

// Unusable arguments never cost a tool its status line. Text that is not JSON, an array in place
// of an object, or a name that is missing or empty gives the general wording, such as "Reading a
// note".
TEST(AgentActivity, ToolCallsGiveTheirStatusLines) {
    struct Case {
        const char* tool;
        const char* arguments;
        // None means that the call has no status line at all, as for the diagram and calendar
        // tools and for unknown names.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {"search_notes", R"({"query":"roof"})", "Searching notes\u2026"},
        {"search", "{}", "Searching notes\u2026"},
        {"search_text", "{}", "Searching notes\u2026"},
        {"glob_files", "{}", "Looking through notes\u2026"},
        {"list_directory", "{}", "Looking through notes\u2026"},
        {"list_recent_notes", "{}", "Looking through notes\u2026"},
        {"enrich_rich_link", "{}", "Building link preview\u2026"},
        {"find_place", "{}", "Finding the place\u2026"},
        {"read_web_page", R"({"url":"https://Example.com/a?b=1"})", "Reading example.com\u2026"},
        {"read_web_page", R"({"url":"not a url"})", "Reading a web page\u2026"},
        {"read_web_page", "{}", "Reading a web page\u2026"},
        {"read_web_page", R"({"url":"mailto:a@b.c"})", "Reading a web page\u2026"},
        {"file_info", R"({"path":"Projects"})", "Checking \u201CProjects\u201D\u2026"},
        {"list_versions", "{}", "Checking a note\u2026"},
        {"read_file", R"({"path":"Projects/Plan.md"})", "Reading \u201CPlan\u201D\u2026"},
        {"read_file", R"({"path":"Work/Projects/Plan.md"})", "Reading \u201CPlan\u201D\u2026"},
        {"read_attachment", R"({"path":"a/archive.tar.gz"})", "Reading \u201Carchive.tar\u201D\u2026"},
        {"read_version", R"({"path":""})", "Reading a note\u2026"},
        {"read_file", "not json", "Reading a note\u2026"},
        {"read_file", R"({"path":3,"note":"Ideas.md"})", "Reading \u201CIdeas\u201D\u2026"},
        {"read_note", R"({"path":"A.md","note":"B.md"})", "Reading \u201CB\u201D\u2026"},
        {"create_note", R"({"title":"Trip.md"})", "Creating \u201CTrip.md\u201D\u2026"},
        {"create_note", "{}", "Creating a note\u2026"},
        {"append_to_note", R"({"note":"Log.md","path":"X.md"})", "Editing \u201CLog\u201D\u2026"},
        {"edit_file", R"({"path":"Plan.md"})", "Editing \u201CPlan\u201D\u2026"},
        {"write_file", "[]", "Editing a note\u2026"},
        {"restore_version", R"({"path":"P.md"})", "Editing \u201CP\u201D\u2026"},
        {"copy_file", "{}", "Organizing notes\u2026"},
        {"move_file", "{}", "Organizing notes\u2026"},
        {"delete_file", "{}", "Organizing notes\u2026"},
        {"create_directory", "{}", "Organizing notes\u2026"},
        {"apply_file_changes", "{}", "Updating notes\u2026"},
        {"diagram_guide", "{}", std::nullopt},
        {"check_diagram", "{}", std::nullopt},
        {"list_calendar_events", "{}", std::nullopt},
        {"read_calendar_event", "{}", std::nullopt},
        {"no_such_tool", "{}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto activity = AgentActivity::forToolCall({"id", c.tool, c.arguments});
        // Stops the test when only one side has a text, so *c.text below is read only when it is
        // set.
        ASSERT_EQ(activity.has_value(), c.text.has_value()) << c.tool << " " << c.arguments;
        if (activity) {
            EXPECT_EQ(activity->text(), *c.text) << c.tool << " " << c.arguments;
        }
    }
}

TEST(AgentActivity, StatusLinesOfTheCasesNoCallGivesAndEquality) {
    EXPECT_EQ(AgentActivity::of(Kind::thinking).text(), "Thinking\u2026");
    EXPECT_EQ(AgentActivity::of(Kind::awaitingApproval).text(), "Waiting for your answer\u2026");
    // An empty name counts as no name and must not produce empty quotation marks.
    EXPECT_EQ(AgentActivity::of(Kind::reading, "").text(), "Reading a note\u2026");
    // Equality takes in both the kind and the name, and a missing name differs from any given one.
    EXPECT_EQ(AgentActivity::of(Kind::reading, "Plan"), AgentActivity::of(Kind::reading, "Plan"));
    EXPECT_NE(AgentActivity::of(Kind::reading, "Plan"), AgentActivity::of(Kind::reading, "Notes"));
    EXPECT_NE(AgentActivity::of(Kind::reading, "Plan"), AgentActivity::of(Kind::reading));
    EXPECT_NE(AgentActivity::of(Kind::reading, "Plan"), AgentActivity::of(Kind::editing, "Plan"));
}

TEST(AgentToolUseSummary, GroupsByLabelInOrderOfFirstUse) {
    using Summaries = std::vector<AgentToolUseSummary>;
    EXPECT_EQ(AgentToolUseSummary::grouped({}), Summaries{});
    // The place in the list comes from the first use: search_notes stays in front though its
    // second use follows read_file.
    EXPECT_EQ(AgentToolUseSummary::grouped({"search_notes", "read_file", "search_notes", "web_search"}),
              (Summaries{{"Searched notes", 2}, {"Read a file", 1}, {"Searched the web", 1}}));
    // Grouping goes by label and not by tool name, so search and search_notes add up to 2 under
    // "Searched notes". A tool without a label of its own gets one made from its name.
    EXPECT_EQ(AgentToolUseSummary::grouped({"search", "read_note", "search_notes", "read_file", "a_b_c"}),
              (Summaries{{"Searched notes", 2}, {"Read a file", 2}, {"A B C", 1}}));
    EXPECT_EQ(AgentToolUseSummary::displayName("diagram_guide"), "Diagram Guide");
    // In a label made from the name, each word gets a capital and its other letters become lower
    // case: CALENDAR turns into Calendar.
    EXPECT_EQ(AgentToolUseSummary::displayName("list_CALENDAR_events"), "List Calendar Events");
    EXPECT_EQ(AgentToolUseSummary::displayName("apply_file_changes"), "Changed files");
    EXPECT_EQ(AgentToolUseSummary::displayName("read_attachment"), "Viewed an attachment");
}

}  // namespace
}  // namespace tovu
