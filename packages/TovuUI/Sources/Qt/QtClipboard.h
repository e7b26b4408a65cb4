#pragma once

#include "TovuUI/Pasteboard/Pasteboard.h"

#include <QClipboard>
#include <QMimeData>

#include <atomic>

namespace tovu::ui {

// The system clipboard behind a pasteboard. Types map to MIME types: text as text/plain, HTML as
// text/html, file URLs as text/uri-list, PNG and TIFF as image/png and image/tiff; any other type
// (the editor's own "app.tovu.markdown") is stored under its own name, bytes unchanged.
// Use from the main thread only.
// Contents as Qt carries them on the clipboard and in drags, with the type mapping above.
QMimeData* mimeData(const Pasteboard::Contents& contents);
// What a pasteboard holds, in the writer's order.
QMimeData* mimeData(const Pasteboard& board);

class QtClipboardBackend final : public Pasteboard::Backend {
public:
    explicit QtClipboardBackend(QClipboard::Mode mode = QClipboard::Clipboard);
    ~QtClipboardBackend() override;

    void write(const Pasteboard::Contents& contents) override;
    Pasteboard::Contents read() const override;
    std::int64_t changeCount() const override { return changes_; }

    // Makes the general pasteboard the system clipboard.
    static void installOnGeneralPasteboard();

private:
    QClipboard::Mode mode_;
    std::atomic<std::int64_t> changes_{0};
    QMetaObject::Connection connection_;
};

}  // namespace tovu::ui
