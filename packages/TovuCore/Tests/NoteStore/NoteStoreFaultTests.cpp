#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/DailyNoteSettings.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <unordered_set>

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

// The link pass after "A.md" became "C.md", over "B.md" that links to it: each note it rewrites
// holds its old or its new text whatever call fails, and a failure is reported, never taken for
// a rewrite.
TEST_F(NoteStoreFaults, ALinkPassKeepsTheOldOrTheNewTextOfEachNote) {
    const auto table = testing::faultTable(with({
        {"hold the vault and the note's folder", {openat, openat}},
        {"read the note", {openat}},
        {"read it again under the vault's write lock", {openat}},
    }));
    const auto links = [&] { return testing::readFile(root / "B.md"); };
    testing::failEachStepOnce(
        table, root,
        [&] {
            reset();
            testing::writeFile(root / "B.md", "see [[A]]\n");
            testing::writeFile(root / "C.md", "renamed\n");
        },
        [&] {
            const std::unordered_set<platform::Uuid> linking{NoteFile::identifier("B.md")};
            if (store->rewriteWikilinks("A.md", "C.md", linking).rewritten != std::vector<std::string>{"B.md"}) {
                throw std::runtime_error("B.md was not rewritten");
            }
        },
        [&](const FaultStep&, int) {
            EXPECT_TRUE(links() == "see [[A]]\n" || links() == "see [[C]]\n") << links();
            EXPECT_EQ(text(), "old\n");
            EXPECT_TRUE(copies().empty());
        });
}

// The day's note is made whole or not at all, and a failed attempt leaves the day free.
TEST_F(NoteStoreFaults, ADailyNoteIsMadeWholeOrNotAtAll) {
    const platform::Calendar utc(platform::TimeZone::named("UTC"), "en_US");
    const Date day = *utc.date(2024, 5, 1);
    const DailyNoteSettings settings("Daily", "YYYY-MM-DD", "Templates/Day.md", DailyNoteSettings::Source::tovu);
    const auto table = testing::faultTable({
        // A lookup that fails finds no note: the day's note is made.
        {"look for the day's note", {openat, openat}, true},
        {"make and hold the day's folder", {openat, openat, openat, openat}},
        // A template that cannot be read gives a note without it.
        {"read the template", {openat}, true},
        {"write the note beside its name", {openat, FileCall::write, FileCall::fsync}},
        {"take the vault's write lock", {openat}},
        {"put it in place only while the name is free", {FileCall::renameat2}},
        {"sync the folder", {openat, FileCall::fsync}},
    });
    testing::failEachStepOnce(
        table, root,
        [&] {
            reset();
            testing::writeFile(root / "Templates/Day.md", "# {{title}}\n");
        },
        [&] { EXPECT_TRUE(store->dailyNote(day, settings, utc).created); },
        [&](const FaultStep& step, int) {
            const fs::path daily = root / "Daily/2024-05-01.md";
            const std::string whole = step.what == "read the template" ? "" : "# 2024-05-01\n";
            if (fs::exists(daily)) {
                EXPECT_EQ(testing::readFile(daily), whole);
            }
            EXPECT_EQ(store->dailyNote(day, settings, utc).note.relativePath, "Daily/2024-05-01.md");
            EXPECT_EQ(testing::readFile(daily), whole);
        });
}

}  // namespace
}  // namespace tovu
