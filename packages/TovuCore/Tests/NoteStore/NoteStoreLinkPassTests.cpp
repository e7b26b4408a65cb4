#include "ImmutableFolder.h"
#include "NoteWriteRecorder.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// An index that knows the links of the notes it was given and holds each of them in its current
// state; any other note is unknown to it.
class LinkTable final : public SearchIndex {
public:
    LinkTable(std::filesystem::path root, std::map<std::string, std::vector<std::string>> links)
        : root_(std::move(root)), links_(std::move(links)) {}

    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override {
        std::unordered_map<std::string, SearchFingerprint> fingerprints;
        for (const auto& [path, links] : links_) fingerprints[path] = SearchIndexer::fingerprint(root_ / path, Date());
        return fingerprints;
    }
    std::vector<NoteIndex::Entry> entries() const override {
        std::vector<NoteIndex::Entry> entries;
        for (const auto& [path, links] : links_) {
            entries.push_back(
                {NoteFile::identifier(path), fs::path(path).stem().string(), {}, links, {}, path, {}, {}});
        }
        return entries;
    }
    void index(const std::vector<SearchDocument>&) override {}
    void remove(const std::set<std::string>&) override {}
    std::vector<SearchHit> search(const SearchQuery&, std::int64_t) const override { return {}; }
    void reset() override {}
    std::map<std::string, std::int64_t> propertyValues(std::string_view) const override { return {}; }
    std::map<std::string, std::int64_t> propertyNames() const override { return {}; }

private:
    std::filesystem::path root_;
    std::map<std::string, std::vector<std::string>> links_;
};

class NoteStoreLinkPass : public ::testing::Test {
protected:
    NoteStoreLinkPass() : root(directory / "Vault") {
        testing::writeFile(root / "Journal/Today.md", "See [[Ideas]] and [b](../Projects/Ideas.md).\n");
        testing::writeFile(root / "Projects/Ideas.md", "Ideas, with [up](../Top.md).\n");
        testing::writeFile(root / "Top.md", "Top mentions Ideas but links nothing.\n");
        testing::writeFile(root / "Other.md", "[[Projects/Ideas#Goals|goals]]\n");
    }

    // Moves the file by hand; the link pass is what is under test.
    void moveFile(const std::string& from, const std::string& to) {
        fs::create_directories((root / to).parent_path());
        fs::rename(root / from, root / to);
    }

    testing::TemporaryDirectory directory;
    fs::path root;
    testing::NoteWriteRecorder recorder;
};

TEST_F(NoteStoreLinkPass, RewritesEveryLinkToAMovedNoteAndItsOwnRelativeLinks) {
    NoteStore store(root, VaultLayout());
    moveFile("Projects/Ideas.md", "Archive/2024/Big Ideas.md");
    const auto before = fs::last_write_time(root / "Top.md");
    const Date since = Date::now();

    const auto result = store.rewriteWikilinks("Projects/Ideas.md", "Archive/2024/Big Ideas.md");
    EXPECT_EQ(result.rewritten, (Paths{"Archive/2024/Big Ideas.md", "Journal/Today.md", "Other.md"}));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(store.lastLinkPassReads(), 4u);
    EXPECT_EQ(testing::readFile(root / "Journal/Today.md"),
              "See [[Big Ideas]] and [b](../Archive/2024/Big%20Ideas.md).\n");
    EXPECT_EQ(testing::readFile(root / "Other.md"), "[[Archive/2024/Big Ideas#Goals|goals]]\n");
    EXPECT_EQ(testing::readFile(root / "Archive/2024/Big Ideas.md"), "Ideas, with [up](../../Top.md).\n");
    EXPECT_EQ(fs::last_write_time(root / "Top.md"), before);  // a mention is no link

    // Each rewritten note is announced as written, then as replaced.
    ASSERT_EQ(recorder.names.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(recorder.names[i], "NoteStore.didWriteNote");
        EXPECT_EQ(recorder.names[i + 1], "NoteStore.didReplaceNoteText");
    }
    const auto log = platform::LogStore::shared().entries("app.tovu.mac", since);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& entry) {
                                return entry.message ==
                                       "Link pass for Projects/Ideas.md has no index to narrow it and reads every note";
                            }),
              1);
}

TEST_F(NoteStoreLinkPass, AnIndexNarrowsThePassToTheNotesThatLink) {
    NoteStore store(root, VaultLayout());
    store.setLinkIndex(std::make_shared<LinkTable>(
        root, std::map<std::string, std::vector<std::string>>{{"Journal/Today.md", {"Ideas", "../Projects/Ideas.md"}},
                                                              {"Projects/Ideas.md", {"../Top.md"}},
                                                              {"Projects/Plans.md", {"../Top.md"}},
                                                              {"Top.md", {}},
                                                              {"Else.md", {"Projects/Ideas#Goals|goals"}},
                                                              {"Other.md", {"Projects/Ideas#Goals|goals"}}}));

    // Nobody links to Other: within its folder, nothing is read.
    moveFile("Other.md", "Else.md");
    EXPECT_EQ(store.rewriteWikilinks("Other.md", "Else.md"), WikilinkRewriteResult{});
    EXPECT_EQ(store.lastLinkPassReads(), 0u);

    moveFile("Else.md", "Other.md");
    moveFile("Projects/Ideas.md", "Projects/Plans.md");
    const auto result = store.rewriteWikilinks("Projects/Ideas.md", "Projects/Plans.md");
    EXPECT_EQ(result.rewritten, (Paths{"Journal/Today.md", "Other.md"}));
    EXPECT_EQ(store.lastLinkPassReads(), 2u);

    // A note the index does not know is read as well.
    testing::writeFile(root / "New.md", "[[Plans]]");
    moveFile("Projects/Plans.md", "Projects/Ideas.md");
    EXPECT_EQ(store.rewriteWikilinks("Projects/Plans.md", "Projects/Ideas.md").rewritten, (Paths{"New.md"}));
    EXPECT_EQ(store.lastLinkPassReads(), 1u);
}

TEST_F(NoteStoreLinkPass, ReadsOnlyTheNotesItIsGiven) {
    NoteStore store(root, VaultLayout());
    moveFile("Projects/Ideas.md", "Ideas.md");
    const auto result = store.rewriteWikilinks(std::vector<NoteStore::Move>{{"Projects/Ideas.md", "Ideas.md"}},
                                               std::unordered_set<platform::Uuid>{});
    EXPECT_EQ(result.rewritten, (Paths{"Ideas.md"}));
    EXPECT_EQ(store.lastLinkPassReads(), 1u);
    EXPECT_EQ(store.rewriteWikilinks(std::vector<NoteStore::Move>{}), WikilinkRewriteResult{});
    EXPECT_EQ(store.lastLinkPassReads(), 0u);
}

TEST_F(NoteStoreLinkPass, ReportsNotesItCannotBringUpToDate) {
    testing::writeFile(root / ".Cloud.md.icloud", "placeholder");
    testing::writeFile(root / "Bytes.md", std::string_view("[[Ideas]] \xFF\n"));
    testing::writeFile(root / "Locked/Note.md", "[[Ideas]]\n");
    NoteStore store(root, VaultLayout());
    moveFile("Projects/Ideas.md", "Projects/Plans.md");
    testing::ImmutableFolder locked(root / "Locked");
    if (!locked.isActive()) GTEST_SKIP() << "no immutable folders here";

    const auto result = store.rewriteWikilinks("Projects/Ideas.md", "Projects/Plans.md");
    EXPECT_EQ(result.rewritten, (Paths{"Journal/Today.md", "Other.md"}));
    EXPECT_EQ(result.failures, (Paths{"Cloud.md", "Locked/Note.md"}));
    EXPECT_EQ(testing::readFile(root / "Bytes.md"), std::string_view("[[Ideas]] \xFF\n"));
    EXPECT_EQ(testing::readFile(root / "Locked/Note.md"), "[[Ideas]]\n");
}

}  // namespace
}  // namespace tovu
