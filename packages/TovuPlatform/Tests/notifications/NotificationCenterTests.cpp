/*
 * Checks when and to whom notifications are delivered. A post on the main thread calls the
 * matching observers before it returns, while a post from another thread is put on the main queue
 * and arrives when that queue runs. The tests run the queue themselves with runDue(), so they can
 * look at the state between posting and delivery.
 */
#include "TovuPlatform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using tovu::platform::MainQueue;
using tovu::platform::ManualClock;
using tovu::platform::Notification;
using tovu::platform::NotificationCenter;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    // Declared before the center, which is constructed with it.
    MainQueue mainQueue{std::make_shared<ManualClock>()};
    NotificationCenter center{mainQueue};

    void postFromAnotherThread(Notification notification) {
        // Joined at once, so the post has been queued when this returns and the captured reference
        // stays valid throughout.
        std::thread([&] { center.post(std::move(notification)); }).join();
    }
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderBeforePostReturnsOnTheMainThread) {
    // The two senders have equal values on purpose: they are told apart by address.
    const int sender = 0;
    const int otherSender = 0;
    std::vector<std::string> received;
    center.addObserver("Changed", nullptr, [&](const Notification& n) {
        received.push_back("any:" + n.userInfo.value("paths", nlohmann::json::array()).dump());
    });
    center.addObserver("Changed", &sender, [&](const Notification& n) {
        EXPECT_EQ(n.object, &sender);
        received.push_back("sender");
    });
    center.addObserver("Other", nullptr, [&](const Notification&) { received.push_back("other"); });

    center.post({"Changed", &sender, {{"paths", {"/v/a.png"}}}});
    center.post({"Changed", &otherSender, {}});
    EXPECT_EQ(received, (std::vector<std::string>{"any:[\"/v/a.png\"]", "sender", "any:[]"}));
    // Nothing was queued, which shows that both posts were delivered directly.
    EXPECT_EQ(mainQueue.runDue(), 0u);
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsArriveWhenTheMainQueueRuns) {
    std::vector<bool> onMainThread;
    center.addObserver("Changed", nullptr, [&](const Notification&) { onMainThread.push_back(mainQueue.isCurrent()); });
    postFromAnotherThread({"Changed", nullptr, {}});
    postFromAnotherThread({"Changed", nullptr, {}});
    EXPECT_TRUE(onMainThread.empty());
    EXPECT_EQ(mainQueue.runDue(), 2u);
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true}));
}

TEST_F(NotificationCenterTest, RemovedObserversGetNothingMoreNotEvenWhatWasQueued) {
    int calls = 0;
    auto token = center.addObserver("Changed", nullptr, [&](const Notification&) { ++calls; });
    postFromAnotherThread({"Changed", nullptr, {}});
    // The notification is already queued here, so the center has to check at delivery, not at
    // posting, whether the observer is still registered.
    center.removeObserver(token);
    mainQueue.runDue();
    center.post({"Changed", nullptr, {}});
    EXPECT_EQ(calls, 0);
    center.removeObserver(token);  // a second removal is harmless
}

TEST_F(NotificationCenterTest, ObserversMayRemoveThemselvesAndPostWhileBeingCalled) {
    int selfRemoving = 0;
    int chained = 0;
    // The observer needs its own token, which exists only after addObserver returns. It therefore
    // captures this variable by reference, and the token is stored before the first post.
    std::optional<NotificationCenter::Token> token;
    token = center.addObserver("Changed", nullptr, [&](const Notification&) {
        ++selfRemoving;
        center.removeObserver(*token);
        center.post({"Chained", nullptr, {}});
    });
    center.addObserver("Chained", nullptr, [&](const Notification&) { ++chained; });
    center.post({"Changed", nullptr, {}});
    // The observer removed itself during the first post, so this one reaches nobody and starts no
    // second "Chained".
    center.post({"Changed", nullptr, {}});
    EXPECT_EQ(selfRemoving, 1);
    EXPECT_EQ(chained, 1);
}

TEST(DefaultNotificationCenterTest, DeliversOnTheSharedMainQueue) {
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    auto token = center.addObserver("DefaultCenterTest", nullptr, [&](const Notification&) { ++calls; });
    std::thread([&] { center.post({"DefaultCenterTest", nullptr, {}}); }).join();
    EXPECT_EQ(calls, 0);
    MainQueue::shared().runDue();
    EXPECT_EQ(calls, 1);
    // The default center outlives the test, and the observer refers to the local counter, so it
    // must not stay registered.
    center.removeObserver(token);
}

}  // namespace
