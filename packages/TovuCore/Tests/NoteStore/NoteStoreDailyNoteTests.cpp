// The store makes the day's note from the daily-note settings, once, inside the vault.
#include "IndexedTexts.h"

#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Vault/DailyNotes.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;
using Source = DailyNoteSettings::Source;

// The fixed zone makes mayFirst() fall on 2024-05-01 wherever the tests run, so the expected file
// names hold on every machine.
const platform::Calendar utc(platform::TimeZone::named("UTC"), "en_US");

// 2024-05-01 at the given time, UTC.
Date mayFirst(int hour = 0) { return utc.date(2024, 5, 1)->addingSeconds(hour * 3600.0); }

struct NoteStoreDailyNote : ::testing::Test {
    TemporaryDirectory vault;
};

TEST_F(NoteStoreDailyNote, TheStoreCreatesTheDaysNoteOnceFromItsTemplate) {
    writeFile(vault / "Templates/Daily Note.md", "# {{title}}\n");
    const auto indexing = std::make_shared<testing::IndexedTexts>();
    // Nothing in this vault sets up daily notes and no settings are passed, so the folder "Daily",
    // the date as name and the template's path are the store's own fallbacks.
    NoteStore store(vault.path(), std::nullopt, {.indexing = indexing});
    const auto first = store.dailyNote(mayFirst(), std::nullopt, utc);
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.note.relativePath, "Daily/2024-05-01.md");
    EXPECT_EQ(readFile(vault / "Daily/2024-05-01.md"), "# 2024-05-01\n");
    // The index knows the new note when the call returns, without waiting for the watcher.
    const std::vector<std::pair<std::string, std::string>> indexed{{"Daily/2024-05-01.md", "# 2024-05-01\n"}};
    EXPECT_EQ(indexing->written, indexed);
    // Noon is 12 * 3600 = 43200 seconds after midnight, still the same day in UTC, so the call
    // finds the first note. The unchanged index list shows that finding a note does not index it
    // again.
    const auto again = store.dailyNote(mayFirst(12), std::nullopt, utc);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.note.relativePath, first.note.relativePath);
    EXPECT_EQ(indexing->written, indexed);

    // A day whose note is only a cloud placeholder is not made again.
    writeFile(vault / "Daily/.2024-05-02.md.icloud", "");
    // 86400 seconds after midnight on May 1 is May 2, whose placeholder is the note's file name
    // with a dot before it and ".icloud" after it.
    const auto placeholder = store.dailyNote(mayFirst().addingSeconds(86400), std::nullopt, utc);
    EXPECT_FALSE(placeholder.created);
    EXPECT_FALSE(fs::exists(vault / "Daily/2024-05-02.md"));
}

TEST_F(NoteStoreDailyNote, TheStoreRefusesAMissingVaultAndAFolderLeadingOutOfIt) {
    TemporaryDirectory outside;
    // The link's own path lies inside the vault while its target does not, so a check of the
    // path's text alone would let the note through.
    fs::create_directory_symlink(outside.path(), vault / "Out");
    NoteStore store(vault.path());
    EXPECT_THROW(store.dailyNote(mayFirst(), DailyNoteSettings("Out", "YYYY-MM-DD", {}, Source::tovu), utc),
                 platform::FileError);
    EXPECT_TRUE(fs::is_empty(outside.path()));

    // Building a store on a missing folder does not throw; the error comes from the call that
    // would write, and that call must not make the folder either.
    NoteStore gone(vault / "Gone");
    try {
        gone.dailyNote(mayFirst(), std::nullopt, utc);
        ADD_FAILURE() << "a missing vault was written to";
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::vaultUnavailable);
    }
    EXPECT_FALSE(fs::exists(vault / "Gone"));
}

TEST_F(NoteStoreDailyNote, OfTwoStoresCreatingTheSameDayExactlyOneCreatesIt) {
    for (int day = 0; day < 20; ++day) {
        // A new day for each round, up to May 20 for day 19, so no note from an earlier round can
        // decide the result.
        const Date date = mayFirst().addingSeconds(86400.0 * day);
        std::atomic<int> created = 0;
        std::barrier start(2);
        auto create = [&] {
            // Each thread has a store of its own, so the two share nothing but the vault on disk
            // and the agreement has to come from there.
            NoteStore store(vault.path());
            // Both stores are built before either thread goes on, which brings the two calls close
            // enough together to race.
            start.arrive_and_wait();
            created += store.dailyNote(date, std::nullopt, utc).created ? 1 : 0;
        };
        std::thread other(create);
        create();
        other.join();
        EXPECT_EQ(created, 1) << day;
    }
}

}  // namespace
}  // namespace tovu
