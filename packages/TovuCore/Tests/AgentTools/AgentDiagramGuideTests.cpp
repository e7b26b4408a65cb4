/*
 * Checks the diagram guide at two levels: the tables and the texts built from them, called
 * directly, and the same texts as the diagram_guide tool returns them. The direct tests pin the
 * type table, the cheat sheets, the lookup by name and the layout of guide and overview. The tool
 * test then compares its answers with what guide and overview return, so a change of wording shows
 * up in the direct tests while a change of routing shows up in the last one. Only that last test
 * opens a vault.
 */
#include "TovuCore/AgentTools/AgentDiagramGuide.h"

#include "AgentToolboxFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tovu {
namespace {

using testing::ToolboxVault;

// Without a line break find gives npos, and substr then returns the whole text, so a guide of a
// single line is its own heading.
std::string heading(const std::string& guide) { return guide.substr(0, guide.find('\n')); }

TEST(AgentDiagramGuide, TheTypeTableHoldsThirtyTwoTypesInOrderWithOneToFourExamples) {
    const auto& types = AgentDiagramGuide::generated();
    // This stops the test on a wrong count, because front and back below need a table that is not
    // empty.
    ASSERT_EQ(types.size(), 32u);
    EXPECT_EQ(types.front().identifier, "agentflow");
    EXPECT_EQ(types.back().identifier, "xychart");
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end(),
                               [](const auto& a, const auto& b) { return a.identifier < b.identifier; }));
    for (const auto& type : types) {
        SCOPED_TRACE(std::string(type.identifier));
        EXPECT_GE(type.examples.size(), 1u);
        EXPECT_LE(type.examples.size(), 4u);
        for (const auto example : type.examples) {
            // A guide puts a line break and the closing fence after the example, so an example
            // ending in a line break would show a blank line before the fence.
            EXPECT_FALSE(example.ends_with("\n")) << "a fence's closing line follows the source directly";
            EXPECT_EQ(example.find("```"), std::string_view::npos) << "nothing in it closes the fence";
        }
    }
    const std::set<std::string_view> sheets = {"flowchart", "sequence", "class",   "state", "er",  "gantt",
                                               "mindmap",   "timeline", "xychart", "pie",   "git", "quadrant"};
    std::set<std::string_view> found;
    // The identifiers are collected and compared as a set afterwards, so a missing sheet and an
    // extra one both fail.
    for (const auto& [identifier, sheet] : AgentDiagramGuide::cheatSheets()) {
        found.insert(identifier);
        EXPECT_TRUE(sheet.starts_with("- ")) << sheet;
        EXPECT_TRUE(sheet.ends_with(std::string("\n\n```mermaid\n") +
                                    std::string(AgentDiagramGuide::cheatSheetExample(identifier)) + "\n```"))
            << sheet;
    }
    EXPECT_EQ(found, sheets);
    // In the C++ text the doubled backslash stands for one, so the sheet must hold a backslash
    // followed by n, not a real line break.
    EXPECT_NE(AgentDiagramGuide::cheatSheets().at("class").find("`class Name { +field type \\n +method() type }`"),
              std::string::npos);
}

// A type is found by identifier, name or keyword, in any case and with blanks around; a keyword
// of the same family that is not the row's own finds nothing.
TEST(AgentDiagramGuide, TypesAreFoundByIdentifierNameOrKeyword) {
    // Blanks are dropped only around the text: " flowchart " is found, while "flow chart" finds
    // nothing. The blank in "entity relationship" belongs to the name and has to be there.
    const struct {
        const char* asked;
        const char* heading;  // empty: none
    } cases[] = {
        {"Flowchart", "# Flowchart diagrams"},
        {" flowchart ", "# Flowchart diagrams"},
        {"FLOWCHART", "# Flowchart diagrams"},
        {"entity relationship", "# Entity relationship diagrams"},
        {"erdiagram", "# Entity relationship diagrams"},
        {"er", "# Entity relationship diagrams"},
        {"sequencediagram", "# Sequence diagrams"},
        {"c4dynamic", "# C4 diagrams"},
        {"railroad", "# Railroad diagrams"},
        {"railroad-beta", "# Railroad diagrams"},
        {"Wardley Map", "# Wardley map diagrams"},
        {"statediagram-v2", ""},
        {"railroad-ebnf-beta", ""},
        {"flow chart", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const auto guide = AgentDiagramGuide::guide(c.asked);
        // An empty heading marks a request that must find nothing; the empty request itself is one
        // of these.
        if (*c.heading == '\0') {
            EXPECT_FALSE(guide);
        } else {
            // The guide is dereferenced on the next line, so an absent one has to end the test
            // here.
            ASSERT_TRUE(guide);
            EXPECT_EQ(heading(*guide), c.heading);
        }
    }
}

TEST(AgentDiagramGuide, AGuideHasItsSectionsInOrderAndASyntaxSectionOnlyWithACheatSheet) {
    // Flowchart has a cheat sheet, so its guide carries the Syntax section between the start
    // keyword and the examples.
    const auto flowchart = *AgentDiagramGuide::guide("flowchart");
    EXPECT_TRUE(
        flowchart.starts_with("# Flowchart diagrams\n\nShow the steps and decisions in a process.\n\n"
                              "The source starts with `flowchart`.\n\n## Syntax\n\n- Direction after the "
                              "keyword: `TD` (top down), `LR`, `BT`, `RL`.\n"))
        << flowchart;
    EXPECT_NE(flowchart.find("\n\n## Examples\n\nEach renders in Tovu as written.\n\n```mermaid\n"), std::string::npos);
    // The text stops at the closing fence, with no line break after it.
    EXPECT_TRUE(flowchart.ends_with("\n```"));

    const auto c4 = *AgentDiagramGuide::guide("c4");
    // Rows are sorted by identifier, so agentflow, architecture and block take 0 to 2 and c4 is at
    // 3. A new type sorting before c4 moves it, and the next line then stops the test.
    const auto& row = AgentDiagramGuide::generated()[3];
    ASSERT_EQ(row.identifier, "c4");
    // The whole text is compared, not parts of it, so a Syntax section for a type without a cheat
    // sheet would fail here.
    EXPECT_EQ(c4, "# C4 diagrams\n\n" + std::string(row.description) +
                      "\n\nThe source starts with `C4Dynamic`.\n\n## Examples\n\nEach renders in Tovu as "
                      "written.\n\n```mermaid\n" +
                      std::string(row.examples[0]) + "\n```");
}

TEST(AgentDiagramGuide, TheOverviewListsEveryTypeAndNamesCheckDiagramOnlyWhereItCanCheck) {
    for (const bool canCheck : {true, false}) {
        SCOPED_TRACE(canCheck);
        const auto overview = AgentDiagramGuide::overview(canCheck);
        EXPECT_TRUE(overview.starts_with("# Diagrams in Tovu\n\n"));
        const auto types = overview.find("\n## Types\n\n");
        ASSERT_NE(types, std::string::npos);
        // The section heading searched for is 11 characters long, line breaks included, so the
        // list starts 11 past the place where it was found.
        const auto list = overview.substr(types + 11);
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 31) << "32 lines, none after the last";
        EXPECT_TRUE(list.starts_with("- `agentflow`: Show the tasks of AI agents and how work passes between them.\n"));
        EXPECT_TRUE(overview.ends_with("\n- `xychart`: Plot data as bars and lines on two axes."));
        // Comparing with canCheck tests both directions: the tool must be named when checks work
        // and must not be when they don't.
        EXPECT_EQ(overview.find("check_diagram") != std::string::npos, canCheck);
        EXPECT_NE(overview.find("2. Call `diagram_guide` with that type"), std::string::npos);
    }
    // 713 is the offset at which the list begins. An edit that changes the length of the opening
    // moves it, and this number has to be changed along with the wording.
    EXPECT_EQ(AgentDiagramGuide::overview(true).find("\n## Types\n\n") + 11, 713u) << "the opening is fixed";
}

// The tool answers the overview without a type, the guide with one, and a type it does not know
// with the list of identifiers; the overview asks for check_diagram only where the tool box can check.
TEST(AgentDiagramGuide, TheToolAnswersWhatItWasAskedAndSuggestsChecksOnlyWhereTheyWork) {
    ToolboxVault plain;
    // A blank type, a null, a number and text that is not JSON are all answered like a call
    // without a type, not with an error.
    for (const char* arguments : {"{}", R"({"type":"  "})", R"({"type":null})", "not json", R"({"type":7})"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(plain.text("diagram_guide", arguments), AgentDiagramGuide::overview(false));
    }
    // The tool ignores case as the lookup does, so "Gantt" gives the guide for gantt.
    EXPECT_EQ(plain.text("diagram_guide", R"({"type":"Gantt"})"), *AgentDiagramGuide::guide("gantt"));
    const auto unknown = plain.text("diagram_guide", R"({"type":"bubble"})");
    EXPECT_TRUE(
        unknown.starts_with("tool_error: there is no diagram type called bubble. The types are: agentflow, "
                            "architecture, block, c4, class,"))
        << unknown;
    // Together with the start checked above, this shows the list running from the first identifier
    // to the last and closing with a full stop.
    EXPECT_TRUE(unknown.ends_with(", wardley, xychart."));

    AgentToolbox::Services services;
    // The overview changes because a checker is present; the text this one returns is not looked
    // at here.
    services.diagramChecker = [](const std::string&) { return std::string("Renders: 1 by 1 points."); };
    ToolboxVault checking({}, services);
    EXPECT_EQ(checking.text("diagram_guide", "{}"), AgentDiagramGuide::overview(true));
}

}  // namespace
}  // namespace tovu
