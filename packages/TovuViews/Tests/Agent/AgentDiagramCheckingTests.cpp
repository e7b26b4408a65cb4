#include "TovuViews/Agent/AgentDiagramChecking.h"

#include "TovuCore/Agent/AgentStack.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <regex>

namespace tovu {
namespace {

// A session's agent, made after the checker is installed, checks diagrams with the real renderer;
// one made before says it cannot, as every agent does in a program without the editor.
TEST(AgentDiagramChecking, SessionAgentsCheckDiagramsWithTheRenderer) {
    testing::TemporaryDirectory folder;
    const auto check = [](VaultSession& session, const std::string& arguments) {
        return agent(session)
            ->toolbox->run(AgentToolCall{"c", "check_diagram", arguments}, platform::Uuid::random(), "", std::nullopt)
            .content;
    };
    std::filesystem::create_directories(folder / "Before");
    std::filesystem::create_directories(folder / "After");
    auto before = VaultSession::open(folder / "Before", {.applicationSupport = folder / "support"});
    EXPECT_EQ(check(*before, R"({"source":"graph TD; A-->B"})"),
              "tool_error: diagrams cannot be checked here; write it as the guide shows");

    installAgentDiagramChecker();
    auto after = VaultSession::open(folder / "After", {.applicationSupport = folder / "support"});
    const std::string renders = check(*after, R"({"source":"```mermaid\ngraph LR\n  A[Plan] --> B[Ship]\n```"})");
    EXPECT_TRUE(std::regex_match(renders, std::regex("Renders: [0-9]+ by [0-9]+ points\\.( .*)?"))) << renders;
    const std::string fails = check(*after, R"({"source":"graph LR\n  A --> --> ["})");
    EXPECT_TRUE(fails.starts_with("Does not render: ")) << fails;
    EXPECT_EQ(check(*before, R"({"source":"graph TD; A-->B"})"),
              "tool_error: diagrams cannot be checked here; write it as the guide shows")
        << "an agent keeps the checker it was made with";
    setSessionAgentDiagramChecker({});
    before->close();
    after->close();
}

}  // namespace
}  // namespace tovu
