// The keystroke benchmark's peer: a plain Qt editor (QPlainTextEdit) on one note, Markdown
// coloured by a QSyntaxHighlighter, as a developer would write one in an afternoon. It opens as
// tovu-editor-window does: the note read whole, the caret at its end, the window 720 x 600, and
// "ready" printed once the window is shown.
//
//   tovu-bench-editor-peer NOTE.md
#include "EditorPeerHighlighter.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tovu-bench-editor-peer NOTE.md\n";
        return 2;
    }
    QApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "tovu-bench-editor-peer: cannot read " << argv[1] << "\n";
        return 1;
    }
    QPlainTextEdit edit;
    edit.setWindowTitle(QStringLiteral("tovu-bench-editor-peer"));
    tovu::bench::EditorPeerHighlighter highlighter(edit.document());
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    edit.moveCursor(QTextCursor::End);
    edit.resize(720, 600);
    edit.show();
    edit.activateWindow();
    std::cout << "ready" << std::endl;
    return app.exec();
}
