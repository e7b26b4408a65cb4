/*
 * Paints a thumbnail in layers, from the back: fill, then picture or symbol, then border. The
 * static draw keeps no state and works on whatever painter it is given, while the widget stores
 * the content and appearance and hands them to draw on each paint. Colours are resolved against
 * the appearance at paint time, so a change of appearance needs a repaint and nothing else.
 */
#include "TovuViews/Thumbnails/ThumbnailSquare.h"

#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tovu::ui {
namespace {

// The colour has no fixed value until the appearance picks one, so the result holds for that
// appearance alone.
QColor qColor(const DynamicColor& color, const Appearance& appearance) {
    const Color resolved = color.resolved(appearance);
    return QColor::fromRgbF(static_cast<float>(resolved.red), static_cast<float>(resolved.green),
                            static_cast<float>(resolved.blue), static_cast<float>(resolved.alpha));
}

// The picture's pixels as they are, without a copy; the image must outlive the QImage.
QImage imageOf(const platform::Image& picture) {
    return QImage(picture.rgba.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888);
}

// Where the picture goes in the square: scaled to cover it (and be cropped) or to fit inside it.
QRectF placed(const QRectF& square, const platform::Image& picture, bool fills) {
    // For a 200 by 100 picture in a square of 40 the scales are 0.2 and 0.4. Filling takes 0.4,
    // giving 80 by 40 with 20 cut from each side by the caller's clip; fitting takes 0.2, giving
    // 40 by 20 with bands above and below. Both sizes of the picture must be above zero.
    const double widthScale = square.width() / picture.width;
    const double heightScale = square.height() / picture.height;
    const double scale = fills ? std::max(widthScale, heightScale) : std::min(widthScale, heightScale);
    const QSizeF size(picture.width * scale, picture.height * scale);
    return QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

}  // namespace

void ThumbnailSquare::draw(QPainter& painter, QPointF origin, double side, const ThumbnailSquareContent& content,
                           const Appearance& appearance) {
    const QRectF square(origin, QSizeF(side, side));
    QPainterPath rounded;
    rounded.addRoundedRect(square, cornerRadius, cornerRadius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has already set, such as a list's visible area.
    painter.setClipPath(rounded, Qt::IntersectClip);
    painter.fillPath(rounded, qColor(SystemColors::quaternaryFill(), appearance));

    const auto& picture = content.picture;
    // QImage reads width * height * 4 bytes without knowing the buffer's length, so a picture
    // whose byte count differs is not wrapped and the symbol is drawn instead.
    if (picture && picture->width > 0 && picture->height > 0 &&
        picture->rgba.size() ==
            static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) * 4) {
        painter.drawImage(placed(square, *picture, content.fillsSquare), imageOf(*picture));
    } else {
        // The symbol's glyph takes about three quarters of its icon's box.
        const double box = side * 0.45 / 0.75;
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // With a side of 40 the box is 24 points, which at a ratio of 2 asks for 48 pixels.
        const int pixels = std::max(1, static_cast<int>(std::lround(box * ratio)));
        const QImage symbol = SymbolImages::image(content.symbolName, QSize(pixels, pixels),
                                                  qColor(SystemColors::secondaryLabel(), appearance), ratio);
        if (!symbol.isNull()) {
            painter.drawImage(QRectF(square.center() - QPointF(box / 2, box / 2), QSizeF(box, box)), symbol);
        }
    }

    // The border lies inside the square's edge.
    const double inset = borderWidth / 2;
    QPainterPath border;
    border.addRoundedRect(square.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.setPen(QPen(qColor(SystemColors::separator(), appearance), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

ThumbnailSquareWidget::ThumbnailSquareWidget(double side, QWidget* parent) : QWidget(parent), side_(side) {
    const int extent = static_cast<int>(std::ceil(side));
    setFixedSize(extent, extent);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ThumbnailSquareWidget::setContent(ThumbnailSquareContent content) {
    // Pictures compare by pointer: a new image object repaints even when its pixels are equal.
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    update();
}

void ThumbnailSquareWidget::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    update();
}

void ThumbnailSquareWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ThumbnailSquare::draw(painter, QPointF(0, 0), side_, content_, appearance_);
}

}  // namespace tovu::ui
