/*
 * Turns SVG sources embedded in the build into tinted pictures. A name is looked up in the symbol
 * table, its SVG is rendered into a premultiplied QImage, and the colour is then laid over the
 * shape. The RGBA form for the graphics contexts is built on that same QImage path, so both forms
 * share one drawing routine.
 */
#include "TovuUI/Symbols/SymbolImages.h"

#include "TovuUI/Symbols/SymbolSources.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace tovu::ui {
namespace {

// Linear scan by exact, case-sensitive name; if a name occurred twice, the first entry would win.
// The pointer leads into the table itself, so callers don't own it.
const symbol_sources::Entry* entryNamed(std::string_view symbolName) {
    for (std::size_t index = 0; index < symbol_sources::count; ++index) {
        if (symbol_sources::entries[index].symbolName == symbolName) {
            return &symbol_sources::entries[index];
        }
    }
    return nullptr;
}

}  // namespace

bool SymbolImages::contains(std::string_view symbolName) { return entryNamed(symbolName) != nullptr; }

QImage SymbolImages::image(std::string_view symbolName, QSize size, const QColor& color, double devicePixelRatio) {
    const auto* entry = entryNamed(symbolName);
    if (entry == nullptr || size.isEmpty()) {
        return {};
    }
    // fromRawData wraps the table's bytes without copying them, so they must stay in place while
    // the renderer reads them.
    QSvgRenderer renderer(QByteArray::fromRawData(entry->svg.data(), static_cast<qsizetype>(entry->svg.size())));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The icons stroke in "currentColor", which Qt draws black: the shape is drawn first and
        // then filled with the colour where it covers, keeping its antialiased edges.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), size));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // Set only after painting, so that the painter works in device pixels. With a ratio of 2 set
    // earlier, a 32-pixel image would be 16 units wide to the painter and the symbol would overrun
    // it.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

Image SymbolImages::pixels(std::string_view symbolName, int pixels, const Color& color) {
    if (pixels < 1) return {};
    const QImage drawn = image(symbolName, QSize(pixels, pixels),
                               QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                                                static_cast<float>(color.blue), static_cast<float>(color.alpha)));
    if (drawn.isNull()) return {};
    // The conversion also divides the colour by alpha: a half-covered red edge goes from (128, 0,
    // 0, 128) to (255, 0, 0, 128).
    const QImage rgba = drawn.convertToFormat(QImage::Format_RGBA8888);
    Image out{pixels, pixels,
              std::vector<std::uint8_t>(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(pixels) * 4)};
    const auto row = static_cast<std::size_t>(pixels) * 4;
    for (int y = 0; y < pixels; ++y)
        std::copy_n(rgba.constScanLine(y), row, out.rgba.data() + static_cast<std::size_t>(y) * row);
    return out;
}

}  // namespace tovu::ui
