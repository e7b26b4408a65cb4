#pragma once

#include <QApplication>

namespace tovu::testing {

// The one application object of a test program, made on first use and shared by every test file.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "TovuShareWindowTests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a static application object would be torn down after Qt's own statics
    // (its input devices) and crash the exit.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace tovu::testing
