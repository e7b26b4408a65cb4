#include <QApplication>
#include <QTextStream>

// The share window. Until the capture model lands it only says what it is.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("TovuShare");
    QTextStream(stdout) << "TovuShare: the share window that files shared items into a Tovu vault.\n";
    return 0;
}
