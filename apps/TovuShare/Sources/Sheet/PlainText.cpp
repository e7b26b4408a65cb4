#include "TovuShare/Sheet/PlainText.h"

#include "TovuUI/Symbols/SymbolImages.h"

#include <QPixmap>

namespace tovu {

QString menuText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace('&', QStringLiteral("&&"));
}

QIcon symbolIcon(std::string_view symbolName, const QColor& color) {
    const auto image = ui::SymbolImages::image(symbolName, QSize(32, 32), color, 2);
    if (image.isNull()) return {};
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace tovu
