#include "TovuUI/Qt/QtMainQueueDriver.h"

#include "TovuPlatform/queues/MainQueue.h"

#include <QMetaObject>

#include <chrono>

namespace tovu::ui {

QtMainQueueDriver::QtMainQueueDriver(platform::MainQueue& queue, QObject* parent) : QObject(parent), queue_(queue) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { drain(); });
    queue_.setWakeHandler([this] { wake(); });
    // Work posted before the driver existed runs on the loop's first turn.
    wake();
}

QtMainQueueDriver::~QtMainQueueDriver() { queue_.setWakeHandler(nullptr); }

void QtMainQueueDriver::wake() {
    // Many posts between two turns of the loop need one wake.
    if (wakePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wakePosted_ = false;
            drain();
        },
        Qt::QueuedConnection);
}

void QtMainQueueDriver::drain() {
    queue_.runDue();
    arm();
}

void QtMainQueueDriver::arm() {
    const auto next = queue_.nextDue();
    if (!next) {
        timer_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - queue_.clock().now()).count();
    timer_.start(static_cast<int>(std::clamp<long long>(wait, 0, 24LL * 3600 * 1000)));
}

}  // namespace tovu::ui
