#pragma once

#include "TovuCore/History/NoteHistoryView.h"

#include <QDialog>

#include <memory>
#include <string>

class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tovu::ui {

// The window of the version history sheet. It draws the sheet model and runs its work: listing and
// previews on a worker thread, every state change on this thread. Closing it while work is out is
// safe: results that arrive after the dialog is gone are dropped.
class NoteHistoryDialog : public QDialog {
public:
    explicit NoteHistoryDialog(std::shared_ptr<NoteHistoryView> model, QWidget* parent = nullptr);

    // What the tests look at.
    QListWidget* versionList() const { return list_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* previewRows() const { return rows_; }
    QPushButton* restoreButton() const { return restoreButton_; }
    QLabel* downloadingLabel() const { return downloading_; }
    QMessageBox* alert() const { return alert_; }
    const NoteHistoryView& model() const { return *model_; }

private:
    void build();
    void load(int relistings);
    void loadPreview();
    void restoreSelected();
    void showState();
    void fillList();
    void fillRows(const NoteHistoryView::Preview& preview);

    std::shared_ptr<NoteHistoryView> model_;
    QStackedWidget* column_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* emptyDownloading_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLabel* summary_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QLabel* downloading_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    std::string shownPreview_;
    bool updating_ = false;
    QMessageBox* alert_ = nullptr;
};

}  // namespace tovu::ui
