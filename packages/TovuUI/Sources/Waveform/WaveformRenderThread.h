#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace tovu::ui {

// The one thread, "Tovu waveform", on which every live waveform's frames are drawn. Made on first
// use by whichever thread asks first, which waits until its event loop runs; it lives as long as
// the process.
class WaveformRenderThread {
public:
    static WaveformRenderThread& shared();

    // An object living on the render thread, for timers and queued calls.
    QObject* context() const { return context_; }
    QThread* thread() const { return thread_; }

    // Runs `work` on the render thread; `wait` blocks the caller until it ran (never call that
    // from the render thread itself).
    void perform(std::function<void()> work, bool wait = false);

private:
    WaveformRenderThread();
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
};

// Drives frames of one live waveform on the render thread with a precise timer at the screen's
// rate. `setRunning(false)` lets exactly one more frame be drawn (showing the frozen row), then
// pauses. Every call hands its work to the render thread; `stop()` waits until the timer is gone,
// so nothing of the frame callback runs after it returns.
class WaveformLinkDriver {
public:
    // `frame(target, nominal)`: the frame's target time (steady seconds) and the display's
    // nominal frame interval.
    WaveformLinkDriver(double framesPerSecond, std::function<void(double, double)> frame);
    ~WaveformLinkDriver();
    WaveformLinkDriver(const WaveformLinkDriver&) = delete;
    WaveformLinkDriver& operator=(const WaveformLinkDriver&) = delete;

    // Makes the (paused) timer; once only.
    void start();
    void stop();
    void setRunning(bool running);

    double nominal() const { return nominal_; }
    // Whether the timer is running now (asks the render thread and waits for the answer).
    bool isTicking() const;

private:
    struct Link;
    double nominal_;
    std::shared_ptr<Link> link_;
};

// Seconds on the steady clock that frame targets use.
double waveformFrameClock();

}  // namespace tovu::ui
