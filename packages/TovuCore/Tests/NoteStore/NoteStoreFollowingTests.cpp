/*
 * Checks that what is stored about a note follows it when its path changes: favorites in the
 * layout, share records and shared-note bindings. Each test puts state under the vault's ".tovu"
 * folder, calls one of the store's update methods directly without moving a file, and reads the
 * state back from disk. An update that changes nothing must write nothing, and a favorites update
 * that fails to save must end in the log and not in an exception.
 */
#include "ImmutableFolder.h"

#include "ShareRecordFixture.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Sharing/SharedNoteBinding.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

class NoteStoreFollowing : public ::testing::Test {
protected:
    NoteStoreFollowing() : root(directory / "Vault") { fs::create_directories(root); }

    testing::TemporaryDirectory directory;
    fs::path root;
};

TEST_F(NoteStoreFollowing, FavoritesAreSavedOnlyWhenTheyChange) {
    NoteStore store(root, VaultLayout());
    // "a.md" is no favorite yet, so the callback has no new layout to return and the store must
    // not create the layout file.
    store.updateFavorites(root, [](const VaultLayout& layout) { return layout.followingNote("a.md", "b.md"); });
    EXPECT_FALSE(fs::exists(root / ".tovu/layout.json"));

    store.updateFavorites(root, [](const VaultLayout& layout) {
        return std::optional(layout.setting(VaultFavorite::note("a.md"), true));
    });
    store.updateFavorites(root, [](const VaultLayout& layout) { return layout.followingNote("a.md", "b.md"); });
    EXPECT_TRUE(VaultLayout::load(root).isFavorite(VaultFavorite::note("b.md")));
    EXPECT_FALSE(VaultLayout::load(root).isFavorite(VaultFavorite::note("a.md")));
}

TEST_F(NoteStoreFollowing, AFavoriteThatCannotBeSavedIsLoggedNotThrown) {
    NoteStore store(root, VaultLayout());
    fs::create_directories(root / ".tovu");
    // The folder has to exist before it is locked; after that no file can be created in it, which
    // makes the save of the layout fail.
    testing::ImmutableFolder locked(root / ".tovu");
    if (!locked.isActive()) GTEST_SKIP() << "no immutable folders here";
    // Taken before the update, because the log is shared by the whole process and may hold entries
    // from earlier tests.
    const Date since = Date::now();
    store.updateFavorites(root, [](const VaultLayout& layout) {
        return std::optional(layout.setting(VaultFavorite::note("a.md"), true));
    });
    const auto log = platform::LogStore::shared().entries("app.tovu.mac", since);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().message.starts_with("Could not update favorites: ")) << log.back().message;
}

TEST_F(NoteStoreFollowing, ShareRecordsAndBindingsFollowTheNote) {
    const auto a = testing::shareRecord("a.md", "x");
    const auto c = testing::shareRecord("c.md", "y");
    ShareRecords({a, c}).save(root);
    const SharedNoteBinding one("one", "a.md", "owner", "k1", Date::fromUnix(1.7e9));
    const SharedNoteBinding two("two", "c.md", "owner", "k2", Date::fromUnix(1.7e9));
    one.save(root);
    two.save(root);
    // Kept as raw bytes, so that even a rewrite with equal values in another form would show.
    const std::string twoBytes = testing::readFile(root / ".tovu/shared/two.json");
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token =
        center.addObserver(std::string(SharedNoteBinding::movedNotification), nullptr,
                           [&](const platform::Notification& n) { posted.push_back(n.userInfo.at("vault")); });

    NoteStore store(root, VaultLayout());
    store.updateShareLinks(root, "a.md", "Projects/b.md");
    // Removed without running any queue first, so the notification must have been delivered by the
    // time updateShareLinks returned.
    center.removeObserver(token);

    const auto records = ShareRecords::load(root);
    ASSERT_EQ(records.shares.size(), 2u);
    // A copy with nothing but the path changed: comparing whole records shows that the other
    // fields survive the move.
    auto moved = a;
    moved.notePath = "Projects/b.md";
    EXPECT_EQ(records.shares, (std::vector{moved, c}));
    auto followed = one;
    followed.path = "Projects/b.md";
    EXPECT_EQ(SharedNoteBinding::binding("Projects/b.md", root), followed);
    EXPECT_EQ(testing::readFile(root / ".tovu/shared/two.json"), twoBytes);
    // One post for the one binding that moved; the binding of "c.md" causes none.
    EXPECT_EQ(posted, (std::vector<std::string>{root.string()}));
}

TEST_F(NoteStoreFollowing, ShareRecordsOfAnotherVersionAreLeftAlone) {
    // The record does name "a.md", so its version is what must hold the update back. Loading such
    // a file gives no shares, and saving that empty result would wipe the records.
    const std::string other = R"({"version":2,"shares":[{"notePath":"a.md","id":"x","key":"k","revokeSecret":"s",)"
                              R"("createdAt":"2026-01-01T00:00:00.000Z","expiresAt":"2036-01-01T00:00:00.000Z",)"
                              R"("allowDownload":true,"allowAddToTovu":true}]})";
    testing::writeFile(root / ".tovu/shares.json", other);
    NoteStore store(root, VaultLayout());
    store.updateShareLinks(root, "a.md", "b.md");
    EXPECT_EQ(testing::readFile(root / ".tovu/shares.json"), other);
    EXPECT_TRUE(ShareRecords::load(root).shares.empty());

    fs::remove(root / ".tovu/shares.json");
    store.updateShareLinks(root, "a.md", "b.md");
    // With no records on disk, the update must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(root / ".tovu/shares.json"));
    const ShareRecords records({testing::shareRecord("a.md")});
    // Following a note to the path it already has is no change, so there is nothing to save.
    EXPECT_FALSE(records.followingNote("a.md", "a.md"));
}

}  // namespace
}  // namespace tovu
