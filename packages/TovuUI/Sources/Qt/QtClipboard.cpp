/*
 * Translates between pasteboard contents and Qt's MIME data, in both directions, for the clipboard
 * and for drags. Writing builds a new QMimeData from the typed list and hands it to the clipboard;
 * reading walks the formats on offer and turns the known ones back into pasteboard types. A change
 * counter follows the clipboard's signal for one mode. The clipboard belongs to the Qt
 * application, so that object must exist before a backend is made.
 */
#include "TovuUI/Qt/QtClipboard.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace tovu::ui {

namespace {
// Null means the type has no MIME counterpart and is stored under its own name.
const char* mimeFor(const std::string& type) {
    if (type == Pasteboard::string) return "text/plain";
    if (type == Pasteboard::html) return "text/html";
    if (type == Pasteboard::fileURL) return "text/uri-list";
    if (type == Pasteboard::png) return "image/png";
    if (type == Pasteboard::tiff) return "image/tiff";
    return nullptr;
}
}  // namespace

QtClipboardBackend::QtClipboardBackend(QClipboard::Mode mode) : mode_(mode) {
    connection_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode m) {
        // The signal fires for every clipboard mode, so changes to the others, such as the X11
        // selection, are not counted.
        if (m == mode_) ++changes_;
    });
}

// The connected lambda captures `this` and has no receiver object that would end the connection
// for it.
QtClipboardBackend::~QtClipboardBackend() { QObject::disconnect(connection_); }

// Goes through the board's public reads, so with a backend installed it carries what the backend
// returns.
QMimeData* mimeData(const Pasteboard& board) {
    Pasteboard::Contents contents;
    for (const std::string& type : board.types())
        if (auto bytes = board.data(type)) contents.emplace_back(type, std::move(*bytes));
    return mimeData(contents);
}

// The result has no parent: the caller owns it until it is given to a clipboard or drag.
QMimeData* mimeData(const Pasteboard::Contents& contents) {
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : contents) {
        const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (type == Pasteboard::string) {
            data->setText(QString::fromUtf8(raw));
        } else if (type == Pasteboard::html) {
            data->setHtml(QString::fromUtf8(raw));
        } else if (type == Pasteboard::fileURL) {
            QList<QUrl> urls;
            for (const QByteArray& line : raw.split('\n'))
                if (!line.trimmed().isEmpty()) urls.push_back(QUrl::fromEncoded(line.trimmed()));
            data->setUrls(urls);
        } else if (const char* mime = mimeFor(type)) {
            data->setData(QString::fromLatin1(mime), raw);
        } else {
            data->setData(QString::fromStdString(type), raw);
        }
    }
    return data;
}

void QtClipboardBackend::write(const Pasteboard::Contents& contents) {
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(mimeData(contents), mode_);
}

Pasteboard::Contents QtClipboardBackend::read() const {
    Pasteboard::Contents out;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode_);
    if (!data) return out;
    // The order of the result follows the formats as the clipboard lists them.
    for (const QString& format : data->formats()) {
        const std::string f = format.toStdString();
        if (f == "text/plain") {
            const QByteArray text = data->text().toUtf8();
            out.emplace_back(Pasteboard::string, std::string(text.constData(), static_cast<std::size_t>(text.size())));
        } else if (f == "text/html") {
            const QByteArray html = data->html().toUtf8();
            out.emplace_back(Pasteboard::html, std::string(html.constData(), static_cast<std::size_t>(html.size())));
        } else if (f == "text/uri-list") {
            std::string lines;
            // Each URL ends with a newline, even a single one, so text written without a final
            // newline reads back with one.
            for (const QUrl& url : data->urls()) lines += url.toEncoded().toStdString() + "\n";
            out.emplace_back(Pasteboard::fileURL, lines);
        } else if (f == "image/png" || f == "image/tiff") {
            // Image bytes are passed on as they are, without decoding.
            const QByteArray raw = data->data(format);
            out.emplace_back(f == "image/png" ? Pasteboard::png : Pasteboard::tiff,
                             std::string(raw.constData(), static_cast<std::size_t>(raw.size())));
        } else if (f.find('/') == std::string::npos) {
            // Our own types carry no slash; MIME types of other programs do.
            const QByteArray raw = data->data(format);
            out.emplace_back(f, std::string(raw.constData(), static_cast<std::size_t>(raw.size())));
        }
    }
    return out;
}

void QtClipboardBackend::installOnGeneralPasteboard() {
    // Replaces whatever backend was set before; what the pasteboard held in memory is not copied
    // to the clipboard.
    Pasteboard::general().setBackend(std::make_shared<QtClipboardBackend>());
}

}  // namespace tovu::ui
