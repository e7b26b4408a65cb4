/*
 * Turns a list of peaks into as many bars as fit the current width, resampling on each paint so
 * that a resize needs no stored layout. Progress is shown by painting the same bars twice, the
 * second time clipped to the played width. Mouse positions go out through the scrub callback and
 * leave the progress unchanged, so the owner must answer with setProgress for the display to
 * follow.
 */
#include "TovuViews/Waveform/RecordingWaveformBars.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tovu::ui {

RecordingWaveformBars::RecordingWaveformBars(std::vector<float> peaks, QColor playedColor,
                                             std::optional<double> progress, std::function<void(double)> scrub,
                                             QWidget* parent)
    : QWidget(parent),
      peaks_(std::move(peaks)),
      playedColor_(playedColor),
      progress_(progress),
      scrub_(std::move(scrub)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString());
}

void RecordingWaveformBars::setPeaks(std::vector<float> peaks) {
    peaks_ = std::move(peaks);
    update();
}

void RecordingWaveformBars::setProgress(std::optional<double> progress) {
    if (progress_ == progress) return;
    progress_ = progress;
    update();
}

std::vector<float> RecordingWaveformBars::resample(const std::vector<float>& peaks, int count) {
    if (peaks.empty() || count <= 0) return {};
    const auto n = static_cast<long>(peaks.size());
    std::vector<float> result(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        // Ten peaks into four bars gives the groups 0-1, 2-4, 5-6 and 7-9, with none skipped. Two
        // peaks into five bars would give empty groups, so each end is at least start + 1 and the
        // peaks used are 0, 0, 0, 1, 1.
        const long start = i * n / count;
        const long end = std::min(std::max((i + 1) * n / count, start + 1), n);
        result[static_cast<std::size_t>(i)] = *std::max_element(peaks.begin() + start, peaks.begin() + end);
    }
    return result;
}

void RecordingWaveformBars::paintEvent(QPaintEvent*) {
    if (peaks_.empty()) return;
    const double step = barWidth + spacing;
    // A width of 102 holds 20 bars at a step of 5; a widget narrower than one step still gets one.
    const int count = std::max(static_cast<int>(width() / step), 1);
    const auto levels = resample(peaks_, count);
    const double h = height();
    QPainterPath bars;
    for (int i = 0; i < count; ++i) {
        // The floor equals the bar's width, so silence shows as a round dot.
        const double barHeight = std::max(floor, h * static_cast<double>(levels[static_cast<std::size_t>(i)]));
        bars.addRoundedRect(QRectF(step * i, (h - barHeight) / 2, barWidth, barHeight), barWidth / 2, barWidth / 2);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faded = palette().color(QPalette::WindowText);
    faded.setAlphaF(0.28f);
    painter.fillPath(bars, faded);
    if (progress_ && *progress_ > 0) {
        // The clip may cut through a bar, so progress moves smoothly within it; values above 1
        // stop at the full width.
        painter.setClipRect(QRectF(0, 0, width() * std::min(*progress_, 1.0), h));
        painter.fillPath(bars, playedColor_);
    }
}

void RecordingWaveformBars::drag(double x) {
    if (!scrub_ || width() <= 0) return;
    // A drag can go on outside the widget, so positions beyond its edges report 0 or 1.
    scrub_(std::clamp(x / width(), 0.0, 1.0));
}

void RecordingWaveformBars::mousePressEvent(QMouseEvent* event) { drag(event->position().x()); }

void RecordingWaveformBars::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) drag(event->position().x());
}

}  // namespace tovu::ui
