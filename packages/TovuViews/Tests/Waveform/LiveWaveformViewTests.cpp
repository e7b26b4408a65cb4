/*
 * Tests the live waveform widget with real windows and synthetic sound. A tone is appended to a
 * feed, the view's engine turns it into bars, and the tests look at both the engine's state and
 * the pixels of the rendered widget. Drawing goes on while the test runs, so results that take
 * time are polled with waitFor, which keeps the event loop going, while changes that must happen
 * at once are checked directly after the call.
 */
#include "TovuViews/Waveform/LiveWaveformView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace tovu {
namespace {

// Qt allows one application object per process, so an existing one is reused. QApplication keeps
// references to argc and argv, which is why they are static; the object is never deleted.
QApplication& app() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "LiveWaveformViewTests";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

// Handles events between checks, since showing and painting need the event loop. The condition is
// tested before the deadline, so one that already holds succeeds at once.
template <typename Condition>
bool waitFor(Condition done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

// A second of a loudening tone at 48 kHz, as the recorder's input would deliver it.
void feedTone(WaveformAudioFeed& feed, double seconds) {
    std::vector<float> samples(1024);
    // The buffer points at samples, so refilling the vector is enough to change what the next
    // append delivers.
    const float* channels[1] = {samples.data()};
    platform::PcmBuffer buffer;
    buffer.frameLength = 1024;
    buffer.channelCount = 1;
    buffer.sampleRate = 48000;
    buffer.floatChannelData = channels;
    // Rounded down to whole buffers: 4 seconds give 187.5, so 187 are sent.
    const auto count = static_cast<int>(seconds * 48000 / 1024);
    for (int b = 0; b < count; ++b) {
        // Climbs from 0.05 to about 0.93 over 40 buffers (0.85 seconds), then starts again. The
        // sine below counts samples across buffers, so its phase does not jump between them.
        const float amplitude = 0.05f + 0.9f * static_cast<float>(b % 40) / 40.0f;
        for (int i = 0; i < 1024; ++i)
            samples[static_cast<std::size_t>(i)] = amplitude * std::sin(static_cast<float>(b * 1024 + i) * 0.0575f);
        feed.append(buffer);
    }
}

QImage grab(QWidget& widget) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// Counts coloured pixels and leaves out white and grey, whose blue equals their green. The first
// test's purple has blue 199 and green 24, so over white it still counts when little more than a
// third opaque.
int purplePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > c.green() + 60) ++count;
        }
    return count;
}

TEST(LiveWaveformView, DrawsTheFeedOnTheRenderThreadWhileActiveAndShown) {
    app();
    auto feed = std::make_shared<WaveformAudioFeed>(100, 8192);
    QWidget window;
    window.resize(420, 46);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* view = new LiveWaveformView(feed, true, WaveformStyle::bars, QColor::fromRgbF(0.447f, 0.094f, 0.780f));
    view->setFixedHeight(26);
    layout->addWidget(view);
    feed->beginSession();
    feedTone(*feed, 4);
    window.show();
    ASSERT_TRUE(waitFor([&] { return view->isDriverStarted() && view->isRunning(); }));
    ASSERT_TRUE(waitFor([&] { return view->engine().bars().size() > 30 && purplePixels(grab(*view)) > 500; }));
    const auto shot = grab(window);
    const auto out = std::filesystem::temp_directory_path() / "tovu-live-waveform.png";
    shot.save(QString::fromStdString(out.string()));
    std::printf("saved %s\n", out.c_str());

    // Being inactive and being hidden each stop the view, and both take effect without the event
    // loop running in between.
    view->setActive(false);
    EXPECT_FALSE(view->isRunning());
    EXPECT_FALSE(view->engine().inputs().isActive);
    view->setActive(true);
    EXPECT_TRUE(view->isRunning());
    window.hide();
    EXPECT_FALSE(view->isRunning());
    window.show();
    EXPECT_TRUE(waitFor([&] { return view->isRunning(); }));
}

TEST(LiveWaveformView, AViewOfNoSizeStartsItsDriverAtItsFirstRealSize) {
    app();
    auto feed = std::make_shared<WaveformAudioFeed>(100, 64);
    QWidget window;
    auto* view = new LiveWaveformView(feed, true, WaveformStyle::columns, Qt::black, &window);
    view->resize(0, 0);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isDriverStarted());
    // No events are processed between this resize and the checks, so the driver has to start
    // within the resize itself.
    view->resize(300, 26);
    EXPECT_TRUE(view->isDriverStarted());
    EXPECT_EQ(view->engine().inputs().viewWidth, 300);
    EXPECT_EQ(view->engine().inputs().style, WaveformStyle::columns);
}

TEST(LiveWaveformView, TwoViewsOnTwoFeedsKeepTheirOwnRows) {
    app();
    auto quiet = std::make_shared<WaveformAudioFeed>(100, 8192);
    auto loud = std::make_shared<WaveformAudioFeed>(100, 8192);
    QWidget window;
    window.resize(400, 60);
    auto* first = new LiveWaveformView(quiet, true, WaveformStyle::bars, Qt::blue, &window);
    auto* second = new LiveWaveformView(loud, true, WaveformStyle::bars, Qt::blue, &window);
    first->setGeometry(0, 0, 400, 26);
    second->setGeometry(0, 30, 400, 26);
    quiet->beginSession();
    loud->beginSession();
    feedTone(*loud, 2);
    window.show();
    // Waiting for the first view's frame matters: before it has drawn one, its empty row would
    // prove nothing.
    ASSERT_TRUE(
        waitFor([&] { return second->engine().bars().size() > 10 && first->engine().lastFrame().has_value(); }));
    EXPECT_TRUE(first->engine().bars().empty());
    EXPECT_GT(purplePixels(grab(*second)), purplePixels(grab(*first)));
}

}  // namespace
}  // namespace tovu
