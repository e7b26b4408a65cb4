// The keystroke benchmark's floor: a Qt window that does nothing with a key but draw its letter in
// a small square, so that its key-to-pixels time is what the X server, Qt's event delivery and a
// paint's way back to the screen cost any Qt program, before it does any work of its own. It opens
// as the other two programs do: the window 720 x 600 and "ready" printed once it is shown.
//
//   tovu-bench-editor-floor NOTE.md   (the note is not read)
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <iostream>

namespace {

class FloorWindow : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        text_ = event->text();
        ++keys_;
        update(square());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(square(), keys_ % 2 ? QColor(250, 250, 250) : QColor(240, 240, 240));
        painter.drawText(square(), Qt::AlignCenter, text_);
    }

private:
    static QRect square() { return {16, 16, 24, 24}; }
    QString text_;
    int keys_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tovu-bench-editor-floor NOTE.md\n";
        return 2;
    }
    QApplication app(argc, argv);
    FloorWindow window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.setWindowTitle(QStringLiteral("tovu-bench-editor-floor"));
    window.resize(720, 600);
    window.show();
    window.activateWindow();
    window.setFocus();
    std::cout << "ready" << std::endl;
    return app.exec();
}
