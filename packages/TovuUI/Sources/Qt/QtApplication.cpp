#include "TovuUI/Qt/QtApplication.h"

#include "TovuUI/Pasteboard/Pasteboard.h"
#include "TovuUI/Qt/QtClipboard.h"

namespace tovu::ui {

QtApplication::QtApplication(int& argc, char** argv, const char* name)
    : application_(std::make_unique<QApplication>(argc, argv)) {
    if (name) QApplication::setApplicationName(QString::fromUtf8(name));
    QtClipboardBackend::installOnGeneralPasteboard();
}

QtApplication::~QtApplication() {
    Pasteboard::general().setBackend(nullptr);
    application_.reset();
}

int QtApplication::exec() { return QApplication::exec(); }

}  // namespace tovu::ui
