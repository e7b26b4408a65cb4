/*
 * Runs waveform work on one shared, time-critical thread and delivers paced frame callbacks there.
 * A driver's calls are posted to that thread through perform, so the timer and pause flag in its
 * Link are touched by one thread and need no lock. start only creates the timer; setRunning then
 * starts it or lets it pause, so start has to come first. Closures hold the Link by shared
 * pointer, so queued work can outlive the driver.
 */
#include "TovuUI/Waveform/WaveformRenderThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <semaphore>

namespace tovu::ui {

double waveformFrameClock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

std::atomic<QThread*> runningThread{nullptr};

// The thread must not outlive the application object whose event machinery it uses: when the
// application goes away (a program or a test ending) the thread's loop ends and is waited for.
void endRenderThread() {
    if (auto* thread = runningThread.exchange(nullptr)) {
        thread->quit();
        thread->wait();
    }
}

}  // namespace

WaveformRenderThread& WaveformRenderThread::shared() {
    static WaveformRenderThread* thread = new WaveformRenderThread();  // lives as long as the process
    return *thread;
}

WaveformRenderThread::WaveformRenderThread() {
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("Tovu waveform"));
    context_ = new QObject();
    context_->moveToThread(thread_);
    // The started handler runs on the new thread and refers to this local semaphore, so the
    // constructor waits for it and then disconnects before returning.
    std::binary_semaphore ready(0);
    QObject::connect(thread_, &QThread::started, [&ready] { ready.release(); });
    thread_->start(QThread::TimeCriticalPriority);
    ready.acquire();
    QObject::disconnect(thread_, &QThread::started, nullptr, nullptr);
    runningThread = thread_;
    if (QCoreApplication::instance()) qAddPostRoutine(&endRenderThread);
}

void WaveformRenderThread::perform(std::function<void()> work, bool wait) {
    // A blocking call from the render thread to itself would deadlock, so waiting work runs inline
    // there. Without wait, work is queued even from that thread and runs later.
    if (wait && QThread::currentThread() != thread_)
        QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
    else if (QThread::currentThread() == thread_ && wait)
        work();
    else
        QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

// Lives on the render thread once started; only touched there.
struct WaveformLinkDriver::Link {
    std::unique_ptr<QTimer> timer;
    bool pausesAfterNextFrame = false;
    std::function<void(double, double)> frame;
    double nominal = 0;

    void tick() {
        const double target = waveformFrameClock() + nominal;
        frame(target, nominal);
        // The check follows the frame, so a pause still delivers one last frame. The frame may
        // itself have stopped the driver, leaving no timer.
        if (pausesAfterNextFrame && timer) {
            pausesAfterNextFrame = false;
            timer->stop();
        }
    }
};

WaveformLinkDriver::WaveformLinkDriver(double framesPerSecond, std::function<void(double, double)> frame)
    : nominal_(1 / std::max(framesPerSecond, 1.0)), link_(std::make_shared<Link>()) {
    link_->frame = std::move(frame);
    link_->nominal = nominal_;
}

WaveformLinkDriver::~WaveformLinkDriver() { stop(); }

void WaveformLinkDriver::start() {
    auto link = link_;
    WaveformRenderThread::shared().perform([link] {
        if (link->timer) return;
        link->timer = std::make_unique<QTimer>();
        link->timer->setTimerType(Qt::PreciseTimer);
        // Whole milliseconds: 60 frames per second gives 16.67, rounded to 17, while the frame is
        // still told 1/60 s. The minimum of 1 avoids a zero interval, which would fire on every
        // event loop pass.
        link->timer->setInterval(std::max(1, static_cast<int>(std::lround(link->nominal * 1000))));
        QObject::connect(link->timer.get(), &QTimer::timeout, [raw = link.get()] { raw->tick(); });
    });
}

void WaveformLinkDriver::stop() {
    auto link = link_;
    // Waiting means that, for a caller on another thread, no frame is still running on return.
    WaveformRenderThread::shared().perform([link] { link->timer.reset(); }, true);
}

bool WaveformLinkDriver::isTicking() const {
    bool ticking = false;
    auto link = link_;
    WaveformRenderThread::shared().perform([link, &ticking] { ticking = link->timer && link->timer->isActive(); },
                                           true);
    return ticking;
}

void WaveformLinkDriver::setRunning(bool running) {
    auto link = link_;
    WaveformRenderThread::shared().perform([link, running] {
        if (!link->timer) return;
        if (running) {
            // Resuming before the last frame cancels the pending pause, and the timer keeps its
            // rhythm.
            link->pausesAfterNextFrame = false;
            if (!link->timer->isActive()) link->timer->start();
        } else if (link->timer->isActive()) {
            link->pausesAfterNextFrame = true;
        }
    });
}

}  // namespace tovu::ui
