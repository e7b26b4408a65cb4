/*
 * Tests that a link driver runs its frames on the shared render thread, reports the nominal frame
 * length and comes to rest after a pause or a stop. The test's own thread polls atomics that the
 * frame callback writes, and hands jobs to the render thread where it needs a point between
 * frames.
 */
#include "TovuUI/Waveform/WaveformRenderThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace tovu::ui {
namespace {

// QApplication keeps references to argc and argv, so they are static. An application that already
// exists is reused, because Qt allows only one at a time.
QApplication& app() {
    static int argc = 1;
    static char name[] = "WaveformRenderThreadTests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!instance) instance = new QApplication(argc, argv);
    return *instance;
}

// Runs the event loop until `done` holds or a generous time passed.
template <typename Condition>
bool waitFor(Condition done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

TEST(WaveformLinkDriver, RunsFramesOnTheRenderThreadAndPausesAfterOneMore) {
    app();
    std::atomic<int> frames{0};
    std::atomic<bool> onRenderThread{true};
    std::atomic<double> lastNominal{0};
    WaveformLinkDriver driver(120, [&](double, double nominal) {
        // A single frame on another thread turns this false for good.
        onRenderThread = onRenderThread && QThread::currentThread() == WaveformRenderThread::shared().thread();
        lastNominal = nominal;
        ++frames;
    });
    EXPECT_EQ(WaveformRenderThread::shared().thread()->objectName(), QStringLiteral("Tovu waveform"));
    driver.start();
    driver.setRunning(true);
    ASSERT_TRUE(waitFor([&] { return frames >= 3; }, 20000));
    EXPECT_TRUE(onRenderThread);
    EXPECT_DOUBLE_EQ(lastNominal, 1.0 / 120);

    // Pausing: at least one more frame runs after the request, then the timer stops by itself.
    int before = 0;
    // Read on the render thread itself, so no frame can advance the count during the read.
    WaveformRenderThread::shared().perform([&] { before = frames; }, true);
    driver.setRunning(false);
    ASSERT_TRUE(waitFor([&] { return !driver.isTicking(); }, 20000));
    const int settled = frames;
    EXPECT_GE(settled, before + 1);
    EXPECT_FALSE(driver.isTicking());
    EXPECT_EQ(frames, settled);

    driver.setRunning(true);
    ASSERT_TRUE(waitFor([&] { return frames >= settled + 2; }, 20000));
    driver.stop();
    const int stopped = frames;
    // An empty job passes through the render thread, so a tick still queued ahead of it would show
    // in the count.
    WaveformRenderThread::shared().perform([] {}, true);
    EXPECT_EQ(frames, stopped);  // stop() returned after the timer was gone
}

}  // namespace
}  // namespace tovu::ui
