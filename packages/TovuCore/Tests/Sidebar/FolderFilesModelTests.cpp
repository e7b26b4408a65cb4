/*
 * Checks a model that lists a folder's files on a thread pool and publishes the result on the main
 * queue. The tests drive that queue by hand, so a finished listing can't show up until they let it
 * run. Change notifications from VaultFileListing make a model list again when they concern its
 * folder. Where the order of listings matters, GatedListing stands in for the real one and holds
 * each call until the test answers it.
 */
#include "TovuCore/Sidebar/FolderFilesModel.h"

#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace tovu {
namespace {

using tovu::testing::runMainQueueUntil;
using tovu::testing::settleMainQueue;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;
using json = nlohmann::json;

VaultFile fileNamed(const std::string& relativePath) {
    // Everything but the path is the same for each file, so two files made from one path are
    // equal, which the check for unchanged listings needs.
    return VaultFile{relativePath, "/v/" + relativePath, 1, Date::fromUnix(1), Date::fromUnix(1), true};
}

// Listings that wait until the test lets each one finish with the files it names.
struct GatedListing {
    // Guards started, which pool threads raise while the test waits on it. The two vectors are
    // filled in the constructor and not resized afterwards.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::promise<std::vector<VaultFile>>> answers;
    std::vector<std::shared_future<std::vector<VaultFile>>> futures;
    int started = 0;

    // The count is the number of listings the test expects. One more would throw from futures.at
    // instead of waiting forever.
    explicit GatedListing(int count) : answers(static_cast<std::size_t>(count)) {
        for (auto& answer : answers) futures.push_back(answer.get_future().share());
    }

    FolderFilesModel::Listing function() {
        // Captures this, so the gate has to outlive the listings that run through it.
        return [this](const std::string&, const fs::path&, const VaultLayout&, bool) {
            std::shared_future<std::vector<VaultFile>> future;
            {
                std::lock_guard lock(mutex);
                // The arrival order decides which answer a listing gets: the first to take the
                // lock waits for answers[0].
                future = futures.at(static_cast<std::size_t>(started++));
            }
            changed.notify_all();
            // Waits with the lock released. Holding it here would keep the second listing from
            // arriving and block waitForStarted.
            return future.get();
        };
    }

    void waitForStarted(int count) {
        std::unique_lock lock(mutex);
        // The condition is tested before waiting, so a listing that arrived earlier isn't missed.
        changed.wait(lock, [&] { return started >= count; });
    }
};

struct FolderFilesModelTest : ::testing::Test {
    TemporaryDirectory vault;
    platform::MainQueue mainQueue;
    platform::NotificationCenter center{mainQueue};
    // Declared last and so destroyed first, before the queue and the center that the models work
    // with.
    platform::ThreadPool background{2};

    // With an empty listing the model reads the real folder on disk. Tests that need control pass
    // in a gated one.
    FolderFilesModel::Services services(FolderFilesModel::Listing listing = {}) {
        return {std::move(listing), &center, &mainQueue, &background};
    }

    void postChange(const json& userInfo) {
        center.post({std::string(VaultFileListing::didChangeNotification), nullptr, userInfo});
    }
};

TEST_F(FolderFilesModelTest, ListsTheFolderInTheBackgroundAndIsLoadedOnceListed) {
    fs::create_directories(vault / "Empty");
    writeFile(vault / "Photos/a.png", "png");
    writeFile(vault / "Photos/Note.md", "a note is no file here");
    auto empty = FolderFilesModel::make(vault.path(), "Empty", VaultLayout(), false, services());
    // isLoaded is what tells a folder that is still being listed from an empty one, as files() is
    // empty in both cases.
    EXPECT_FALSE(empty->isLoaded());
    empty->start();
    EXPECT_TRUE(empty->files().empty());
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return empty->isLoaded(); }));
    EXPECT_TRUE(empty->files().empty());

    // The root is given with a trailing "." and comes back in its plain form from rootURL().
    auto photos = FolderFilesModel::started(vault / ".", "Photos", VaultLayout(), false, services());
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return photos->isLoaded(); }));
    ASSERT_EQ(photos->files().size(), 1u);
    EXPECT_EQ(photos->files()[0].relativePath, "Photos/a.png");
    EXPECT_EQ(photos->rootURL(), vault.path());
}

TEST_F(FolderFilesModelTest, ReloadsOnlyForChangesInsideItsFolder) {
    writeFile(vault / "Photos/a.png", "png");
    auto flat = FolderFilesModel::started(vault.path(), "Photos", VaultLayout(), false, services());
    auto deep = FolderFilesModel::started(vault.path(), "Photos", VaultLayout(), true, services());
    auto root = FolderFilesModel::started(vault.path(), "", VaultLayout(), true, services());
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return flat->isLoaded() && deep->isLoaded() && root->isLoaded(); }));
    const std::string photos = (vault / "Photos").string();

    struct Case {
        json userInfo;
        int flatReads, deepReads, rootReads;
    };
    // The flat model cares about direct children, the deep one about anything below Photos, and
    // the root model about the whole vault. A change to Photos itself isn't inside Photos, so it
    // reaches the root model alone. Paths are normalised first, hence "/./e.png" counts as a
    // direct child. A paths value that isn't a list made up of texts is ignored as a whole, even
    // when its first entry would match.
    const Case cases[] = {
        {{{"paths", {photos + "/b.png"}}}, 1, 1, 1},
        {{{"paths", {photos + "/Trip/c.png"}}}, 0, 1, 1},
        {{{"paths", {photos}}}, 0, 0, 1},
        {{{"paths", {(vault / "Other/d.png").string()}}}, 0, 0, 1},
        {{{"paths", {photos + "/./e.png"}}}, 1, 1, 1},
        {json::object(), 0, 0, 0},
        {{{"paths", photos + "/b.png"}}, 0, 0, 0},
        {{{"paths", {photos + "/b.png", 3}}}, 0, 0, 0},
    };
    for (const auto& test : cases) {
        const auto before = std::array{flat->readCount(), deep->readCount(), root->readCount()};
        postChange(test.userInfo);
        // Read without running the main queue, so the count has to rise while the change is being
        // posted, when a listing is requested and not when it finishes.
        EXPECT_EQ(flat->readCount() - before[0], test.flatReads) << test.userInfo.dump();
        EXPECT_EQ(deep->readCount() - before[1], test.deepReads) << test.userInfo.dump();
        EXPECT_EQ(root->readCount() - before[2], test.rootReads) << test.userInfo.dump();
    }
    settleMainQueue(mainQueue);
}

TEST_F(FolderFilesModelTest, OnlyTheNewestListingIsPublished) {
    GatedListing listing(3);
    auto model = FolderFilesModel::make(vault.path(), "", VaultLayout(), false, services(listing.function()));
    int changes = 0;
    model->setOnChange([&] { ++changes; });
    // Answers go to listings in the order they arrive on the pool's two threads, so the second
    // listing starts only once the first has arrived.
    model->start();
    listing.waitForStarted(1);
    model->start();  // observes once, lists twice
    EXPECT_EQ(model->readCount(), 2);
    listing.waitForStarted(2);

    // The second listing finishes first and is published; the first, finishing later, is dropped.
    listing.answers[1].set_value({fileNamed("second.png")});
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return model->isLoaded(); }));
    // The older answer arrives last. Publishing whatever finishes would replace the newer files
    // with outdated ones.
    listing.answers[0].set_value({fileNamed("first.png")});
    settleMainQueue(mainQueue);
    ASSERT_EQ(model->files().size(), 1u);
    EXPECT_EQ(model->files()[0].relativePath, "second.png");
    // The dropped listing must not call the change handler either.
    EXPECT_EQ(changes, 1);

    // An equal listing publishes nothing.
    model->reload();
    listing.answers[2].set_value({fileNamed("second.png")});
    listing.waitForStarted(3);
    settleMainQueue(mainQueue);
    EXPECT_EQ(changes, 1);
    // The third listing did run. It is the comparison with the published files that kept it quiet.
    EXPECT_EQ(model->readCount(), 3);
}

TEST_F(FolderFilesModelTest, AModelLetGoOfMidListingDropsItsResultAndStopsObserving) {
    GatedListing listing(1);
    auto model = FolderFilesModel::started(vault.path(), "", VaultLayout(), true, services(listing.function()));
    // Makes sure the listing is under way, so the model is let go of while a pool thread is still
    // waiting for its answer.
    listing.waitForStarted(1);
    std::weak_ptr<FolderFilesModel> weak = model;
    model.reset();
    // The running listing may not keep the model alive: the test's pointer has to be the last
    // strong one.
    EXPECT_TRUE(weak.expired());
    // Releases the pool thread. Its result now belongs to a model that is gone and has to be
    // discarded without touching it.
    listing.answers[0].set_value({fileNamed("late.png")});
    settleMainQueue(mainQueue);
    // This change would have concerned the model, so an observer left behind would be called on a
    // destroyed object here.
    postChange({{"paths", {(vault / "x.png").string()}}});
    settleMainQueue(mainQueue);
}

}  // namespace
}  // namespace tovu
