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

QString menuText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace('&', QStringLiteral("&&"));
}

QIcon symbolIcon(std::string_view symbolName, const QColor& color) {
    const auto image = ui::SymbolImages::image(symbolName, QSize(32, 32), color, 2);
    if (image.isNull()) return {};
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace tovu
