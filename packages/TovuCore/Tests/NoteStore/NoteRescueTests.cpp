/*
 * Checks that a text is written to a rescue folder under a title that carries the time, and that
 * the journal records whether this worked. The fixture points the process-wide journal into a
 * temporary directory and pins the time zone and locale, and the tests pass a fixed instant, so
 * whole file names can be compared. rescue() takes one folder or a list to try in order; if no
 * folder takes the text, it throws.
 */
#include "ImmutableFolder.h"

#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/NoteStore/NoteRescue.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

class NoteRescueTest : public ::testing::Test {
protected:
    // An Egyptian Arabic locale may write numbers with other digits than 0 to 9. The expected
    // names hold plain ones, so the time in a title must not follow the locale.
    NoteRescueTest() : zone("UTC", "ar_EG") { DurabilityJournal::setDirectory(directory / "Logs"); }
    // The journal's directory is a static setting that would outlive the fixture. It is reset here
    // while `directory` still exists, since members are destroyed after this body.
    ~NoteRescueTest() override { DurabilityJournal::setDirectory({}); }

    std::string journal() const {
        return fs::exists(DurabilityJournal::fileURL()) ? testing::readFile(DurabilityJournal::fileURL()) : "";
    }

    testing::TemporaryDirectory directory;
    testing::PinnedTimeZone zone;
    const Date at = Date::fromUnix(1740924189);  // 2025-03-02 14:03:09 UTC
};

TEST_F(NoteRescueTest, WritesTheTextUnderAnUnsavedTitle) {
    const auto first = NoteRescue::rescue("text", "Budget", directory / "Rescue", at);
    EXPECT_EQ(first.url, directory / "Rescue/Budget (unsaved 2025-03-02 at 14.03.09).md");
    EXPECT_EQ(testing::readFile(first.url), "text");
    // The same title at the same instant gives the same name, so the second file gets a number and
    // the first is not overwritten.
    const auto second = NoteRescue::rescue("more", "Budget", directory / "Rescue", at);
    EXPECT_EQ(second.url, directory / "Rescue/Budget (unsaved 2025-03-02 at 14.03.09) 2.md");
    EXPECT_NE(journal().find("RECOVERED Budget -> " + first.url.string() + "\n"), std::string::npos);

    EXPECT_EQ(NoteRescue::rescueTitle("", at), "Note (unsaved 2025-03-02 at 14.03.09)");
    // The title is cut, never the suffix: 87 characters plus the 33 of the suffix make 120.
    EXPECT_EQ(NoteRescue::rescueTitle(std::string(150, 'x'), at),
              std::string(87, 'x') + " (unsaved 2025-03-02 at 14.03.09)");
    // A title of wide characters keeps the suffix in the file name too, and its text is kept.
    std::string cjk;
    // One such character takes 3 bytes, so the title alone is 300 bytes, more than the 255 that
    // common Linux file systems allow for a name. A limit counted in characters would not be
    // enough.
    for (int i = 0; i < 100; ++i) cjk += "\xE6\xBC\xA2";  // 漢
    const auto wide = NoteRescue::rescue("wide", cjk, directory / "Rescue", at);
    const std::string name = wide.url.filename().string();
    EXPECT_TRUE(name.ends_with(" (unsaved 2025-03-02 at 14.03.09).md")) << name;
    EXPECT_TRUE(name.starts_with("\xE6\xBC\xA2")) << name;
    EXPECT_EQ(testing::readFile(wide.url), "wide");
}

TEST_F(NoteRescueTest, ATitleThatIsNoFileNameStillKeepsTheText) {
    // The slash and the colon become spaces, and the colon's space merges with the one after it.
    const auto rescued = NoteRescue::rescue("text", "Q3/Q4: plan", directory / "Rescue", at);
    EXPECT_EQ(rescued.url.filename(), "Q3 Q4 plan (unsaved 2025-03-02 at 14.03.09).md");
    EXPECT_EQ(testing::readFile(rescued.url), "text");
}

TEST_F(NoteRescueTest, TriesTheFoldersInOrderAndJournalsOnce) {
    // A plain file stands where the parent folder would have to be, so "File/Sub" cannot be
    // created, not even by root.
    testing::writeFile(directory / "File", "not a folder");
    const auto rescued = NoteRescue::rescue("text", "Budget", {directory / "File/Sub", directory / "Good"}, at);
    EXPECT_EQ(rescued.url.parent_path(), directory / "Good");
    // A folder that fails is no loss as long as a later one takes the text.
    EXPECT_EQ(journal().find("LOST"), std::string::npos);
    EXPECT_NE(journal().find("RECOVERED Budget"), std::string::npos);
}

TEST_F(NoteRescueTest, ReportsWhenNothingTookTheText) {
    // With no folder to try there is no file error to pass on, hence the separate NoteRescueError;
    // below, the last folder's FileError comes through.
    EXPECT_THROW(NoteRescue::rescue("text", "Budget", std::vector<fs::path>{}, at), NoteRescueError);
    EXPECT_NE(journal().find("LOST Budget: "), std::string::npos);

    testing::writeFile(directory / "File", "not a folder");
    fs::create_directories(directory / "Locked");
    // A local of the test body, so the attribute is lifted before the fixture's directory is
    // destroyed. This also holds when GTEST_SKIP or FAIL returns early.
    testing::ImmutableFolder locked(directory / "Locked");
    if (!locked.isActive()) GTEST_SKIP() << "no immutable folders here";
    try {
        NoteRescue::rescue("text", "Budget", {directory / "File/Sub", directory / "Locked"}, at);
        FAIL();
    } catch (const platform::FileError& error) {
        EXPECT_TRUE(error.path().string().starts_with((directory / "Locked").string()));  // the last folder's error
    }
}

}  // namespace
}  // namespace tovu
