#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovu {
namespace {

using platform::FileCall;
using testing::FaultStep;
namespace fs = std::filesystem;

constexpr FileCall openat = FileCall::openat;

std::vector<testing::FaultPhase> with(std::vector<testing::FaultPhase> phases) {
    phases.insert(phases.end(), testing::checkedReplacementPhases.begin(), testing::checkedReplacementPhases.end());
    return phases;
}

// Each operation on the note "Lists/Groceries.md", which holds "old\n" before it, with every file
// call failed once in turn.
class NoteStoreFaults : public ::testing::Test {
protected:
    void reset() {
        fs::remove_all(directory.path());
        fs::create_directories(directory.path());
        testing::writeFile(root / "Lists/Groceries.md", "old\n");
        store.emplace(root, VaultLayout());
        note = store->noteAt(root / "Lists/Groceries.md");
    }
    std::string text() const { return testing::readFile(root / "Lists/Groceries.md"); }
    void expectOldOrNewText() const {
        const std::string now = text();
        EXPECT_TRUE(now == "old\n" || now == "new\n") << now;
    }
    // The conflict copies beside the note, by their texts.
    std::vector<std::string> copies() const {
        std::vector<std::string> texts;
        for (const auto& entry : fs::directory_iterator(root / "Lists")) {
            if (entry.path().filename().string().starts_with("Groceries (external change ")) {
                texts.push_back(testing::readFile(entry.path()));
            }
        }
        return texts;
    }

    testing::TemporaryDirectory directory;
    fs::path root = directory / "Vault";
    std::optional<NoteStore> store;
    NoteFile note{"/", "", Date()};
};

TEST_F(NoteStoreFaults, ASaveKeepsTheOldOrTheNewText) {
    const auto table = testing::faultTable(with({
        {"hold the vault and the note's folder", {openat, openat}},
        {"take the vault's write lock", {openat}},
        {"read the text it replaces", {openat}},
    }));
    testing::failEachStepOnce(
        table, root, [&] { reset(); }, [&] { store->write("new\n", note, std::nullopt); },
        [&](const FaultStep&, int) { expectOldOrNewText(); });
}

TEST_F(NoteStoreFaults, AGuardedSaveKeepsTheOldOrTheNewText) {
    const auto table = testing::faultTable(with({
        {"hold the vault and the note's folder", {openat, openat}},
        {"take the vault's write lock", {openat}},
        {"read the text to compare", {openat}},
    }));
    testing::failEachStepOnce(
        table, root, [&] { reset(); },
        [&] { EXPECT_EQ(store->write("new\n", note, "old\n", std::nullopt), WriteOutcome::written()); },
        [&](const FaultStep&, int) {
            expectOldOrNewText();
            EXPECT_TRUE(copies().empty());
        });
}

TEST_F(NoteStoreFaults, AGuardedSaveOverAnOutsideChangeNeverLosesTheOutsideText) {
    // The note on disk holds "old\n", which the editor never saw: it goes into a conflict copy.
    const auto table = testing::faultTable(with({
        {"hold the vault and the note's folder", {openat, openat}},
        {"take the vault's write lock", {openat}},
        {"read the text to compare", {openat}},
        {"write the conflict copy under a free name", testing::atomicReplacementCalls},
    }));
    testing::failEachStepOnce(
        table, root, [&] { reset(); },
        [&] {
            EXPECT_EQ(store->write("new\n", note, "seen\n", std::nullopt).kind,
                      WriteOutcome::Kind::wroteOverExternalChange);
        },
        [&](const FaultStep&, int) {
            expectOldOrNewText();
            if (text() == "new\n") {
                EXPECT_EQ(copies(), std::vector<std::string>{"old\n"});
            }
        });
}

}  // namespace
}  // namespace tovu
