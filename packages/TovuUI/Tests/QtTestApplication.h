#pragma once

#include <QApplication>

namespace tovu::ui::testing {

// The Qt application that drawing through Qt needs (its fonts above all), made once for the test
// process on the offscreen platform unless the environment names another.
inline void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "TovuUITests";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    new QApplication(count, arguments);  // kept for the process: Qt cannot tear down a static one
}

}  // namespace tovu::ui::testing
