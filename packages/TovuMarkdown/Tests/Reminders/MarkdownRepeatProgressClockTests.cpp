#include "TovuMarkdown/Reminders/MarkdownRepeatProgressClock.h"

#include "TovuPlatform/queues/MainQueue.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using namespace std::chrono_literals;

// A main queue on a manual monotonic clock, and a wall clock the test sets apart from it.
struct Clocks {
    std::shared_ptr<platform::ManualClock> monotonic = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{monotonic};
    Date wall = Date::fromUnix(1772960000);
    std::shared_ptr<MarkdownRepeatProgressClock> clock =
        MarkdownRepeatProgressClock::make(queue, [this] { return wall; });
    int fires = 0;

    Clocks() {
        clock->setOnFire([this] { ++fires; });
    }
    // Both clocks move on together, and the queue runs what fell due.
    void pass(double seconds) {
        wall = wall.addingSeconds(seconds);
        monotonic->advance(
            std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
        queue.runDue();
    }
};

TEST(MarkdownRepeatProgressClock, EarliestRequestWinsAndFiresOnce) {
    Clocks c;
    const Date t1 = c.wall.addingSeconds(100), t2 = c.wall.addingSeconds(200);
    c.clock->schedule(t1);
    c.clock->schedule(t2);
    c.clock->schedule(t1);
    EXPECT_EQ(c.clock->fireDate(), t1);
    c.pass(100);
    EXPECT_EQ(c.fires, 0);  // half a second after the instant
    c.pass(0.5);
    EXPECT_EQ(c.fires, 1);
    EXPECT_FALSE(c.clock->fireDate());
    c.pass(300);
    EXPECT_EQ(c.fires, 1);

    // An earlier request re-arms; the later one never fires on its own.
    c.clock->schedule(c.wall.addingSeconds(50));
    c.clock->schedule(c.wall.addingSeconds(10));
    EXPECT_EQ(c.clock->fireDate(), c.wall.addingSeconds(10));
    c.pass(11);
    EXPECT_EQ(c.fires, 2);
    c.pass(100);
    EXPECT_EQ(c.fires, 2);

    // A past instant fires at once; cancel drops a request and is harmless without one.
    c.clock->schedule(c.wall.addingSeconds(-5));
    c.pass(0);
    EXPECT_EQ(c.fires, 3);
    c.clock->schedule(c.wall.addingSeconds(5));
    c.clock->cancel();
    c.clock->cancel();
    c.pass(10);
    EXPECT_EQ(c.fires, 3);
}

// The machine slept: the wall clock passed the instant while the monotonic clock stood still.
TEST(MarkdownRepeatProgressClock, FiresWithinAMinuteAfterTheWallClockJumped) {
    Clocks c;
    c.clock->schedule(c.wall.addingSeconds(6 * 3600));
    c.wall = c.wall.addingSeconds(8 * 3600);
    c.monotonic->advance(59s);
    c.queue.runDue();
    EXPECT_EQ(c.fires, 0);
    c.monotonic->advance(1s);
    c.queue.runDue();
    EXPECT_EQ(c.fires, 1);
}

TEST(MarkdownRepeatProgressClock, StepsAfterTheClockIsGoneDoNothing) {
    Clocks c;
    c.clock->schedule(c.wall.addingSeconds(1));
    c.clock.reset();
    c.pass(120);
    EXPECT_EQ(c.fires, 0);
}

TEST(MarkdownRepeatProgressClock, ReminderParagraphs) {
    const std::u16string text = u"a (@2026-03-01) b (@2026-03-02)\nnone here\nlast (@x";
    EXPECT_EQ(MarkdownRepeatProgressClock::reminderParagraphs(text),
              (std::vector<platform::Utf16Range>{{0, 32}, {42, 8}}));
    EXPECT_TRUE(MarkdownRepeatProgressClock::reminderParagraphs(u"plain\ntext").empty());
    // U+2028 ends a line but not a paragraph.
    EXPECT_EQ(MarkdownRepeatProgressClock::reminderParagraphs(u"x\u2028(@y").size(), 1u);
}

}  // namespace
}  // namespace tovu
