#include "TovuCore/History/NoteHistory.h"

#include <gtest/gtest.h>

#include "NoteHistoryFixture.h"
#include "TovuTestSupport/FaultSteps.h"

namespace tovu {
namespace {

using platform::FileCall;
using testing::FaultStep;

// Recording a second version of a note that has one: with every file call failed once in turn,
// the history still lists the first version whole, and the second one whole or not at all.
TEST(NoteHistoryFaults, ARecordKeepsEveryVersionWholeOrLeavesItOut) {
    testing::HistoryVault vault;
    std::unique_ptr<NoteHistory> history;
    const auto table = testing::faultTable({
        {"hold the note's history folder", {FileCall::openat}},
        {"write the version", testing::atomicReplacementCalls},
    });
    const auto texts = [&] {
        std::vector<std::string> result;
        for (const HistoryEntry& entry : history->listing("a.md").entries) result.push_back(history->text(entry));
        return result;
    };
    testing::failEachStepOnce(
        table, vault.root().parent_path(),
        [&] {
            history.reset();
            std::filesystem::remove_all(vault.root());
            std::filesystem::remove_all(vault.local("deva"));
            std::filesystem::create_directories(vault.root());
            history = vault.history("deva");
            history->record("old\n", "a.md", VersionCause::askVault);
        },
        [&] { history->record("new\n", "a.md", VersionCause::askVault); },
        [&](const FaultStep&, int) {
            const auto listed = texts();
            EXPECT_TRUE(listed == std::vector<std::string>{"old\n"} ||
                        listed == (std::vector<std::string>{"new\n", "old\n"}))
                << ::testing::PrintToString(listed);
        });
}

}  // namespace
}  // namespace tovu
