#pragma once

#include "TovuShareCapture/Model/ShareCaptureModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tovu {

class DestinationPicker;
class SharedLinkCard;
class ShareRecorder;
class VoiceNoteControls;
class VoiceNotePlayer;

// The share window's sheet: header with the destination picker, the problem banner, the shared
// link or text, the shared files, the remark composer and the footer with Cancel and Save. It
// keeps no capture data: it shows the model and writes the remark and destination back to it.
// Ctrl+Return saves (not while the model is unavailable), Escape cancels. Main thread only.
class ShareSheet : public QWidget {
public:
    static constexpr int sheetWidth = 480;
    static constexpr int sheetHeight = 480;

    // Without a recorder the sheet makes one on the sound server's default input.
    ShareSheet(std::shared_ptr<ShareCaptureModel> model, std::function<void()> onSave, std::function<void()> onCancel,
               QWidget* parent = nullptr, std::shared_ptr<ShareRecorder> recorder = nullptr);
    ~ShareSheet() override;

    // Shows the model's current state; called on every change of the model.
    void refresh();

    // For tests and the host: the parts a user sees.
    QLabel* banner() const { return banner_; }
    QLabel* textPreview() const { return textPreview_; }
    SharedLinkCard* linkCard() const { return linkCard_; }
    QWidget* fileList() const { return files_; }
    QPlainTextEdit* remark() const { return remark_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* hint() const { return hint_; }
    DestinationPicker* picker() const { return picker_; }
    VoiceNoteControls* voiceNote() const { return voiceNote_; }
    QWidget* composer() const { return composer_; }
    const std::shared_ptr<ShareRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<VoiceNotePlayer>& player() const { return player_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void trySave();
    // Colours that follow the palette (light or dark): secondary texts as faint as they may be
    // while they stay readable, and the Save button's focus ring.
    void applyColors();
    void showFiles();

    std::shared_ptr<ShareCaptureModel> model_;
    std::shared_ptr<ShareRecorder> recorder_;
    std::shared_ptr<VoiceNotePlayer> player_;
    std::optional<std::string> recordingProblem_;
    VoiceNoteControls* voiceNote_ = nullptr;
    QWidget* composer_ = nullptr;
    std::function<void()> onSave_;
    std::function<void()> onCancel_;
    QLabel* banner_ = nullptr;
    SharedLinkCard* linkCard_ = nullptr;
    QLabel* textPreview_ = nullptr;
    QWidget* files_ = nullptr;
    QVBoxLayout* filesLayout_ = nullptr;
    QPlainTextEdit* remark_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* save_ = nullptr;
    DestinationPicker* picker_ = nullptr;
    std::size_t shownFiles_ = static_cast<std::size_t>(-1);
};

}  // namespace tovu
