#pragma once

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <functional>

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

// Runs Qt's events and the shared main queue until `done` holds or `ms` milliseconds have passed:
// windows that sheets and popovers open arrive through both.
inline void spinQtUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::MainQueue::shared().runDue();
    }
}

// Where screenshots go for a person to look at after the run.
inline std::filesystem::path screenshotFolder() {
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    std::filesystem::path path =
        dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "tovu-screenshots";
    std::filesystem::create_directories(path);
    return path;
}

// A picture `width` pixels wide and `height` high on the text background of the appearance, drawn
// at scale 1 with antialiasing by `draw` through a flipped context of that appearance.
inline QImage pictureOnTextBackground(int width, double height, const ui::Appearance& appearance,
                                      const std::function<void(ui::GraphicsContext&)>& draw) {
    QImage image(width, static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    const ui::Color background = ui::SystemColors::textBackground().resolved(appearance);
    image.fill(QColor::fromRgbF(static_cast<float>(background.red), static_cast<float>(background.green),
                                static_cast<float>(background.blue)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::QPainterContext context(painter, height, true, appearance);
    draw(context);
    return image;
}

}  // namespace tovu::testing
