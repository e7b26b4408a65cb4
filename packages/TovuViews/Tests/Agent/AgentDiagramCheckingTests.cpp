/*
 * Puts the same check_diagram call to two agents in one process, one from a composition given a
 * diagram checker and one from the plain agent() call, and compares their answers. The sessions
 * must sit in folders named Before and After, as the folder name picks which agent answers. The
 * unbound session is asked again once the bound one has rendered, so a checker that leaked from
 * one composition into the other would show.
 */
#include "TovuViews/Agent/AgentDiagramChecking.h"

#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <regex>

namespace tovu {
namespace {

// An agent of a program that binds the checker checks diagrams with the real renderer; one without
// says it cannot, as every agent does in a program without the editor.
TEST(AgentDiagramChecking, AgentsBoundToTheCheckerCheckDiagramsWithTheRenderer) {
    testing::TemporaryDirectory folder;
    const AgentComposition with({.diagramChecker = agentDiagramChecker()});
    const auto check = [&](VaultSession& session, const std::string& arguments) {
        const auto parts = session.rootURL().filename() == "After" ? with.parts(session) : agent(session);
        return parts->toolbox
            ->run(AgentToolCall{"c", "check_diagram", arguments}, platform::Uuid::random(), "", std::nullopt)
            .content;
    };
    std::filesystem::create_directories(folder / "Before");
    std::filesystem::create_directories(folder / "After");
    auto before = VaultSession::open(folder / "Before", {.applicationSupport = folder / "support"});
    EXPECT_EQ(check(*before, R"({"source":"graph TD; A-->B"})"),
              "tool_error: diagrams cannot be checked here; write it as the guide shows");

    auto after = VaultSession::open(folder / "After", {.applicationSupport = folder / "support"});
    const std::string renders = check(*after, R"({"source":"```mermaid\ngraph LR\n  A[Plan] --> B[Ship]\n```"})");
    // The whole answer has to match, and the dot takes no line break, so a rendered diagram
    // answers in one line: its size, then optionally a space and more text.
    EXPECT_TRUE(std::regex_match(renders, std::regex("Renders: [0-9]+ by [0-9]+ points\\.( .*)?"))) << renders;
    const std::string fails = check(*after, R"({"source":"graph LR\n  A --> --> ["})");
    EXPECT_TRUE(fails.starts_with("Does not render: ")) << fails;
    EXPECT_EQ(check(*before, R"({"source":"graph TD; A-->B"})"),
              "tool_error: diagrams cannot be checked here; write it as the guide shows")
        << "an agent keeps what it was made with";
    before->close();
    after->close();
}

}  // namespace
}  // namespace tovu
