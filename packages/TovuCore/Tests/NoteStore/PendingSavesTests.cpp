/*
 * Checks how PendingSaves tracks running saves by note id: settle blocks until a note's saves have
 * ended, forget drops one particular save, and isPending tells whether any is left. The tests
 * steer each save's end through promises, so no outcome depends on sleeping.
 */
#include "TovuCore/NoteStore/PendingSaves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace tovu {
namespace {

const platform::Uuid first = platform::Uuid::random();
const platform::Uuid second = platform::Uuid::random();

// A save that ends when the test fulfils finish. The task is initialized from finish and so must
// be declared after it.
struct Save {
    std::promise<void> finish;
    PendingSaves::Task task{finish.get_future().share()};
};

TEST(PendingSaves, SettleWaitsForSavesTrackedWhileItWaits) {
    PendingSaves saves;
    saves.settle(first);  // never tracked

    Save one;
    // The second save's end runs on the thread that waits for it, so the test sees the waiter
    // arrive there instead of sleeping to give it the chance.
    std::promise<void> waiterAtTwo;
    std::promise<void> finishTwo;
    // A deferred task runs in the first thread that waits on it, here the waiter inside settle.
    const PendingSaves::Task two(std::async(std::launch::deferred, [&] {
                                     waiterAtTwo.set_value();
                                     finishTwo.get_future().wait();
                                 }).share());
    saves.track(first, one.task);
    std::atomic<bool> settled = false;
    std::thread waiter([&] {
        saves.settle(first);
        settled = true;
    });
    // Tracked before the first save finishes, so settle cannot find the note idle between the two.
    saves.track(first, two);
    one.finish.set_value();
    waiterAtTwo.get_future().wait();
    EXPECT_FALSE(settled);
    finishTwo.set_value();
    waiter.join();
    EXPECT_TRUE(settled);
    EXPECT_FALSE(saves.isPending(first));
}

// forget matches the task as well as the note: dropping the older save must not make the note look
// settled.
TEST(PendingSaves, ForgettingAnOlderSaveKeepsTheNewerOne) {
    PendingSaves saves;
    Save one, two;
    saves.track(first, one.task);
    saves.track(first, two.task);
    saves.forget(first, one.task);
    EXPECT_TRUE(saves.isPending(first));
    saves.forget(first, two.task);
    EXPECT_FALSE(saves.isPending(first));
    one.finish.set_value();
    two.finish.set_value();
}

TEST(PendingSaves, OneNoteIsSettledWhileAnothersSaveRuns) {
    PendingSaves saves;
    Save one, other;
    saves.track(first, one.task);
    saves.track(second, other.task);
    std::thread saving([&] {
        // settle may run before or after this; it has to return either way, without waiting for
        // the other note's save.
        saves.forget(first, one.task);  // the save forgets itself as it ends
        one.finish.set_value();
    });
    saves.settle(first);
    saving.join();
    EXPECT_TRUE(saves.isPending(second));
    other.finish.set_value();
    saves.settle(second);
    EXPECT_FALSE(saves.isPending(second));
}

}  // namespace
}  // namespace tovu
