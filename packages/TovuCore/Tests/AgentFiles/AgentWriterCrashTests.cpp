#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/fs/FileFaultPlan.h"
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
struct ProbeRun {
    testing::TemporaryDirectory folder;
    std::filesystem::path vault = folder / "vault";
    std::filesystem::path journal = folder / "journal";
    std::filesystem::path history = folder / "history";
    std::filesystem::path out = folder / "out";

    ProbeRun() {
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
        ProbeRun run;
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

// The folders a killed run left, as the next process finds them.
struct Left {
    std::filesystem::path vault, journal, history;
};

// The next process recovers what a run killed during change `current` left: nothing stays
// prepared or in a batch, no temporary file is left, the vault is as it was before or after the
// change under way, and undoing everything gives back the start.
void checkRecovered(const Left& left, int current, const std::string& step) {
    const auto& expected = reference();
    NoteStore store(left.vault);
    auto history = std::make_shared<NoteHistory>(left.vault, left.history, std::string("probe"), "Probe");
    auto journal = std::make_shared<AgentJournal>(left.journal);
    AgentVaultWriter writer(left.vault, store, journal, history, VersionCause::askVault);
    EXPECT_TRUE(writer.recoverPreparedActions()) << "step " << step;
    EXPECT_TRUE(journal->preparedActions().empty()) << "step " << step;
    for (const auto& action : journal->actions()) EXPECT_FALSE(action.batchID) << "step " << step;
    EXPECT_EQ(pendingFilesIn(left.vault), "") << "step " << step;
    const auto manifest = manifestOf(left.vault);
    const bool before = manifest == expected.manifests[static_cast<std::size_t>(current - 1)];
    const bool after = manifest == expected.manifests[static_cast<std::size_t>(current)];
    EXPECT_TRUE(before || after) << "step " << step << " during change " << current << ":\n" << manifest;
    // Undo everything that is left committed, newest first.
    for (int guard = 0; guard < 100; ++guard) {
        if (writer.undoLast().kind == Outcome::nothingToUndo) break;
    }
    EXPECT_EQ(manifestOf(left.vault), expected.manifests.front()) << "step " << step << " during change " << current;
    EXPECT_EQ(pendingFilesIn(left.vault), "") << "step " << step;
}

// Kills a run at `step` and checks what the next process recovers. `leavesPending`: the kill
// itself is known to leave a temporary file.
void checkRecoveryAfterKillAt(const std::string& step, bool leavesPending = false) {
    ProbeRun run;
    const int status = run.start(step);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step << " status " << status;
    const int current = run.current();
    ASSERT_GE(current, 1);
    if (leavesPending) {
        EXPECT_NE(pendingFilesIn(run.vault), "") << "step " << step;
    }
    checkRecovered({run.vault, run.journal, run.history}, current, step);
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

// A recovery that runs out of room says so and leaves what it could not settle to the next
// process; it never ends a batch while a change of it is still in the vault. After a kill in a
// batch, each write, rename and link of the recovery fails once with ENOSPC, as on a full disk; a
// later process with room again then settles everything.
TEST(AgentWriterCrashTests, ARecoveryOnAFullDiskSaysSoAndTheNextOneFinishesIt) {
    struct Kill {
        std::string step;
        int change;
    };
    // A batch's first change in the vault but not yet marked, its second or third change in the
    // vault with the ones before marked, and a rollback cut short.
    const std::vector<Kill> kills = {
        {"writer.versionRecorded#5", 10}, {"store.linked#3", 10}, {"store.setAside#2", 10}, {"batch.rolledBack#1", 11}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.step);
        ProbeRun run;
        const int status = run.start(kill.step);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        ASSERT_EQ(run.current(), kill.change);
        // Each recovery works on a copy of what the killed run left.
        const auto copyLeft = [&](const testing::TemporaryDirectory& into) {
            std::filesystem::copy(
                run.folder.path(), into.path(),
                std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
            return Left{into / "vault", into / "journal", into / "history"};
        };
        // Recovers under `plan`, in a process of its own as far as the journal goes; whether it
        // said it settled everything.
        const auto recoverUnder = [](const Left& left,
                                     const std::function<std::unique_ptr<platform::FileFaultPlan>()>& plan,
                                     std::vector<platform::FileFaultPlan::Step>* steps, bool* fired) {
            NoteStore store(left.vault);
            auto history = std::make_shared<NoteHistory>(left.vault, left.history, std::string("probe"), "Probe");
            auto journal = std::make_shared<AgentJournal>(left.journal);
            AgentVaultWriter writer(left.vault, store, journal, history, VersionCause::askVault);
            bool settled = false;
            {
                const auto armed = plan();
                settled = writer.recoverPreparedActions();
                if (steps) *steps = armed->steps();
                if (fired) *fired = armed->fired();
            }
            history->flush();
            if (settled) {
                EXPECT_TRUE(journal->preparedActions().empty()) << "settled, yet an action is prepared";
                for (const auto& action : journal->actions()) EXPECT_FALSE(action.batchID) << "settled, yet in a batch";
            }
            return settled;
        };
        std::vector<platform::FileFaultPlan::Step> steps;
        {
            testing::TemporaryDirectory counted;
            const Left left = copyLeft(counted);
            EXPECT_TRUE(recoverUnder(
                left,
                [] { return std::make_unique<platform::FileFaultPlan>(platform::FileFaultPlan::Threads::arming); },
                &steps, nullptr));
        }
        ASSERT_FALSE(steps.empty());
        for (const auto& step : steps) {
            // Where a full disk shows: a file's bytes written, or a file put in place.
            if (step.call == platform::FileCall::openat || step.call == platform::FileCall::fsync) continue;
            SCOPED_TRACE(std::string(platform::FileFaultPlan::name(step.call)) + " #" + std::to_string(step.nth));
            testing::TemporaryDirectory folder;
            const Left left = copyLeft(folder);
            bool fired = false;
            recoverUnder(
                left,
                [&] {
                    return std::make_unique<platform::FileFaultPlan>(
                        platform::FileFaultPlan::Fault{step.call, step.nth, ENOSPC},
                        platform::FileFaultPlan::Threads::arming);
                },
                nullptr, &fired);
            EXPECT_TRUE(fired);
            checkRecovered(left, kill.change, kill.step + " after a full disk");
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace tovu
