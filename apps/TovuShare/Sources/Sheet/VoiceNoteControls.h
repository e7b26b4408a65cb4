#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tovu {

class LiveWaveformView;
class ShareCaptureModel;
class ShareRecorder;
class VoiceNotePlayer;
namespace ui {
class RecordingWaveformBars;
}

// The voice-note part of the composer: the chip of a recorded note (play, bars, duration,
// remove), a divider and the row of recording controls, in one of three states: recording (red
// dot, live waveform, clock, stop), recorded ("Record again") and empty ("Record a voice note").
// Main thread only.
class VoiceNoteControls : public QWidget {
public:
    enum class State { recording, recorded, empty };

    // `setProblem` receives the sheet's recording problem text when a recording cannot start.
    VoiceNoteControls(std::shared_ptr<ShareCaptureModel> model, std::shared_ptr<ShareRecorder> recorder,
                      std::shared_ptr<VoiceNotePlayer> player, std::function<void(const std::string&)> setProblem,
                      QWidget* parent = nullptr);

    State state() const;
    // Shows the current state of the model, recorder and player.
    void refresh();

    // The actions of the controls, for the buttons and for tests.
    void startRecording();
    void stopRecording();
    void recordAgain();
    void removeRecording();
    void play();

    QPushButton* recordButton() const { return record_; }
    QPushButton* recordAgainButton() const { return recordAgain_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* clock() const { return clock_; }
    QLabel* duration() const { return duration_; }
    QWidget* chip() const { return chip_; }
    ui::RecordingWaveformBars* bars() const { return bars_; }
    LiveWaveformView* liveWaveform() const { return live_; }

private:
    // Resets the player and starts the recorder; a failure becomes the sheet's problem text.
    bool beginRecording();

    std::shared_ptr<ShareCaptureModel> model_;
    std::shared_ptr<ShareRecorder> recorder_;
    std::shared_ptr<VoiceNotePlayer> player_;
    std::function<void(const std::string&)> setProblem_;
    QWidget* chip_ = nullptr;
    QPushButton* play_ = nullptr;
    ui::RecordingWaveformBars* bars_ = nullptr;
    QLabel* duration_ = nullptr;
    QPushButton* remove_ = nullptr;
    QWidget* recordingRow_ = nullptr;
    LiveWaveformView* live_ = nullptr;
    QLabel* clock_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* recordedRow_ = nullptr;
    QPushButton* recordAgain_ = nullptr;
    QWidget* emptyRow_ = nullptr;
    QPushButton* record_ = nullptr;
};

}  // namespace tovu
