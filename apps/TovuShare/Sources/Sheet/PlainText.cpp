#include "TovuShare/Sheet/PlainText.h"

#include "TovuUI/Symbols/SymbolImages.h"

#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tovu {

QFont systemFont(double points, QFont::Weight weight) {
    QFont font;
    // The sheet's measures are points of the window's own coordinates (its 480 × 480 is in them),
    // so a text size is in the same unit: typographic points at the screen's resolution would
    // make every text a third larger than the layout made room for.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(weight);
    return font;
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString menuText(std::string_view text) { return qText(text).replace('&', QStringLiteral("&&")); }

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

namespace {

double relativeLuminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

// A little above the 4.5:1 that text needs, so that rounding to whole colour values keeps it.
constexpr double readableContrast = 4.8;

}  // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor composited(const QColor& color, const QColor& background) { return mixed(background, color, color.alphaF()); }

QColor secondaryText(const QColor& text, const QColor& background) {
    // The faintest of these fades that still reads; the full text colour when none does.
    for (double fade = 0.45; fade > 0; fade -= 0.05) {
        const QColor candidate = mixed(text, background, fade);
        if (contrastRatio(candidate, background) >= readableContrast) return candidate;
    }
    return text;
}

QString styleColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QIcon symbolIcon(std::string_view symbolName, const QColor& color) {
    const auto image = ui::SymbolImages::image(symbolName, QSize(32, 32), color, 2);
    if (image.isNull()) return {};
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace tovu
