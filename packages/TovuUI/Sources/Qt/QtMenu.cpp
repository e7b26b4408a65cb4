/*
 * Translates a Menu model into Qt widgets in one recursive walk, so the actions are a snapshot of
 * titles, states and icons taken when the menu is built. Choices travel the other way: each action
 * holds the shared pointer of its own level's Menu and its index there, and passes that index back
 * to the model. Popping up adds only self-deletion and a position to the same tree.
 */
#include "TovuUI/Qt/QtMenu.h"

#include "TovuUI/Symbols/SymbolImages.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <utility>

namespace tovu::ui {
namespace {

QIcon iconOf(const MenuItem& item, const QWidget* widget) {
    // The buffer must hold width * height * 4 bytes, so a 16 by 16 picture needs 1024; a shorter
    // one is passed over and the symbol is tried instead.
    if (item.image && item.image->width > 0 && item.image->height > 0 &&
        item.image->rgba.size() >= static_cast<std::size_t>(item.image->width) * item.image->height * 4) {
        const QImage picture(item.image->rgba.data(), item.image->width, item.image->height, item.image->width * 4,
                             QImage::Format_RGBA8888);
        // The QImage above only borrows the item's bytes; copy() gives the icon pixels that do not
        // depend on the model's buffer.
        return QIcon(QPixmap::fromImage(picture.copy()));
    }
    if (!item.symbolName.empty() && SymbolImages::contains(item.symbolName)) {
        const double ratio = widget ? widget->devicePixelRatioF() : 1.0;
        // 16 points in device pixels, cut to a whole number: a ratio of 1.5 gives 24.
        const int side = static_cast<int>(16 * ratio);
        const QColor color = widget ? widget->palette().color(QPalette::Text) : QColor(Qt::black);
        return QIcon(QPixmap::fromImage(SymbolImages::image(item.symbolName, QSize(side, side), color, ratio)));
    }
    return {};
}

void fill(QMenu* qmenu, const std::shared_ptr<Menu>& menu) {
    for (std::size_t i = 0; i < menu->size(); ++i) {
        const MenuItem& item = (*menu)[i];
        if (item.isSeparator) {
            qmenu->addSeparator();
            continue;
        }
        const QString title = QString::fromStdU16String(item.title);
        // An item with a submenu only opens it: no trigger is connected, so choose() is not called
        // for the item itself.
        if (item.submenu) {
            QMenu* sub = qmenu->addMenu(iconOf(item, qmenu), title);
            sub->setEnabled(menu->isEnabled(item));
            fill(sub, item.submenu);
            continue;
        }
        QAction* action = qmenu->addAction(iconOf(item, qmenu), title);
        action->setEnabled(menu->isEnabled(item));
        action->setIconVisibleInMenu(true);
        if (!item.toolTip.empty()) action->setToolTip(QString::fromStdString(item.toolTip));
        if (item.state != MenuItem::State::off) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The action holds the model it came from; the model outlives every action of the tree.
        QObject::connect(action, &QAction::triggered, qmenu, [menu, i] { menu->choose(i); });
    }
}

}  // namespace

QMenu* makeQtMenu(const std::shared_ptr<Menu>& menu, QWidget* parent) {
    auto* qmenu = new QMenu(parent);
    // A null model gives an empty, untitled menu rather than a null pointer.
    if (!menu) return qmenu;
    qmenu->setTitle(QString::fromStdU16String(menu->title));
    qmenu->setToolTipsVisible(true);
    fill(qmenu, menu);
    return qmenu;
}

QMenu* popUpQtMenu(const std::shared_ptr<Menu>& menu, QWidget* parent, QPoint globalPosition) {
    QMenu* qmenu = makeQtMenu(menu, parent);
    qmenu->setAttribute(Qt::WA_DeleteOnClose);
    qmenu->popup(globalPosition);
    return qmenu;
}

}  // namespace tovu::ui
