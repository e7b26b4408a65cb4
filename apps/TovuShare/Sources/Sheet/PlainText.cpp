#include "TovuShare/Sheet/PlainText.h"

#include "TovuUI/Symbols/SymbolImages.h"

#include <QLabel>
#include <QPixmap>

namespace tovu {

QFont systemFont(double points, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(points);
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
