#pragma once

#include <QApplication>

#include <cstdlib>
#include <filesystem>

namespace tovu::testing {

// The Qt application that drawing through Qt needs, made once for the test process on the
// offscreen platform unless the environment names another.
inline void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "TovuMarkdownEditorTests";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    new QApplication(count, arguments);  // kept for the process: Qt cannot tear down a static one
}

// Where screenshots go for a person to look at after the run.
inline std::filesystem::path screenshotFolder() {
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    std::filesystem::path path =
        dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "tovu-screenshots";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace tovu::testing
