#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>

namespace tovu::platform {
class MainQueue;
}

namespace tovu::ui {

// Runs a main queue from the Qt event loop of the thread that made the driver (the main thread):
// a post from any thread wakes the loop, which runs what is due; a timer is armed for the next
// delayed item. One driver per queue; destroying it removes the wake handler.
class QtMainQueueDriver final : public QObject {
public:
    explicit QtMainQueueDriver(platform::MainQueue& queue, QObject* parent = nullptr);
    ~QtMainQueueDriver() override;

    // Runs due work now and re-arms the timer (the loop calls this; tests may too).
    void drain();

private:
    void wake();
    void arm();

    platform::MainQueue& queue_;
    QTimer timer_;
    std::atomic<bool> wakePosted_{false};
};

}  // namespace tovu::ui
