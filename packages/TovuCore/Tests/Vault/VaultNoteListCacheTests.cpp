/*
 * Checks that a note list saved for a vault comes back equal, that a file which cannot be used
 * gives no list instead of an error, and that failures to save end up in the log. The cache picks
 * the file from the vault's path, so several tests write that file directly to control what is
 * read. The fixture gives each test its own temporary folder, so no test sees a list saved by
 * another.
 */
#include "TovuCore/Vault/VaultNoteListCache.h"

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fmt/format.h>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Builds entries that are reproducible and have unique paths, since the index is part of the file
// name: index 41 gives "Area 1/Note 41.md".
std::vector<CachedNoteList::Entry> manyEntries(std::size_t count) {
    std::vector<CachedNoteList::Entry> entries;
    for (std::size_t index = 0; index < count; ++index) {
        // The thousandths in the modification time have no exact binary form, so they test that
        // doubles survive being written as text.
        CachedNoteList::Entry entry{fmt::format("Area {}/Note {}.md", index % 40, index),
                                    7e8 + static_cast<double>(index) * 0.001,
                                    6.5e8 + static_cast<double>(index),
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt};
        // Quotes, a line break and letters outside ASCII all have to survive JSON escaping. The
        // divisors 3, 7 and 11 share no factor, so the first 231 entries contain every combination
        // of present and absent optional values.
        if (index % 3 == 0) entry.preview = fmt::format("Preview of \"note\" {} — with ü and a\nline break", index);
        if (index % 7 == 0) entry.recordingKind = "meeting";
        if (index % 11 == 0) entry.linkFaviconURL = "https://example.com/favicon.ico";
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The log is shared with other tests, so callers take the time first and ask for what came later.
std::vector<platform::LogEntry> vaultLogSince(Date since) {
    return platform::LogStore::shared().entries("app.tovu.mac", since);
}

// The folder must stay the first member: the cache and the vault path are built from it, and
// members are initialized in the order of declaration.
struct NoteListCacheTest : ::testing::Test {
    TemporaryDirectory folder;
    VaultNoteListCache cache{folder / "caches/notes"};
    fs::path vault = folder / "Vault";
};

TEST_F(NoteListCacheTest, FiftyThousandEntriesComeBackEqual) {
    const CachedNoteList list(manyEntries(50'000));
    cache.save(list, vault);
    // Equality covers times to the last bit, so rounding while writing would fail here.
    EXPECT_EQ(cache.list(vault), list);
}

TEST_F(NoteListCacheTest, AnySpellingOfTheRootFindsTheSameFile) {
    const CachedNoteList list(manyEntries(20));
    cache.save(list, vault / "./");
    EXPECT_EQ(cache.list(vault / "."), list);
    EXPECT_EQ(cache.list(vault / "inner/.."), list);
    // A second cache object finds the list as well, so the file's name depends on the simplified
    // root and not on anything held in memory.
    EXPECT_EQ(VaultNoteListCache(folder / "caches/notes").list(vault / ""), list);
    EXPECT_EQ(cache.list(folder / "Other"), std::nullopt);

    // The previews are the user's text: private folder and file.
    EXPECT_EQ(fs::status(folder / "caches/notes").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(cache.fileURL(vault)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(NoteListCacheTest, OnlyVersionTwoIsRead) {
    for (int version : {1, 3}) {
        // Saving writes any version it is given; the refusal happens on reading. The check of the
        // written version below shows that the list is missing for that reason and not because the
        // save failed.
        cache.save(CachedNoteList(version, manyEntries(2)), vault);
        EXPECT_EQ(cache.list(vault), std::nullopt) << version;
        EXPECT_EQ(nlohmann::json::parse(readFile(cache.fileURL(vault)))["version"], version);
    }
    // The version has to be a JSON integer, so 2.0 is refused although its value equals 2.
    writeFile(cache.fileURL(vault), R"({"version": 2.0, "entries": []})");
    EXPECT_EQ(cache.list(vault), std::nullopt);
    // A list built without a version gets the current one, and saving it replaces the refused
    // file.
    cache.save(CachedNoteList(manyEntries(2)), vault);
    EXPECT_EQ(cache.list(vault), CachedNoteList(manyEntries(2)));
}

TEST_F(NoteListCacheTest, OptionalValuesMayBeMissingOrNullAndAreLeftOutWhenAbsent) {
    // Times may be whole numbers or fractions in the file; both become doubles.
    writeFile(cache.fileURL(vault), R"({"version": 2, "entries": [
        {"relativePath": "A.md", "modifiedAt": 10, "createdAt": 5},
        {"relativePath": "B.md", "modifiedAt": 10.5, "createdAt": 5, "preview": null, "recordingKind": "voiceMemo"}]})");
    const auto list = cache.list(vault);
    ASSERT_TRUE(list);
    const std::vector<CachedNoteList::Entry> expected{{"A.md", 10, 5, std::nullopt, std::nullopt, std::nullopt},
                                                      {"B.md", 10.5, 5, std::nullopt, "voiceMemo", std::nullopt}};
    EXPECT_EQ(list->entries, expected);

    cache.save(*list, vault);
    const auto written = nlohmann::json::parse(readFile(cache.fileURL(vault)));
    // Objects are equal only when they have the same keys, so this also proves that absent
    // optional values are left out and not written as null.
    EXPECT_EQ(written["entries"][0],
              nlohmann::json({{"relativePath", "A.md"}, {"modifiedAt", 10.0}, {"createdAt", 5.0}}));
    EXPECT_FALSE(written["entries"][1].contains("preview"));
}

TEST_F(NoteListCacheTest, ADamagedFileGivesNoList) {
    // Each text has one flaw, such as a missing time, a number written as text or a cut-off end.
    // One bad entry costs the whole list, and an optional value of the wrong type counts as
    // damage, although null does not.
    const char* damaged[] = {
        R"({"version": 2, "entries": [{"relativePath": "A.md", "modifiedAt": 10}]})",
        R"({"version": 2, "entries": [{"relativePath": "A.md", "modifiedAt": "10", "createdAt": 5}]})",
        R"({"version": 2, "entries": [{"relativePath": "A.md", "modifiedAt": 10, "createdAt": 5, "preview": 3}]})",
        R"({"version": 2})",
        R"({"entries": []})",
        R"([2])",
        R"({"version": 2, "entries": [)",
        "",
    };
    for (const char* text : damaged) {
        writeFile(cache.fileURL(vault), text);
        EXPECT_EQ(cache.list(vault), std::nullopt) << text;
    }
}

TEST_F(NoteListCacheTest, EntriesBecomeNotesUnderTheGivenRoot) {
    // The times are seconds from the reference date, as the checks below show.
    const CachedNoteList list({{"Projects/Plan.md", 100, 50, "ignored", std::nullopt, std::nullopt}});
    const auto notes = list.notes(vault);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].url, vault / "Projects/Plan.md");
    EXPECT_EQ(notes[0].relativePath, "Projects/Plan.md");
    EXPECT_EQ(notes[0].title, "Plan");
    // The identifier comes from the relative path, so it does not depend on where the vault lies.
    EXPECT_EQ(notes[0].id, NoteFile::identifier("Projects/Plan.md"));
    EXPECT_EQ(notes[0].modifiedAt, Date::fromReferenceDate(100));
    EXPECT_EQ(notes[0].createdAt, Date::fromReferenceDate(50));
}

TEST_F(NoteListCacheTest, AFailedSaveIsLoggedPrivatelyAndForgettingIsQuiet) {
    cache.save(CachedNoteList(manyEntries(1)), vault);
    const Date before = Date::now();
    // Forgetting a vault that has no file is a normal case and must not be logged as a failure.
    cache.forget(folder / "Never cached");
    EXPECT_TRUE(vaultLogSince(before).empty());
    cache.forget(vault);
    EXPECT_EQ(cache.list(vault), std::nullopt);

    // A plain file takes the folder's place, so the cache cannot create its folder there.
    writeFile(folder / "blocked", "a file where the folder should be");
    VaultNoteListCache(folder / "blocked").save(CachedNoteList(manyEntries(1)), vault);
    const auto entries = vaultLogSince(before);
    // Counting from the same start time, the single entry also shows that forgetting the cached
    // vault logged nothing.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "vault");
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    // The details of the error are masked in the log, since they could reveal the user's paths.
    EXPECT_EQ(entries[0].message, "The note list could not be cached: <private>");
}

}  // namespace
}  // namespace tovu
