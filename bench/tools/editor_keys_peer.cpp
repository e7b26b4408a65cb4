// The keystroke benchmark's peer: a plain Qt editor (QPlainTextEdit) on one note, Markdown
// coloured by a QSyntaxHighlighter, as a developer would write one in an afternoon. It opens as
// tovu-editor-window does: the note read whole, the caret at its end, the window 720 x 600, and
// "ready" printed once the window is shown. With --save-after it saves as tovu-editor-window
// does: the whole text written (to a file beside, then renamed over the note) SECONDS after the
// last key, and "saved" printed.
//
//   tovu-bench-editor-peer [--save-after SECONDS] NOTE.md
#include "EditorPeerHighlighter.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>
#include <QTimer>

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    double saveAfter = -1;
    if (argc == 4 && std::strcmp(argv[1], "--save-after") == 0) saveAfter = std::stod(argv[2]);
    if (argc != 2 && saveAfter < 0) {
        std::cerr << "usage: tovu-bench-editor-peer [--save-after SECONDS] NOTE.md\n";
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);
    QApplication app(argc, argv);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "tovu-bench-editor-peer: cannot read " << argv[argc - 1] << "\n";
        return 1;
    }
    QPlainTextEdit edit;
    edit.setWindowTitle(QStringLiteral("tovu-bench-editor-peer"));
    tovu::bench::EditorPeerHighlighter highlighter(edit.document());
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    edit.moveCursor(QTextCursor::End);
    QTimer save;
    save.setSingleShot(true);
    if (saveAfter >= 0) {
        save.setInterval(static_cast<int>(saveAfter * 1000));
        QObject::connect(&save, &QTimer::timeout, [&] {
            QSaveFile out(path);
            if (out.open(QIODevice::WriteOnly) && out.write(edit.toPlainText().toUtf8()) >= 0 && out.commit())
                std::cout << "saved" << std::endl;
            else
                std::cout << "not saved" << std::endl;
        });
        QObject::connect(edit.document(), &QTextDocument::contentsChanged, &save, qOverload<>(&QTimer::start));
    }
    edit.resize(720, 600);
    edit.show();
    edit.activateWindow();
    std::cout << "ready" << std::endl;
    return app.exec();
}
