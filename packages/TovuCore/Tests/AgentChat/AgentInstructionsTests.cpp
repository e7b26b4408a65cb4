/*
 * Checks the text an agent is given: the instructions with their skills, the changes made to them
 * for one turn, and the line that states the time. AgentInstructions::with builds the lasting
 * text, and forTurn derives each turn's version by adding context and, without web search,
 * swapping two passages. The full text is compared with a golden file and the date lines with the
 * output of the date command, so both are read when the tests run. The web paragraphs are repeated
 * here word for word, so rewording them means editing this code too.
 */
#include "TovuCore/AgentChat/AgentInstructions.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovu {
namespace {

// Swaps only the first occurrence. A missing passage records a failure that names it and returns
// the text unchanged, so the caller's own comparison still runs.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const std::string webParagraph =
    "Use web search when the question depends on information that may have changed, or when the user asks you to "
    "search or verify something. Cite the sources supplied by web search. Do not search the web for work that only "
    "concerns the user's vault.";
const std::string noWebParagraph =
    "You cannot search the web. When the question depends on information that may have changed, or the user asks "
    "you to search or verify something online, say that you cannot search, and answer only from the vault and pages "
    "you are given. Never present a URL you have not read.";

TEST(AgentInstructions, TheDefaultSkillsGiveTheGoldenText) {
    const auto golden =
        testing::readFile(testing::sourceRoot() / "packages/TovuCore/Tests/AgentChat/Golden/agent-instructions.txt");
    // The comparison is exact, so a change to a skill's wording, order or spacing needs the golden
    // file updated with it.
    EXPECT_EQ(AgentInstructions::with(AgentInstructions::defaultSkills()), golden);
    const auto base = AgentInstructions::with({});
    EXPECT_EQ(base, AgentInstructions::base());
    // The base text must be a strict prefix, set off from the first skill by one blank line.
    EXPECT_EQ(golden.substr(0, base.size() + 2), base + "\n\n");
    std::vector<std::string> headings;
    std::istringstream lines(golden);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches only at the start of the line, so the phrase inside a
        // sentence is not taken for a heading.
        if (line.rfind("## Skill: ", 0) == 0) headings.push_back(line);
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"## Skill: Rich links", "## Skill: Places", "## Skill: Reminders",
                                                  "## Skill: Diagrams", "## Skill: Calendar"}));
    // The text ends on its last sentence. A trailing newline in the golden file would fail here.
    EXPECT_EQ(golden.back(), '.');
}

TEST(AgentInstructions, WithoutWebSearchOnlyTheTwoSwapsDiffer) {
    const auto instructions = AgentInstructions::with(AgentInstructions::defaultSkills());
    const auto webless = AgentInstructions::forTurn(instructions, std::nullopt, false);
    // Builds the expected text by the same two swaps on the full instructions, so any other
    // difference between the two versions shows up as a failure.
    auto expected = replaced(instructions, webParagraph, noWebParagraph);
    expected = replaced(expected, AgentSkill::googleMapsGuidance(), AgentSkill::noGoogleMapsGuidance());
    EXPECT_EQ(webless, expected);
    EXPECT_NE(AgentSkill::googleMapsGuidance().find("under www.google.com/maps/place that"), std::string::npos);
    EXPECT_NE(webless.find("A Google Maps link needs web search, which you do not have: say so and offer the Apple "
                           "Maps card instead."),
              std::string::npos);
    // Custom text without either sentence passes through.
    EXPECT_EQ(AgentInstructions::forTurn("Be brief.", std::nullopt, false), "Be brief.");
}

TEST(AgentInstructions, TheTurnsContextFollowsUnlessItIsOnlyWhiteSpace) {
    struct Case {
        std::optional<std::string> context;
        std::string expected;
    };
    // A blank context adds nothing, not even the separator. Any other context is appended
    // untouched after a blank line, with its leading space and final newline kept.
    const std::vector<Case> cases{
        {std::nullopt, "Base"},
        {"", "Base"},
        {" \n\t\n ", "Base"},
        {" Note: Plan\n", "Base\n\n Note: Plan\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(AgentInstructions::forTurn("Base", c.context, true), c.expected);
}

TEST(AgentDateContext, TheLineAgreesWithGNUDateAcrossZonesAndDaylightSavingEdges) {
    const std::vector<std::string> zones{
        "America/Los_Angeles", "America/New_York", "Europe/Berlin",    "Europe/London",     "Asia/Tokyo",
        "Australia/Sydney",    "Asia/Kolkata",     "Pacific/Auckland", "America/Sao_Paulo", "UTC"};
    // Daylight-saving changes of 2026 north and south, each approached from both sides, plus
    // the turn of the year and a leap day.
    const std::vector<double> edges{1772964000, 1774746000, 1792890000, 1793523600, 1775318400,
                                    1791043200, 1775311200, 1790431200, 1767225600, 1709208000};
    std::vector<double> instants;
    for (const double edge : edges) {
        for (const double step :
             {-7200.0, -3601.0, -3600.0, -1800.0, -1.0,    0.0,      1.0, 1800.0,   3600.0,  7200.0,
              36000.0, 43200.0, 50000.0, 64800.0, 86399.0, -86400.0, 5.5, -43200.0, 90000.0, -50000.0}) {
            // The step of 5.5 gives an instant with a fraction. The list below holds whole
            // seconds, so the line must show edge + 5 for it.
            instants.push_back(edge + step);
        }
    }
    // Ten edges times twenty steps.
    ASSERT_EQ(instants.size(), 200U);
    testing::TemporaryDirectory folder;
    const auto list = folder.path() / "instants";
    {
        // The inner block closes the stream, so the whole list is on disk before date reads it.
        std::ofstream out(list);
        for (const double instant : instants) out << '@' << static_cast<long long>(instant) << '\n';
    }
    for (const auto& zone : zones) {
        // One run per zone converts the whole list, giving one output line per instant in the same
        // order. The loop below relies on that pairing.
        const auto gnu = testing::runCommand("TZ=" + zone + " date -f '" + list.string() + "' '+%A, %FT%T%:z'");
        ASSERT_TRUE(gnu.succeeded) << zone;
        std::istringstream lines(gnu.output);
        for (const double instant : instants) {
            std::string expected;
            std::getline(lines, expected);
            // date prints a zero offset as +00:00 where the line uses Z. This covers London in
            // winter as well as UTC.
            if (expected.size() > 6 && expected.compare(expected.size() - 6, 6, "+00:00") == 0) {
                expected.replace(expected.size() - 6, 6, "Z");
            }
            EXPECT_EQ(AgentDateContext::line(Date::fromUnix(instant), platform::TimeZone::named(zone)),
                      "Current date and time: " + expected + " (" + zone + ").")
                << zone << " " << instant;
        }
    }
}

TEST(AgentDateContext, TheWeekdayIsTheZonesOwn) {
    // Monday 00:30 in Tokyo is still Sunday in UTC.
    const auto sundayInUTC = Date::fromUnix(1796571000);  // 2026-12-06T15:30:00Z
    EXPECT_EQ(AgentDateContext::line(sundayInUTC, platform::TimeZone::named("Asia/Tokyo")),
              "Current date and time: Monday, 2026-12-07T00:30:00+09:00 (Asia/Tokyo).");
    EXPECT_EQ(AgentDateContext::line(sundayInUTC, platform::TimeZone::named("UTC")),
              "Current date and time: Sunday, 2026-12-06T15:30:00Z (UTC).");
}

}  // namespace
}  // namespace tovu
