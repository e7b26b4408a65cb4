/*
 * Builds the search card and keeps it in step with the controller: typing, keys, clicks and
 * hovering go to the controller, and its state comes back into the widgets through sync(). The
 * willChange hook queues one sync() on the main queue, while a key handled in eventFilter() syncs
 * at once. Rows are copied into the list model, but the delegate reads headers, highlight and
 * query from the controller as it paints. Row heights are worked out both by the delegate and by
 * listHeight(), so the two must use the same numbers. Work queued on the main queue checks the
 * shared alive_ flag before it touches the panel.
 */
#include "TovuViews/QuickSwitcher/QuickSwitcherPanel.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Lists/RowListModel.h"
#include "TovuUI/Symbols/SymbolImages.h"
#include "TovuViews/QuickSwitcher/QuickSwitcherRowView.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tovu::ui {
namespace {

// The height of a row without its header. sizeHint(), listHeight() and the row painter all use it,
// so a change here reaches all three.
constexpr int rowHeight = 30;
constexpr int listPadding = 6;

QFont systemFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont headerFont() { return systemFont(10, QFont::DemiBold); }

// Space a header takes above its row: 4 above the first row's, 10 above the others', 4 below.
int headerBlock(int index) { return (index == 0 ? 4 : 10) + QFontMetrics(headerFont()).height() + 4; }

// The list with its padding above and below the rows, outside the part that scrolls.
class PaddedList : public QListView {
public:
    // Viewport margins keep the padding in place while the rows scroll; listHeight() adds the same
    // 2 * 6 to the height it returns.
    explicit PaddedList(QWidget* parent) : QListView(parent) { setViewportMargins(0, listPadding, 0, listPadding); }
};

QIcon symbolIcon(std::string_view name, const QColor& color, int size) {
    return QIcon(QPixmap::fromImage(SymbolImages::image(name, QSize(size, size), color)));
}

}  // namespace

// Paints each row with its header above it, as the panel's controller lays them out.
class QuickSwitcherPanel::RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(QuickSwitcherPanel& panel) : QStyledItemDelegate(&panel), panel_(panel) {}

    // A row that starts a section is taller by its header. With a header font 16 high, the first
    // row measures 30 + 24 = 54 and a later one 30 + 30 = 60, while a row without a header stays
    // at 30.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& headers = panel_.switcher_->headers();
        const int header = headers.contains(index.row()) ? headerBlock(index.row()) : 0;
        return {QuickSwitcherPanel::maxWidth - 2 * listPadding, rowHeight + header};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& rows = panel_.model_->rows();
        // The index is checked against the model's current rows before it is used, so an index
        // outside them paints nothing.
        if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows.size()) return;
        const auto& row = rows[static_cast<std::size_t>(index.row())];
        QRect rect = option.rect.adjusted(listPadding, 0, -listPadding, 0);
        const auto& headers = panel_.switcher_->headers();
        if (const auto header = headers.find(index.row()); header != headers.end()) {
            const int top = index.row() == 0 ? 4 : 10;
            painter->save();
            painter->setFont(headerFont());
            QColor secondary = option.palette.color(QPalette::Text);
            secondary.setAlphaF(0.55F);
            painter->setPen(secondary);
            const QRect text(rect.left() + 10, rect.top() + top, rect.width() - 20,
                             QFontMetrics(headerFont()).height());
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(header->second));
            painter->restore();
            // What remains below the header is rowHeight tall, because sizeHint() added this same
            // block. The row view then centres its content in that part alone.
            rect.setTop(rect.top() + headerBlock(index.row()));
        }
        // Only note rows can carry a vault badge; for commands and the create row this stays
        // empty.
        std::optional<std::string> vault;
        if (const auto* match = row.asNote()) vault = panel_.switcher_->vaultName(match->note.vaultID);
        const QuickSwitcherRowView view{row,
                                        panel_.switcher_->text(),
                                        vault,
                                        panel_.trailing(row, index.row()),
                                        index.row() == panel_.switcher_->highlighted(),
                                        systemFont(13),
                                        systemFont(12),
                                        rowHeight,
                                        7};
        view.paint(*painter, rect, option.palette);
    }

private:
    QuickSwitcherPanel& panel_;
};

// The order matters at the end: the widgets must exist before paintSymbols() and sync() use them,
// and the focus request count is taken before the first sync(), so that requests made earlier do
// not claim the keyboard here. showEvent() claims it once the panel appears.
QuickSwitcherPanel::QuickSwitcherPanel(std::shared_ptr<QuickSwitcherController> switcher,
                                       platform::MainQueue& mainQueue, QWidget* parent)
    : QWidget(parent), switcher_(std::move(switcher)), mainQueue_(mainQueue) {
    setAccessibleName(QStringLiteral("Quick switcher"));
    setMaximumWidth(maxWidth);
    // Needed for the rounded card: paintEvent() fills only the rounded shape, and the corners
    // outside it stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* fieldRow = new QWidget(this);
    fieldRow->setFixedHeight(fieldHeight);
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(16, 0, 16, 0);
    fieldLayout->setSpacing(10);
    magnifier_ = new QLabel(fieldRow);
    fieldLayout->addWidget(magnifier_);
    field_ = new QLineEdit(fieldRow);
    field_->setPlaceholderText(QStringLiteral("Open a note or run a command"));
    field_->setAccessibleName(QStringLiteral("Quick switcher"));
    field_->setFrame(false);
    field_->setFont(systemFont(19));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The filter sees the field's key events before the field does, which lets handleKey() take
    // Return, the arrows and the shortcuts away from it.
    field_->installEventFilter(this);
    fieldLayout->addWidget(field_, 1);
    clear_ = new QToolButton(fieldRow);
    clear_->setAccessibleName(QStringLiteral("Clear"));
    clear_->setAutoRaise(true);
    clear_->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    // Without this a click on the button would move the focus out of the field, and keys would no
    // longer pass through the event filter.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->hide();
    fieldLayout->addWidget(clear_);
    column->addWidget(fieldRow);

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFixedHeight(1);
    divider_->setStyleSheet(QStringLiteral("QFrame { border: none; background-color: rgba(128, 128, 128, 0.35); }"));
    divider_->hide();
    column->addWidget(divider_);

    // The model answers two roles only. The delegate paints from the row itself, so the id given
    // for the display role is not what the user sees.
    model_ = new RowListModel<QuickSwitcherRow>(
        [this](const QuickSwitcherRow& row, int role) -> QVariant {
            if (role == Qt::DisplayRole) return QString::fromStdString(row.id());
            // For assistive technology the row is one element saying what it shows.
            if (role == Qt::AccessibleTextRole) return accessibleText(row);
            return {};
        },
        this);
    list_ = new PaddedList(this);
    list_->setModel(model_);
    delegate_ = new RowDelegate(*this);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);
    // The entered signal needs mouse tracking to fire while no button is pressed, and the
    // highlight follows the pointer through that signal.
    list_->setMouseTracking(true);
    // This stops the user's clicks from selecting rows. sync() still selects the highlighted row,
    // because it goes through the selection model directly.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows with headers are taller than the others, so the view must ask for each size instead of
    // reusing the first one.
    list_->setUniformItemSizes(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->hide();
    column->addWidget(list_);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.18 * 255)));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);

    // textEdited fires for the user's edits only, not for setText(), so the text that sync()
    // writes into the field is not sent back to the controller.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { switcher_->setText(text.toStdString()); });
    connect(clear_, &QToolButton::clicked, this, [this] {
        switcher_->setText("");
        field_->setFocus();
    });
    connect(list_, &QListView::entered, this,
            [this](const QModelIndex& index) { switcher_->setHighlighted(index.row()); });
    // A click opens the row here whatever modifiers are held; new tabs and windows are reached
    // from the keyboard.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& rows = model_->rows();
        if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows.size()) return;
        switcher_->activate(rows[static_cast<std::size_t>(index.row())], QuickSwitcherOpening::here);
    });

    paintSymbols();
    // The hook only queues work, so the controller's state is not read in the middle of the change
    // that called it.
    switcher_->willChange = [this] { scheduleSync(); };
    seenFocusRequests_ = switcher_->focusRequests();
    sync();
}

// The flag turns queued closures into no-ops. They hold their own shared reference to it, so it
// can still be read after the panel is gone.
QuickSwitcherPanel::~QuickSwitcherPanel() {
    *alive_ = false;
    // The controller is shared and may outlive the panel, so the hook that captured this panel has
    // to be removed.
    switcher_->willChange = nullptr;
}

// Borrows title() and folderDetail() from the row view so that the spoken words match the painted
// ones. The query is left unset, since it changes only the emphasis and the icon, not the text. A
// note "Plan" in the folder "Work/May" of the vault "Home" reads "Plan, Work › May, Home".
QString QuickSwitcherPanel::accessibleText(const QuickSwitcherRow& row) const {
    std::optional<std::string> vault;
    if (const auto* match = row.asNote()) vault = switcher_->vaultName(match->note.vaultID);
    QuickSwitcherRowView view;
    view.row = row;
    view.vaultName = vault;
    QStringList parts{view.title().text};
    if (const QString folder = view.folderDetail(); !folder.isEmpty()) parts << folder;
    if (vault) parts << QString::fromStdString(*vault);
    return parts.join(QStringLiteral(", "));
}

void QuickSwitcherPanel::scheduleSync() {
    // Several changes before the queue runs share one sync(), which reads the latest state anyway.
    if (syncPending_) return;
    syncPending_ = true;
    mainQueue_.async([this, alive = alive_] {
        if (!*alive) return;
        // Cleared before sync() runs, so a change that arrives during it can queue another one.
        syncPending_ = false;
        sync();
    });
}

// Adds up the rows until the limit is reached, so a long list is not walked to its end. Five rows
// without headers give 12 + 150 = 162. With twenty such rows the sum passes the limit at the
// fourteenth, 12 + 420 = 432, and the result is cut to 420.
int QuickSwitcherPanel::listHeight() const {
    int height = 2 * listPadding;
    const auto& headers = switcher_->headers();
    for (int index = 0; index < static_cast<int>(switcher_->rows().size()) && height < maxListHeight; ++index) {
        height += rowHeight + (headers.contains(index) ? headerBlock(index) : 0);
    }
    return std::min(height, maxListHeight);
}

void QuickSwitcherPanel::sync() {
    const QString text = QString::fromStdString(switcher_->text());
    // setText() moves the cursor to the end and drops the undo history, so it is called only when
    // the texts differ. Otherwise typing in the middle of the query would throw the cursor to the
    // end.
    if (field_->text() != text) field_->setText(text);
    clear_->setVisible(!text.isEmpty());
    const bool hasRows = !switcher_->rows().empty();
    model_->setRows(switcher_->rows());
    // Headers and highlight live outside the model's rows: repaint and re-measure them all.
    emit model_->layoutChanged();
    list_->viewport()->update();
    divider_->setVisible(hasRows);
    list_->setVisible(hasRows);
    if (hasRows) list_->setFixedHeight(listHeight());
    // The 1 is the divider. Five rows without headers make the panel 52 + 1 + 162 = 215 tall, and
    // without rows only the field's 52 remain.
    setFixedHeight(fieldHeight + (hasRows ? 1 + listHeight() : 0));
    const int highlighted = switcher_->highlighted();
    // The list scrolls only when the highlight moved from one row to another. A highlight that
    // appears after there was none, with seenHighlight_ at -1, leaves the scroll position alone.
    if (highlighted != seenHighlight_ && highlighted >= 0 && highlighted < static_cast<int>(switcher_->rows().size()) &&
        seenHighlight_ >= 0) {
        list_->scrollTo(model_->index(highlighted), QAbstractItemView::EnsureVisible);
    }
    seenHighlight_ = highlighted;
    // The highlighted row is the selected one, so that assistive technology reports it so.
    if (highlighted >= 0 && highlighted < static_cast<int>(switcher_->rows().size())) {
        list_->selectionModel()->select(model_->index(highlighted), QItemSelectionModel::ClearAndSelect);
    } else {
        list_->selectionModel()->clearSelection();
    }
    // Requests are compared by count, so several of them between two syncs lead to one claim.
    if (switcher_->focusRequests() != seenFocusRequests_) {
        seenFocusRequests_ = switcher_->focusRequests();
        claimKeyboard();
    }
}

// While numbers are shown they take the place of any other hint on the first nine rows: index 0
// gets "⌘1" and index 8 gets "⌘9". Later rows keep their usual hint.
std::optional<std::string> QuickSwitcherPanel::trailing(const QuickSwitcherRow& row, int index) const {
    if (switcher_->showsNumbers() && index >= 0 && index <= 8) return "\u2318" + std::to_string(index + 1);
    // shortcutLabel is optional; while it is unset, commands show no hint.
    if (const auto* command = row.asCommand())
        return switcher_->shortcutLabel ? switcher_->shortcutLabel(*command) : std::nullopt;
    // Shift and Return, the keys that handleKey() maps to creating from the query. The last
    // character asks for the plain text form of the Return arrow instead of an emoji.
    if (row.asCreate()) return "\u21E7\u21A9\uFE0E";
    return std::nullopt;
}

// Focus is set now and again in a later turn of the main queue, so that the field also gets it
// back if something else takes it during the current turn.
void QuickSwitcherPanel::claimKeyboard() {
    field_->setFocus(Qt::OtherFocusReason);
    mainQueue_.async([this, alive = alive_] {
        if (*alive) field_->setFocus(Qt::OtherFocusReason);
    });
}

void QuickSwitcherPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ctrl may already be down when the panel appears, and the field never saw that press, so the
    // keyboard's state is asked for directly.
    switcher_->setShowsNumbers(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    claimKeyboard();
}

// The symbols are rendered into images of a fixed colour, so they do not follow the palette by
// themselves; changeEvent() calls this again when it changes.
void QuickSwitcherPanel::paintSymbols() {
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.55F);
    magnifier_->setPixmap(QPixmap::fromImage(SymbolImages::image("magnifyingglass", QSize(18, 18), secondary)));
    QColor tertiary = palette().color(QPalette::Text);
    tertiary.setAlphaF(0.35F);
    clear_->setIcon(symbolIcon("xmark.circle.fill", tertiary, 16));
}

void QuickSwitcherPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change can arrive before the constructor has made the labels, hence the null
    // check.
    if (event->type() == QEvent::PaletteChange && magnifier_ != nullptr) paintSymbols();
}

void QuickSwitcherPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor card = palette().color(QPalette::Window);
    card.setAlphaF(0.92F);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), corner, corner);
    painter.fillPath(shape, card);
}

bool QuickSwitcherPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // For the Ctrl key itself the event type tells whether it is now down, without relying on
        // the modifiers reported with it. The event still goes on to the field.
        if (key->key() == Qt::Key_Control) {
            switcher_->setShowsNumbers(event->type() == QEvent::KeyPress);
            return false;
        }
        const bool commandHeld = key->modifiers().testFlag(Qt::ControlModifier);
        // Catches up when a press or release of Ctrl went elsewhere, for example while another
        // window had the focus: the next key in the field corrects the hints.
        if (commandHeld != switcher_->showsNumbers()) switcher_->setShowsNumbers(commandHeld);
        // A handled key is kept from the field, and the sync() shows its effect without waiting
        // for the queued one.
        if (event->type() == QEvent::KeyPress && handleKey(key->key(), key->modifiers(), key->text())) {
            sync();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key was used up. Anything else goes on to the field, and typed text then
// comes back through textEdited.
bool QuickSwitcherPanel::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& characters) {
    // Keypad keys carry an extra modifier that would defeat the exact comparisons with the Super
    // key below.
    modifiers &= ~Qt::KeypadModifier;
    switch (key) {
        case Qt::Key_Down:
            switcher_->moveHighlight(1);
            return true;
        case Qt::Key_Up:
            switcher_->moveHighlight(-1);
            return true;
        case Qt::Key_Escape:
            switcher_->escape();
            return true;
        default:
            break;
    }
    // The Super key plays Control's part: exactly it, nothing else.
    if (modifiers == Qt::MetaModifier && (key == Qt::Key_N || characters == QStringLiteral("\x0e"))) {
        switcher_->moveHighlight(1);
        return true;
    }
    // Some input arrives as a control character instead of a plain key: P is the 16th letter,
    // which makes it 0x10, just as N above is 0x0e.
    if (modifiers == Qt::MetaModifier && (key == Qt::Key_P || characters == QStringLiteral("\x10"))) {
        switcher_->moveHighlight(-1);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The order of these tests decides mixed combinations. Shift wins over the rest, so
        // Ctrl+Shift+Return creates, and Ctrl+Alt must come before Ctrl alone, which would match
        // it too.
        if (modifiers.testFlag(Qt::ShiftModifier)) {
            switcher_->createFromQuery();
        } else if (modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::AltModifier)) {
            switcher_->activateHighlighted(QuickSwitcherOpening::newWindow);
        } else if (modifiers.testFlag(Qt::ControlModifier)) {
            switcher_->activateHighlighted(QuickSwitcherOpening::newTab);
        } else {
            switcher_->activateHighlighted(QuickSwitcherOpening::here);  // the field's own submit
        }
        return true;
    }
    if (modifiers.testFlag(Qt::ControlModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int number = key - Qt::Key_0;
        // Ctrl+0 names no row and is left to the field. Ctrl+1 to Ctrl+9 are used up whether or
        // not such a row exists, and the number passed on starts at 1 like the hints.
        if (number >= 1) {
            switcher_->activateNumber(number);
            return true;
        }
    }
    return false;
}

}  // namespace tovu::ui
