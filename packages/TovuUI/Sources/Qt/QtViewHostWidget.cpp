#include "TovuUI/Qt/QtViewHostWidget.h"

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Pasteboard/Pasteboard.h"
#include "TovuUI/Qt/QtClipboard.h"
#include "TovuUI/Qt/QtMenu.h"
#include "TovuUI/TextView/TextView.h"

#include <QBuffer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTextCharFormat>
#include <QToolTip>
#include <QTransform>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace tovu::ui {

namespace {

std::u16string toU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}
QString toQString(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// A paint costs much beyond its pixels (the views' walk, the lines laid out for it), so rects of
// a region that lie near each other are drawn as one; rects far apart (an edit at the top and the
// caret's old place at the bottom) are drawn each alone instead of everything between them.
// Qt gives a region's rects in bands from the top, so groups taken in order never overlap. No
// group takes in pixels `kept` (what moved, shown as it is).
constexpr int paintGroupGap = 96;

std::vector<QRect> paintGroups(const QRegion& region, const QRegion& kept) {
    std::vector<QRect> groups;
    for (const QRect& r : region) {
        if (!groups.empty() && r.top() <= groups.back().bottom() + 1 + paintGroupGap &&
            !kept.intersects(groups.back() | r))
            groups.back() |= r;
        else
            groups.push_back(r);
    }
    return groups;
}

// The window's image a widget's painter draws into (its backing store's, on a raster window), or
// null. The serial part of an image's cache key names it, whatever is drawn into it later.
QImage* windowImage(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
}
qint64 serialOf(const QImage& image) { return image.cacheKey() >> 32; }

unsigned modifiersOf(Qt::KeyboardModifiers m) {
    unsigned out = 0;
    if (m & Qt::ShiftModifier) out |= shiftKey;
    if (m & Qt::ControlModifier) out |= commandKey;
    if (m & Qt::AltModifier) out |= optionKey;
    if (m & Qt::MetaModifier) out |= controlKey;
    return out;
}

KeyEvent toKeyEvent(const QKeyEvent& e) {
    KeyEvent k;
    k.modifiers = modifiersOf(e.modifiers());
    k.isRepeat = e.isAutoRepeat();
    switch (e.key()) {
        case Qt::Key_Left:
            k.key = Key::left;
            break;
        case Qt::Key_Right:
            k.key = Key::right;
            break;
        case Qt::Key_Up:
            k.key = Key::up;
            break;
        case Qt::Key_Down:
            k.key = Key::down;
            break;
        case Qt::Key_Home:
            k.key = Key::home;
            break;
        case Qt::Key_End:
            k.key = Key::end;
            break;
        case Qt::Key_PageUp:
            k.key = Key::pageUp;
            break;
        case Qt::Key_PageDown:
            k.key = Key::pageDown;
            break;
        case Qt::Key_Backspace:
            k.key = Key::deleteBackward;
            break;
        case Qt::Key_Delete:
            k.key = Key::deleteForward;
            break;
        case Qt::Key_Return:
            k.key = Key::returnKey;
            break;
        case Qt::Key_Enter:
            k.key = Key::enter;
            break;
        case Qt::Key_Tab:
            k.key = Key::tab;
            break;
        case Qt::Key_Backtab:
            k.key = Key::backtab;
            break;
        case Qt::Key_Escape:
            k.key = Key::escape;
            break;
        default:
            k.key = Key::character;
            break;
    }
    k.characters = toU16(e.text());
    if (e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) {
        k.charactersIgnoringModifiers = std::u16string(1, static_cast<char16_t>(u'a' + (e.key() - Qt::Key_A)));
    } else if (e.key() >= 0x20 && e.key() < 0x7F) {
        k.charactersIgnoringModifiers = std::u16string(1, static_cast<char16_t>(e.key()));
    } else {
        k.charactersIgnoringModifiers = k.characters;
    }
    // With Ctrl down Qt hands control characters; the command keys want the letter.
    if (k.modifiers & commandKey) k.characters = k.charactersIgnoringModifiers;
    return k;
}

Qt::CursorShape shapeOf(Cursor c) {
    switch (c) {
        case Cursor::iBeam:
            return Qt::IBeamCursor;
        case Cursor::pointingHand:
            return Qt::PointingHandCursor;
        case Cursor::resizeLeftRight:
            return Qt::SizeHorCursor;
        case Cursor::resizeUpDown:
            return Qt::SizeVerCursor;
        case Cursor::crosshair:
            return Qt::CrossCursor;
        case Cursor::openHand:
            return Qt::OpenHandCursor;
        case Cursor::closedHand:
            return Qt::ClosedHandCursor;
        case Cursor::arrow:
            break;
    }
    return Qt::ArrowCursor;
}

// The button's number as the other-button events carry it: the middle one is 2.
int buttonNumberOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return 0;
        case Qt::RightButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        default:
            break;
    }
    int number = 3;
    for (unsigned bits = static_cast<unsigned>(b) >> 3; bits > 1; bits >>= 1) ++number;
    return number;
}

MouseEvent::Button buttonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseEvent::Button::right;
    if (b == Qt::LeftButton) return MouseEvent::Button::left;
    return MouseEvent::Button::other;
}

// A scroll bar that paints again only when what it shows changes. A note a line longer or shorter
// moves neither its slider nor anything else on it in a long note, yet a plain QScrollBar paints
// itself whole at every change of its range (and its fills start Qt's painting threads): typing
// would pay for that at every key.
class ScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override {
        if (change != SliderOrientationChange && shown_ && *shown_ == look()) return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        shown_ = look();
        QScrollBar::paintEvent(event);
    }

private:
    struct Look {
        QRect slider;
        bool scrolls = false, atMinimum = false, atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                minimum() < maximum(), value() == minimum(), value() == maximum()};
    }
    std::optional<Look> shown_;
};

std::vector<QtViewHostWidget*>& liveWidgets() {
    static std::vector<QtViewHostWidget*> widgets;
    return widgets;
}

}  // namespace

KeyEvent QtViewHostWidget::keyEvent(const QKeyEvent& event) { return toKeyEvent(event); }

QtViewHostWidget* QtViewHostWidget::widgetShowing(const ViewHost& host) {
    for (QtViewHostWidget* widget : liveWidgets())
        if (&widget->host_ == &host) return widget;
    return nullptr;
}

QtViewHostWidget::QtViewHostWidget(QWidget* parent) : QtViewHostWidget(*new ViewHost, parent) {
    ownHost_.reset(&host_);
}

QtViewHostWidget::QtViewHostWidget(ViewHost& host, QWidget* parent) : QAbstractScrollArea(parent), host_(host) {
    liveWidgets().push_back(this);
    setVerticalScrollBar(new ScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new ScrollBar(Qt::Horizontal));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    host_.onNeedsDisplay = [this](const Rect& r) {
        redraw(QRect(static_cast<int>(std::floor(r.x())), static_cast<int>(std::floor(r.y())),
                     static_cast<int>(std::ceil(r.width())) + 2, static_cast<int>(std::ceil(r.height())) + 2));
    };
    host_.onMoveDisplayed = [this](const Rect& source, double dy, const Rect& clip) {
        return moveViewportPixels(source, dy, clip);
    };
    host_.onFirstResponderChange = [this] {
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
        redrawAll();
    };
    // Root coordinates are the viewport's: events arrive in them unchanged.
    host_.onPopUpMenu = [this](const std::shared_ptr<Menu>& menu, Point at) {
        lastMenu_ = popUpQtMenu(
            menu, this,
            viewport()->mapToGlobal(QPoint(static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)))));
    };
    host_.onMapToScreen = [this](Point at) {
        const QPointF global = viewport()->mapToGlobal(QPointF(at.x, at.y));
        return Point{global.x(), global.y()};
    };
    // A drag moves unless Ctrl is held; only a view's own text moves within it (a drop elsewhere
    // leaves the note as it was). Qt runs the drag to its end before exec returns.
    host_.onBeginDrag = [this](const std::shared_ptr<Pasteboard>& contents, Point) {
        auto* drag = new QDrag(viewport());
        drag->setMimeData(mimeData(*contents));
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    };
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

QtViewHostWidget::~QtViewHostWidget() {
    std::erase(liveWidgets(), this);
    host_.onNeedsDisplay = nullptr;
    host_.onMoveDisplayed = nullptr;
    host_.onFirstResponderChange = nullptr;
    host_.onPopUpMenu = nullptr;
    host_.onMapToScreen = nullptr;
    host_.onBeginDrag = nullptr;
}

View* QtViewHostWidget::setRootView(std::unique_ptr<View> root) {
    View* view = root.get();
    host_.setRootView(std::move(root));
    if (auto* scroller = dynamic_cast<ScrollView*>(view)) scroller->onScroll = [this] { syncScrollBars(); };
    layoutRoot();
    return view;
}

TextView* QtViewHostWidget::textInputView() const { return dynamic_cast<TextView*>(host_.firstResponder()); }

void QtViewHostWidget::layoutRoot() {
    if (View* root = host_.rootView())
        root->setFrame({0, 0, static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())});
    syncScrollBars();
    redrawAll();
}

void QtViewHostWidget::syncScrollBars() {
    auto* scroller = dynamic_cast<ScrollView*>(host_.rootView());
    syncing_ = true;
    if (!scroller) {
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
    } else {
        const Size content = scroller->contentSize();
        const Size shown = scroller->frame().size;
        verticalScrollBar()->setRange(0, static_cast<int>(std::ceil(std::max(0.0, content.height - shown.height))));
        verticalScrollBar()->setPageStep(static_cast<int>(shown.height));
        verticalScrollBar()->setSingleStep(20);
        horizontalScrollBar()->setRange(0, static_cast<int>(std::ceil(std::max(0.0, content.width - shown.width))));
        horizontalScrollBar()->setPageStep(static_cast<int>(shown.width));
        verticalScrollBar()->setValue(static_cast<int>(std::lround(scroller->contentOffset().y)));
        horizontalScrollBar()->setValue(static_cast<int>(std::lround(scroller->contentOffset().x)));
    }
    syncing_ = false;
    // A scroll redraws what it moved itself; a document growing or shrinking is drawn by its
    // views.
}

void QtViewHostWidget::scrollContentsBy(int, int) {
    if (syncing_) return;
    if (auto* scroller = dynamic_cast<ScrollView*>(host_.rootView()))
        scroller->scrollTo(
            {static_cast<double>(horizontalScrollBar()->value()), static_cast<double>(verticalScrollBar()->value())});
    redrawAll();
}

bool QtViewHostWidget::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::string tip =
            host_.toolTipAt({static_cast<double>(help->pos().x()), static_cast<double>(help->pos().y())});
        if (tip.empty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), viewport());
        }
        return true;
    }
    if (event->type() == QEvent::Leave) host_.dispatchMouseExit();
    return QAbstractScrollArea::viewportEvent(event);
}

bool QtViewHostWidget::moveViewportPixels(const Rect& source, double dy, const Rect& clip) {
    // Pixels move only by whole device pixels; and inside a paint the image is being drawn.
    const double ratio = viewport()->devicePixelRatioF();
    if (std::abs(dy - std::round(dy)) > 1e-9 || ratio != std::round(ratio) || !viewport()->isVisible() ||
        !viewport()->updatesEnabled() || viewport()->testAttribute(Qt::WA_WState_InPaintEvent) || !paintedImage_)
        return false;
    const int d = static_cast<int>(std::lround(dy));
    const QRect area =
        QRect(QPoint(static_cast<int>(std::floor(clip.minX())), static_cast<int>(std::floor(clip.minY()))),
              QPoint(static_cast<int>(std::ceil(clip.maxX())) - 1, static_cast<int>(std::ceil(clip.maxY())) - 1)) &
        viewport()->rect();
    // Whole pixel rows: a row the source's top cuts through moves with it (what the other part of
    // it shows is drawn again by whoever changed it).
    const int left = std::max(area.left(), static_cast<int>(std::floor(source.minX())));
    const int right = std::min(area.right() + 1, static_cast<int>(std::ceil(source.maxX())));
    const int top = static_cast<int>(std::floor(source.minY()));
    const int bottom = static_cast<int>(std::ceil(source.maxY()));
    // What moves inside: the source and where it lands, within the clip.
    const QRect moved = QRect(QPoint(left, d > 0 ? top : std::max(area.top(), top + d)),
                              QPoint(right - 1, (d > 0 ? std::min(area.bottom() + 1, bottom + d) : bottom) - 1)) &
                        area;
    if (moved.isEmpty()) return false;
    // A widget of Qt's own over the pixels would move with them.
    for (const QObject* child : viewport()->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && widget->isVisible() && widget->geometry().intersects(moved)) return false;
    }
    // What waited to be drawn there moves with the pixels; the rows the move uncovers are drawn.
    const QRect landed = moved & moved.translated(0, d);
    const QRegion carried = (asked_ & moved).translated(0, d) & moved;
    asked_ = (asked_ - moved) | carried | (QRegion(moved) - landed);
    moved_ = ((moved_ - moved) | ((moved_ & moved).translated(0, d) & moved) | landed) - asked_;
    moves_.push_back({moved, d});
    viewport()->update(moved);
    return true;
}

void QtViewHostWidget::redraw(const QRect& area) {
    asked_ |= area;
    moved_ -= area;
    viewport()->update(area);
}

void QtViewHostWidget::redrawAll() { redraw(viewport()->rect()); }

bool QtViewHostWidget::applyMoves(QPainter& painter) {
    const std::vector<PendingMove> moves = std::exchange(moves_, {});
    QImage* shown = windowImage(painter);
    if (!shown || paintedImage_ != serialOf(*shown)) return false;
    QImage& image = *shown;
    // Where the viewport's pixels lie in the window's image: an offset, and whole device pixels.
    const QTransform toImage = painter.deviceTransform();
    if (toImage.type() > QTransform::TxScale || toImage.m11() != toImage.m22() ||
        toImage.m11() != std::round(toImage.m11()))
        return false;
    const int scale = static_cast<int>(toImage.m11());
    const int bytesPerPixel = image.depth() / 8;
    if (scale < 1 || bytesPerPixel < 1 || image.depth() % 8 != 0) return false;
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    for (const PendingMove& move : moves) {
        const QRect area = toImage.mapRect(QRectF(move.area)).toAlignedRect() & image.rect();
        const int by = move.dy * scale;
        const int rows = area.height() - std::abs(by);
        if (rows <= 0) continue;
        const auto row = [&](int y) { return bits + y * stride + qsizetype(area.left()) * bytesPerPixel; };
        const auto width = static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(bytesPerPixel);
        // Rows moving down are copied from the bottom up, so that none is overwritten before it moved.
        if (by > 0) {
            for (int y = area.bottom() - by; y >= area.top(); --y) std::memmove(row(y + by), row(y), width);
        } else {
            for (int y = area.top() - by; y <= area.bottom(); ++y) std::memmove(row(y + by), row(y), width);
        }
    }
    return true;
}

void QtViewHostWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // What the moves carried is shown as they left it; everything else the paint covers is drawn.
    QRegion drawn = event->region();
    if (!moves_.empty() && applyMoves(painter)) drawn -= moved_;
    moved_ = QRegion();
    asked_ = QRegion();
    if (const QImage* image = windowImage(painter))
        paintedImage_ = serialOf(*image);
    else
        paintedImage_.reset();
    if (drawn.isEmpty()) return;
    QPainterContext context(painter, viewport()->height(), true, host_.appearance());
    const auto toRect = [](const QRect& r) {
        return Rect{static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
                    static_cast<double>(r.height())};
    };
    const std::vector<QRect> groups = paintGroups(drawn, event->region() - drawn);
    // Only the paint's own clip keeps a lone group's views inside it, and that clip holds the
    // pixels that moved too.
    if (groups.size() == 1 && drawn == event->region()) {
        host_.display(context, toRect(groups.front()));
        return;
    }
    // Each group is clipped to itself: views draw more than they are asked to, and what one group
    // drew into another's pixels would be drawn twice there (twice as dark where it is translucent).
    for (const QRect& group : groups) {
        context.saveState();
        context.clip(toRect(group));
        host_.display(context, toRect(group));
        context.restoreState();
    }
}

void QtViewHostWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutRoot();
}

void QtViewHostWidget::keyPressEvent(QKeyEvent* event) {
    if (!host_.dispatchKey(toKeyEvent(*event))) QAbstractScrollArea::keyPressEvent(event);
}

void QtViewHostWidget::inputMethodEvent(QInputMethodEvent* event) {
    TextView* view = textInputView();
    if (!view) {
        event->ignore();
        return;
    }
    Utf16Range replacement{Utf16Range::notFound, 0};
    if (event->replacementLength() != 0 && !view->hasMarkedText())
        replacement = {view->selectedRange().location + event->replacementStart(), event->replacementLength()};
    if (!event->commitString().isEmpty()) {
        view->insertText(toU16(event->commitString()), replacement);
    } else if (event->preeditString().isEmpty() && view->hasMarkedText()) {
        view->setMarkedText(u"", {0, 0});  // the composition was cancelled
    }
    if (!event->preeditString().isEmpty()) {
        std::int64_t caret = event->preeditString().size();
        for (const auto& a : event->attributes())
            if (a.type == QInputMethodEvent::Cursor) caret = a.start;
        view->setMarkedText(toU16(event->preeditString()), {caret, 0},
                            view->hasMarkedText() ? Utf16Range{Utf16Range::notFound, 0} : replacement);
    }
    event->accept();
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

QVariant QtViewHostWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    TextView* view = textInputView();
    if (query == Qt::ImEnabled) return view != nullptr;
    if (!view) return QAbstractScrollArea::inputMethodQuery(query);
    const TextStorage& storage = view->textStorage();
    const Utf16Range selection = view->selectedRange();
    const Utf16Range paragraph = storage.paragraphRange(selection);
    switch (query) {
        case Qt::ImCursorRectangle: {
            const Rect r = view->firstRect({selection.end(), 0});
            return QRectF(r.x(), r.y(), std::max(1.0, r.width()), r.height());
        }
        case Qt::ImSurroundingText:
            return toQString(storage.substring(paragraph));
        case Qt::ImCursorPosition:
            return static_cast<int>(selection.end() - paragraph.location);
        case Qt::ImAnchorPosition:
            return static_cast<int>(selection.location - paragraph.location);
        case Qt::ImCurrentSelection:
            return toQString(storage.substring(selection));
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImAbsolutePosition:
            return static_cast<int>(selection.end());
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void QtViewHostWidget::press(QMouseEvent* event) {
    const QPointF at = event->position();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const bool near = std::abs(at.x() - lastClickAt_.x()) < 5 && std::abs(at.y() - lastClickAt_.y()) < 5;
    clickCount_ = lastClick_.isValid() && lastClick_.elapsed() < interval && near ? clickCount_ + 1 : 1;
    lastClick_.start();
    lastClickAt_ = at;
    if (auto* view = textInputView(); view && view->hasMarkedText()) QGuiApplication::inputMethod()->commit();
    host_.dispatchMouse({MouseEvent::Type::down,
                         buttonOf(event->button()),
                         {at.x(), at.y()},
                         clickCount_,
                         modifiersOf(event->modifiers()),
                         buttonNumberOf(event->button())});
}

void QtViewHostWidget::mousePressEvent(QMouseEvent* event) { press(event); }
void QtViewHostWidget::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void QtViewHostWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const bool dragging = event->buttons() != Qt::NoButton;
    host_.dispatchMouse({dragging ? MouseEvent::Type::dragged : MouseEvent::Type::moved,
                         MouseEvent::Button::left,
                         {at.x(), at.y()},
                         clickCount_,
                         modifiersOf(event->modifiers())});
    viewport()->setCursor(shapeOf(host_.cursorAt({at.x(), at.y()})));
}

void QtViewHostWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    host_.dispatchMouse({MouseEvent::Type::up,
                         buttonOf(event->button()),
                         {at.x(), at.y()},
                         clickCount_,
                         modifiersOf(event->modifiers())});
}

void QtViewHostWidget::wheelEvent(QWheelEvent* event) {
    QPointF delta = event->pixelDelta();
    if (delta.isNull()) delta = QPointF(event->angleDelta()) / 120.0 * 60.0;  // three lines of 20 points a notch
    const QPointF at = event->position();
    host_.dispatchScroll({{at.x(), at.y()}, delta.x(), delta.y(), modifiersOf(event->modifiers())});
    event->accept();
}

std::unique_ptr<Pasteboard> QtViewHostWidget::pasteboard(const QMimeData& data) {
    auto board = std::make_unique<Pasteboard>();
    board->clearContents();
    std::string files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files += url.toEncoded().toStdString() + "\n";
    if (!files.empty()) board->setData(Pasteboard::fileURL, files);
    if (data.hasFormat("image/png")) {
        const QByteArray png = data.data("image/png");
        board->setData(Pasteboard::png, std::string(png.constData(), static_cast<std::size_t>(png.size())));
    } else if (data.hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(data.imageData()).save(&buffer, "PNG"))
            board->setData(Pasteboard::png, std::string(png.constData(), static_cast<std::size_t>(png.size())));
    }
    if (data.hasHtml()) board->setString(data.html().toStdString(), Pasteboard::html);
    if (data.hasText()) board->setString(data.text().toStdString());
    return board;
}

void QtViewHostWidget::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && (data->hasUrls() || data->hasImage() || data->hasHtml() || data->hasText()))
        event->acceptProposedAction();
}

void QtViewHostWidget::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void QtViewHostWidget::dropEvent(QDropEvent* event) {
    if (!event->mimeData()) return;
    const auto board = pasteboard(*event->mimeData());
    const QPointF at = event->position();
    // Qt proposes a copy while Ctrl is held, else the drag's own default, a move.
    const auto operation = event->proposedAction() == Qt::MoveAction ? DragOperation::move : DragOperation::copy;
    if (host_.dispatchDrop(*board, {at.x(), at.y()}, operation)) event->acceptProposedAction();
}

void QtViewHostWidget::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    redrawAll();
}

void QtViewHostWidget::focusOutEvent(QFocusEvent* event) {
    if (auto* view = textInputView(); view && view->hasMarkedText()) view->unmarkText();
    QAbstractScrollArea::focusOutEvent(event);
    redrawAll();
}

}  // namespace tovu::ui
