#pragma once

#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuUI/Views/Alert.h"

namespace tovu::ui {

// The Qt side of an alert run as a sheet: a dialog window, modal to the window under it
// (Qt::WindowModal), placed centred over the top of that window and sized to the alert. It shows
// the alert's own host, so keys, the input method, clicks and cursors reach its views as in any
// view host widget. Closing it from the window manager presses "Cancel" when the alert has one
// and is refused otherwise; the window under it going first ends the alert with abortResponse.
class QtSheetWindow final : public QtViewHostWidget {
public:
    QtSheetWindow(Alert& alert, QWidget* parentWindow);

    // Moves and sizes the window for the alert over its parent window.
    void sync();
    Alert& alert() const { return alert_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Alert& alert_;
};

// Makes every alert begun over a host that a QtViewHostWidget shows (or a popover window) appear
// in a QtSheetWindow over that widget's window; alerts elsewhere stay models.
void installQtSheetPresenters();

}  // namespace tovu::ui
