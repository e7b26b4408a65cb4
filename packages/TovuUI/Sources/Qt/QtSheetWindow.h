#pragma once

#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuUI/Views/Sheet.h"

namespace tovu::ui {

// The Qt side of a sheet: a dialog window, modal to the window under it (Qt::WindowModal), placed
// centred over the top of that window and sized to the sheet. It shows the sheet's own host, so
// keys, the input method, clicks and cursors reach its views as in any view host widget. Closing
// it from the window manager is Escape to the sheet's views (an alert's Cancel button); the
// window stays when they do not end the sheet.
class QtSheetWindow final : public QtViewHostWidget {
public:
    QtSheetWindow(Sheet& sheet, QWidget* parentWindow);

    // Moves and sizes the window for the sheet over its parent window.
    void sync();
    Sheet& sheet() const { return sheet_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Sheet& sheet_;
};

// Makes every sheet begun over a host that a QtViewHostWidget shows (or a popover window) appear
// in a QtSheetWindow over that widget's window; sheets elsewhere stay models.
void installQtSheetPresenters();

}  // namespace tovu::ui
