#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tovu::ui {

// A finished recording as a row of rounded bars across the widget's width: the played part in
// `playedColor`, the rest in the text colour at 28% opacity. Dragging across it (when a scrub
// action is set) reports the position as a fraction of the width, 0...1. Main thread only.
class RecordingWaveformBars : public QWidget {
public:
    static constexpr double barWidth = 3;
    static constexpr double spacing = 2;
    static constexpr double floor = 3;

    RecordingWaveformBars(std::vector<float> peaks, QColor playedColor, std::optional<double> progress = std::nullopt,
                          std::function<void(double)> scrub = nullptr, QWidget* parent = nullptr);

    void setPeaks(std::vector<float> peaks);
    void setProgress(std::optional<double> progress);
    void setScrub(std::function<void(double)> scrub) { scrub_ = std::move(scrub); }
    const std::vector<float>& peaks() const { return peaks_; }
    std::optional<double> progress() const { return progress_; }

    // Peaks reduced (the largest of each group) or stretched (repeated) to `count` bars.
    static std::vector<float> resample(const std::vector<float>& peaks, int count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void drag(double x);

    std::vector<float> peaks_;
    QColor playedColor_;
    std::optional<double> progress_;
    std::function<void(double)> scrub_;
};

}  // namespace tovu::ui
