#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"

#include "../AgentTools/AgentToolboxFixture.h"
#include "TovuPlatform/text/Graphemes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tovu {
namespace {

using namespace std::chrono_literals;

AgentToolOutput output(std::string content) { return AgentToolOutput{std::move(content), {}}; }

std::string note(std::int64_t kept, std::int64_t total) {
    return "\n\n[cut to the first " + std::to_string(kept) + " of " + std::to_string(total) +
           " characters; narrow with paths, path, glob, or a smaller limit to see the rest]";
}

TEST(AgentToolOutputCap, CutsListingsAtTheirLastWholeLine) {
    const std::string line(99, 'a');  // 100 characters with its line feed
    std::string listing;
    for (int i = 0; i < 80; ++i) listing += line + "\n";
    ASSERT_EQ(listing.size(), 8000U);
    struct Case {
        std::string content;
        std::string tool;
        std::optional<std::int64_t> cap;
        std::string expected;
    };
    const std::string oneLine(9000, 'x');
    // "é" written as e and a combining accent is one character of three bytes.
    std::string combined;
    for (int i = 0; i < 200; ++i) combined += "e\u0301";
    std::string crlf;
    for (int i = 0; i < 100; ++i) crlf += "ab\r\n";
    const std::vector<Case> cases{
        {listing, "search_notes", 8000, listing},
        {listing + "b", "search_notes", 8000, listing.substr(0, 7800 - 1) + note(7799, 8001)},
        {listing + "b", "list_directory", std::nullopt, listing + "b"},
        {std::string(20000, 'r'), "read_file", 8000, std::string(20000, 'r')},
        {oneLine, "glob_files", 8000, oneLine.substr(0, 7883) + note(7883, 9000)},
        {oneLine, "search_text", 117, note(0, 9000)},
        {oneLine, "search", 100, note(0, 9000)},
        {combined, "list_recent_notes", 150, combined.substr(0, 33 * 3) + note(33, 200)},
        {crlf, "search_notes", 150, crlf.substr(0, 11 * 4) + note(33, 300)},
    };
    for (const auto& c : cases) {
        const auto cut = AgentToolOutputCap::apply(output(c.content), c.tool, c.cap);
        EXPECT_EQ(cut.content, c.expected) << c.tool << " " << c.content.size();
    }
    const AgentAttachment picture{"a.png", AgentAttachment::Kind::image, "image/png", 1, std::string("x")};
    EXPECT_EQ(AgentToolOutputCap::apply({oneLine, {picture}}, "glob_files", 200).attachments,
              std::vector<AgentAttachment>{picture});
}

TEST(AgentConversationContext, ApprovalsAreTimedAndAnswered) {
    AgentConversationContext nobody;
    EXPECT_FALSE(nobody.approve({}));
    EXPECT_EQ(nobody.approvalWait(), 0);

    std::vector<AgentChangeDecision> answers{AgentChangeDecision::allow, AgentChangeDecision::allowAlways,
                                             AgentChangeDecision::decline};
    std::atomic<int> asked{0};
    AgentConversationContext context([&](const AgentChangeRequest& request, const platform::CancellationToken&) {
        EXPECT_EQ(request.summary, "Copy?");
        std::this_thread::sleep_for(100ms);
        return answers[static_cast<std::size_t>(asked++)];
    });
    EXPECT_TRUE(context.approve({platform::Uuid::random(), "Copy?", std::nullopt}));
    EXPECT_TRUE(context.approve({platform::Uuid::random(), "Copy?", std::nullopt}));
    EXPECT_FALSE(context.approve({platform::Uuid::random(), "Copy?", std::nullopt}));
    EXPECT_GE(context.approvalWait(), 0.3);
    EXPECT_LT(context.approvalWait(), 3.0);
}

TEST(AgentConversationContext, AnApproverThatNeverAnswersIsEndedByTheTurnsCancellation) {
    std::promise<void> release, asked;
    auto released = release.get_future().share();
    AgentConversationContext context([released, &asked](const AgentChangeRequest&, const platform::CancellationToken&) {
        asked.set_value();
        released.wait();
        return AgentChangeDecision::allow;
    });
    platform::CancellationToken token;
    std::thread canceller([token, waiting = asked.get_future()] {
        // Once the approver is asked, a span the wait must count before the cancel ends it.
        EXPECT_EQ(waiting.wait_for(20s), std::future_status::ready);
        std::this_thread::sleep_for(150ms);
        token.cancel();
    });
    EXPECT_FALSE(context.approve({}, token));
    canceller.join();
    EXPECT_GE(context.approvalWait(), 0.1);
    release.set_value();
}

TEST(AgentConversationContext, SharedStateIsCopiedOut) {
    AgentConversationContext context;
    context.addVaultRead("A");
    auto read = context.vaultsRead();
    read.insert("B");
    EXPECT_EQ(context.vaultsRead(), std::set<std::string>{"A"});
    context.setNoteOnScreen("Plan.md");
    EXPECT_EQ(context.noteOnScreen(), "Plan.md");
    context.setNoteOnScreen(std::nullopt);
    EXPECT_EQ(context.noteOnScreen(), std::nullopt);
}

std::shared_ptr<AgentToolbox> borrowed(AgentToolbox& toolbox) { return {std::shared_ptr<void>(), &toolbox}; }

TEST(SingleVaultAgentWorkspace, RunsCallsOnTheVaultAndUndoesOnlyWithAWriter) {
    testing::ToolboxVault vault(std::map<std::string, std::string>{{"Plan.md", "# Plan\n\nRoof\n"}});
    auto journal = vault.session().service(agentJournalService);
    auto writer = std::shared_ptr<AgentVaultWriter>(std::shared_ptr<void>(), &vault.writer());
    SingleVaultAgentWorkspace withWriter(borrowed(vault.toolbox()), journal, writer,
                                         AgentToolOutputCap::defaultCharacters);
    SingleVaultAgentWorkspace withoutWriter(borrowed(vault.toolbox()), journal, nullptr, std::nullopt);
    AgentConversationContext context;
    const auto turn = platform::Uuid::random();

    EXPECT_EQ(withWriter.definitions(), AgentToolbox::definitions());
    EXPECT_EQ(withWriter.promptSection(), std::nullopt);
    EXPECT_FALSE(withWriter.changedTheVault(turn));
    const auto read = withWriter.run({"c1", "read_file", R"({"path":"Plan.md"})"}, turn, context, {});
    EXPECT_NE(read.content.find("Roof"), std::string::npos) << read.content;
    EXPECT_EQ(withWriter.citations(turn).size(), 1U);
    const auto appended =
        withWriter.run({"c2", "append_to_note", R"({"note":"Plan.md","text":"Gutter"})"}, turn, context, {});
    EXPECT_EQ(appended.content.rfind("tool_error", 0), std::string::npos) << appended.content;
    EXPECT_EQ(withWriter.notePreviews(turn).size(), 1U);
    EXPECT_TRUE(withWriter.changedTheVault(turn));

    EXPECT_TRUE(withoutWriter.undoTurn(turn).empty());
    EXPECT_TRUE(withoutWriter.changedTheVault(turn));
    EXPECT_NE(vault.read("Plan.md").find("Gutter"), std::string::npos);

    const auto outcomes = withWriter.undoTurn(turn);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].kind, AgentVaultWriter::UndoOutcomeKind::undone);
    EXPECT_EQ(vault.read("Plan.md"), "# Plan\n\nRoof\n");
    EXPECT_FALSE(withWriter.changedTheVault(turn));
}

TEST(SingleVaultAgentWorkspace, ListingsAreCutToTheCap) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i) files["Folder/A long note name for the listing " + std::to_string(i) + ".md"] = "x\n";
    testing::ToolboxVault vault(files);
    SingleVaultAgentWorkspace workspace(borrowed(vault.toolbox()), vault.session().service(agentJournalService),
                                        nullptr, AgentToolOutputCap::defaultCharacters);
    AgentConversationContext context;
    const auto listed =
        workspace.run({"c", "list_directory", R"({"path":"Folder"})"}, platform::Uuid::random(), context, {});
    EXPECT_NE(listed.content.find("[cut to the first "), std::string::npos);
    EXPECT_LE(platform::graphemeCount(listed.content), 8000U);
}

}  // namespace
}  // namespace tovu
