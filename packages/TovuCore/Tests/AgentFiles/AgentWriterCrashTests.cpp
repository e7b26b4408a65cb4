#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

using Outcome = AgentVaultWriter::UndoOutcomeKind;

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string probe() { return TOVU_AGENT_WRITER_PROBE; }

std::string manifestOf(const std::filesystem::path& vault) {
    return testing::runCommand(probe() + " manifest " + quoted(vault)).output;
}

// The hidden temporaries of the store's changes anywhere in the vault, one a line.
std::string pendingFilesIn(const std::filesystem::path& vault) {
    return testing::runCommand("find " + quoted(vault) + " -name '.tovu-pending-*' | sort").output;
}

// One probe run in a fresh folder: the vault, its journal and the history's local folder.
struct Run {
    testing::TemporaryDirectory folder;
    std::filesystem::path vault = folder / "vault";
    std::filesystem::path journal = folder / "journal";
    std::filesystem::path history = folder / "history";
    std::filesystem::path out = folder / "out";

    Run() {
        std::filesystem::create_directories(out);
        EXPECT_TRUE(testing::runCommand(probe() + " setup " + quoted(vault)).succeeded);
    }
    // The exit status as waitpid reports it.
    // `killAt` is a step number or a step name with its pass ("store.exchanged#2").
    int start(const std::string& killAt) const {
        const std::string command = "exec " + probe() + " run " + quoted(vault) + " " + quoted(journal) + " " +
                                    quoted(history) + " " + quoted(out) + " '" + killAt + "'";
        return std::system(command.c_str());
    }
    int current() const {
        const auto text = testing::runCommand("cat " + quoted(out / "current") + " 2>/dev/null").output;
        return text.empty() ? 0 : std::stoi(text);
    }
};

struct Reference {
    std::vector<std::string> manifests;
    long steps = 0;
    std::vector<std::string> stepNames;
};

const Reference& reference() {
    static const Reference made = [] {
        Run run;
        Reference result;
        EXPECT_EQ(run.start("0"), 0);
        for (int index = 0;; ++index) {
            const auto file = run.out / (std::to_string(index) + ".manifest");
            if (!std::filesystem::exists(file)) break;
            result.manifests.push_back(testing::readFile(file));
        }
        result.steps = std::stol(testing::readFile(run.out / "steps"));
        std::istringstream names(testing::readFile(run.out / "step-names"));
        for (std::string name; std::getline(names, name);) result.stepNames.push_back(name);
        return result;
    }();
    return made;
}

// After a kill at `step`, the next process recovers: nothing stays prepared, no temporary file
// is left, the vault is as it was before or after the change under way, and undoing everything
// gives back the start. `leavesPending`: the kill itself is known to leave a temporary file.
void checkRecoveryAfterKillAt(const std::string& step, bool leavesPending = false) {
    const auto& expected = reference();
    Run run;
    const int status = run.start(step);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step << " status " << status;
    const int current = run.current();
    ASSERT_GE(current, 1);
    if (leavesPending) {
        EXPECT_NE(pendingFilesIn(run.vault), "") << "step " << step;
    }
    NoteStore store(run.vault);
    auto history = std::make_shared<NoteHistory>(run.vault, run.history, std::string("probe"), "Probe");
    auto journal = std::make_shared<AgentJournal>(run.journal);
    AgentVaultWriter writer(run.vault, store, journal, history, VersionCause::askVault);
    writer.recoverPreparedActions();
    EXPECT_TRUE(journal->preparedActions().empty()) << "step " << step;
    for (const auto& action : journal->actions()) EXPECT_FALSE(action.batchID) << "step " << step;
    EXPECT_EQ(pendingFilesIn(run.vault), "") << "step " << step;
    const auto manifest = manifestOf(run.vault);
    const bool before = manifest == expected.manifests[static_cast<std::size_t>(current - 1)];
    const bool after = manifest == expected.manifests[static_cast<std::size_t>(current)];
    EXPECT_TRUE(before || after) << "step " << step << " during change " << current << ":\n" << manifest;
    // Undo everything that is left committed, newest first.
    for (int guard = 0; guard < 100; ++guard) {
        if (writer.undoLast().kind == Outcome::nothingToUndo) break;
    }
    EXPECT_EQ(manifestOf(run.vault), expected.manifests.front()) << "step " << step << " during change " << current;
    EXPECT_EQ(pendingFilesIn(run.vault), "") << "step " << step;
}

TEST(AgentWriterCrashTests, TheReferenceRunPassesEveryChange) {
    const auto& expected = reference();
    EXPECT_EQ(expected.manifests.size(), 14u);
    EXPECT_GT(expected.steps, 40);
}

TEST(AgentWriterCrashTests, AProcessKilledAtEachStepIsRecovered) {
    const auto steps = reference().steps;
    for (long step = 1; step <= steps; ++step) {
        checkRecoveryAfterKillAt(std::to_string(step));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(AgentWriterCrashTests, AProcessKilledAtRandomStepsIsRecovered) {
    const char* runsText = std::getenv("TOVU_AGENT_CRASH_RUNS");
    const int runs = runsText != nullptr ? std::atoi(runsText) : 20;
    const auto seed = std::random_device{}();
    std::cout << "crash seed " << seed << ", " << runs << " runs\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> pick(1, reference().steps);
    for (int run = 0; run < runs; ++run) {
        const long step = pick(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        checkRecoveryAfterKillAt(std::to_string(step));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A replacement swaps its temporary in with RENAME_EXCHANGE, checks what it swapped out and removes
// it: a kill right after, before the folder is synced and the change marked, is recovered like any.
// (A kill between the exchange and the removal leaves the previous bytes under the change's own
// pending name, which its recovery removes by that name.)
TEST(AgentWriterCrashTests, AKillRightAfterTheExchangeIsRecovered) {
    const auto& names = reference().stepNames;
    const auto exchanges = std::count(names.begin(), names.end(), "store.exchanged");
    ASSERT_GE(exchanges, 5);
    for (long pass = 1; pass <= exchanges; ++pass) {
        checkRecoveryAfterKillAt("store.exchanged#" + std::to_string(pass));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tovu
