// The search indexer fed from the note store's listings: what a listing carries spares the
// indexer a second look at each file.
#include "TovuCore/NoteStore/NoteStore.h"

#include "../Search/SearchIndexerFixture.h"
#include "TovuCore/Search/SearchIndexer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Stats = SearchIndexer::ReconcileStats;
using SearchIndexerOverTheStore = testing::SearchIndexerTest;

TEST_F(SearchIndexerOverTheStore, TheNoteStoresListingCarriesTheSizeSoAFingerprintNeedsNoSecondLook) {
    write("Notes/.Cloud.md.icloud", "placeholder");
    NoteStore store(vault, VaultLayout());
    auto listed = store.listNotes(false);
    ASSERT_EQ(listed.size(), 131u);
    std::unordered_map<std::string, SearchFingerprint> stamps;
    for (const NoteFile& note : listed) {
        if (note.relativePath == "Notes/Cloud.md") {
            // A placeholder stands for a file that is not here: the file is looked at, and has no size.
            EXPECT_FALSE(note.fileSize);
            EXPECT_EQ(SearchIndexer::listedFingerprint(note).fileSize, -1);
            continue;
        }
        EXPECT_EQ(SearchIndexer::listedFingerprint(note), SearchIndexer::fingerprint(note)) << note.relativePath;
        stamps[note.relativePath] = SearchIndexer::listedFingerprint(note);
    }
    const auto first = std::find_if(listed.begin(), listed.end(),
                                    [](const NoteFile& note) { return note.relativePath == "Notes/Note 7.md"; });
    ASSERT_NE(first, listed.end());
    fs::remove(first->url);
    EXPECT_EQ(SearchIndexer::listedFingerprint(*first).fileSize,
              static_cast<std::int64_t>(std::string("Body 7 #tag2 [[Note 8]]\n").size()));
    EXPECT_EQ(SearchIndexer::fingerprint(*first).fileSize, -1);

    // A reconcile fed from the listing alone reads every note once, then nothing.
    write("Notes/Note 7.md", "Body 7 #tag2 [[Note 8]]\n");
    listed = store.listNotes(false);
    stamps.clear();
    for (const NoteFile& note : listed) {
        if (note.fileSize) stamps[note.relativePath] = SearchIndexer::listedFingerprint(note);
    }
    auto reconciling = indexer();
    EXPECT_EQ(reconciling.reconcile(listed, stamps).bodyReads, 130);
    EXPECT_EQ(reconciling.reconcile(listed, stamps), Stats{});
}

TEST_F(SearchIndexerOverTheStore, AListingOfEntriesMakesItsNotesOnlyWhenTheIndexIsNotCurrent) {
    NoteStore store(vault, VaultLayout());
    auto searchIndexer = indexer();
    int made = 0;
    const auto reconcile = [&](const NoteStore::NoteEntries& entries) {
        const auto listed = entries.fingerprints();
        return searchIndexer.reconcileListed(listed, [&] {
            ++made;
            return entries.notes();
        });
    };
    EXPECT_EQ(reconcile(store.listNoteEntries(false)), (Stats{130, 130, 0, 0}));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(reconcile(store.listNoteEntries(false)), Stats{});
    EXPECT_EQ(made, 1);

    // An edited note comes first in the listing but keeps its place in the index, so the index's
    // order no longer follows the listing's; nothing changed is still nothing to do.
    write("Notes/Note 7.md", "Body 7 rewritten #fresh\n");
    fs::last_write_time(vault / "Notes/Note 7.md", fs::file_time_type::clock::now() + std::chrono::hours(1));
    fs::remove(vault / "Notes/Note 9.md");
    const auto edited = store.listNoteEntries(false);
    ASSERT_EQ(edited.listed.front().relativePath, "Notes/Note 7.md");
    EXPECT_EQ(reconcile(edited), (Stats{1, 1, 1, 0}));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(reconcile(store.listNoteEntries(false)), Stats{});
    EXPECT_EQ(made, 2);
    EXPECT_EQ(index->real.documentCount(), 129);
    EXPECT_EQ(searchIndexer.search(SearchQuery::parse("#fresh"), 5).at(0).relativePath, "Notes/Note 7.md");
}

}  // namespace
}  // namespace tovu
