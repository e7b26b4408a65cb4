/*
 * Tests the bars of a finished recording in three parts: reducing or repeating peaks to fit a
 * number of bars, drawing them with a played part, and reporting drags as fractions of the width.
 * The widget is never shown; it is rendered into a transparent image and gets its mouse events
 * sent directly, so the results are there as soon as each call returns.
 */
#include "TovuViews/Waveform/RecordingWaveformBars.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "RecordingWaveformBarsTests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!instance) instance = new QApplication(argc, argv);
    return *instance;
}

// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack.
void press(QWidget& widget, QPointF at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(RecordingWaveformBars, ResampleReducesOrStretches) {
    struct Case {
        const char* name;
        std::vector<float> peaks;
        int count;
        std::vector<float> bars;
    };
    // With 5 peaks over 2 bars the split falls at 5 / 2 = 2, giving the groups {1, 2} and {3, 4,
    // 5}. With 2 peaks over 5 bars, bar i repeats peak i * 2 / 5, so the index runs 0, 0, 0, 1, 1.
    const Case cases[] = {
        {"fewer bars take each group's largest", {0.1f, 0.5f, 0.2f, 0.3f, 0.9f, 0.4f}, 3, {0.5f, 0.3f, 0.9f}},
        {"uneven groups", {1, 2, 3, 4, 5}, 2, {2, 5}},
        {"more bars repeat peaks", {0.2f, 0.8f}, 5, {0.2f, 0.2f, 0.2f, 0.8f, 0.8f}},
        {"no peaks", {}, 4, {}},
        {"no bars", {0.5f}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordingWaveformBars::resample(c.peaks, c.count), c.bars);
    }
    // 220 peaks over 60 bars: each the largest of its 3 or 4 consecutive peaks.
    std::vector<float> peaks(220);
    // Rising values make the largest of a group its last one, so each bar tells where its group
    // ended. Bar 0 ends at 220 / 60 - 1 = 2 (3 peaks), bar 1 at 440 / 60 - 1 = 6 (4 peaks).
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<float>(i);
    const auto bars = RecordingWaveformBars::resample(peaks, 60);
    ASSERT_EQ(bars.size(), 60u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(bars[static_cast<std::size_t>(i)], static_cast<float>((i + 1) * 220 / 60 - 1));
}

struct Rendered {
    QImage image;
    float alpha(int x, int y) const { return static_cast<float>(image.pixelColor(x, y).alphaF()); }
    QColor colour(int x, int y) const { return image.pixelColor(x, y); }
};

Rendered render(RecordingWaveformBars& bars, QSize size) {
    bars.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the widget's background unpainted, so an
    // alpha of 0 means that no bar covers the pixel.
    bars.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return {image};
}

TEST(RecordingWaveformBars, DrawsBarsCentredWithTheFloorAndThePlayedPart) {
    app();
    {
        SCOPED_TRACE("silence is a row of 3-point dots centred vertically");
        RecordingWaveformBars bars(std::vector<float>(60, 0), Qt::red);
        const auto shot = render(bars, QSize(100, 22));
        // A 3-point dot centred in 22 points spans 9.5 to 12.5, so row 10 is inside it and row 5
        // is outside.
        EXPECT_GT(shot.alpha(1, 10), 0.2f);
        EXPECT_EQ(shot.alpha(1, 5), 0);
        EXPECT_EQ(shot.alpha(4, 10), 0);      // the gap between bars
        EXPECT_GT(shot.alpha(96, 10), 0.2f);  // 20 bars fill 100 points
    }
    {
        SCOPED_TRACE("a view narrower than a bar still draws one");
        RecordingWaveformBars bars({1.0f}, Qt::red);
        const auto shot = render(bars, QSize(4, 22));
        EXPECT_GT(shot.alpha(1, 2), 0.2f);
    }
    struct Case {
        const char* name;
        std::optional<double> progress;
        bool leftPlayed;
        bool rightPlayed;
    };
    // At half the played part ends at x = 50, between the two probes at 1 and 96. Progress of 1.7
    // has to look like a full 1.
    for (const auto& c : {Case{"none", std::nullopt, false, false}, Case{"zero", 0.0, false, false},
                          Case{"half", 0.5, true, false}, Case{"past the end", 1.7, true, true}}) {
        SCOPED_TRACE(c.name);
        RecordingWaveformBars bars(std::vector<float>(60, 1.0f), QColor(255, 0, 0), c.progress);
        const auto shot = render(bars, QSize(100, 22));
        auto played = [&](int x) {
            return shot.colour(x, 11).red() > 200 && shot.colour(x, 11).green() < 50 && shot.alpha(x, 11) > 0.9f;
        };
        EXPECT_EQ(played(1), c.leftPlayed);
        EXPECT_EQ(played(96), c.rightPlayed);
        // The part not yet played is fainter but must still be visible.
        EXPECT_GT(shot.alpha(96, 11), 0.2f);
    }
}

TEST(RecordingWaveformBars, DraggingReportsClampedFractions) {
    app();
    std::vector<double> reported;
    RecordingWaveformBars bars({0.5f}, Qt::red, std::nullopt, [&](double f) { reported.push_back(f); });
    bars.resize(200, 22);
    press(bars, QPointF(50, 10));
    // A move has no button of its own; the held left button in the second argument makes it a
    // drag.
    QMouseEvent outside(QEvent::MouseMove, QPointF(-30, 10), QPointF(-30, 10), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&bars, &outside);
    QMouseEvent beyond(QEvent::MouseMove, QPointF(500, 10), QPointF(500, 10), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(&bars, &beyond);
    // The press gives 50 / 200 = 0.25; -30 is held at 0, and 500, which would be 2.5, at 1.
    EXPECT_EQ(reported, (std::vector<double>{0.25, 0.0, 1.0}));

    bars.setScrub(nullptr);
    press(bars, QPointF(50, 10));
    EXPECT_EQ(reported.size(), 3u);
}

}  // namespace
}  // namespace tovu::ui
