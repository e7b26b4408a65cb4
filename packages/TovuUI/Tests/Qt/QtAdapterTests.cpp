/*
 * Runs the Qt side of the toolkit with real widgets, on the offscreen platform unless the
 * environment names another. Qt events are sent to a host widget, and the tests read back text,
 * selection, scroll offset, redraw requests and screen pixels. application() has to run before a
 * widget or font is made, and the event loop has to turn after a change before the screen is read.
 * The drawing tests compare the screen after a partial redraw with the screen after a forced
 * repaint. The clipboard, general pasteboard and preview panel are shared by the process, so tests
 * that hook into the last two unhook again.
 */
#include "TovuUI/Alerts/Alert.h"
#include "TovuUI/Fonts/DejaVuFontBackend.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/Qt/QtClipboard.h"
#include "TovuUI/Qt/QtMainQueueDriver.h"
#include "TovuUI/Qt/QtMenu.h"
#include "TovuUI/Qt/QtPreviewWindow.h"
#include "TovuUI/Qt/QtSheetWindow.h"
#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/Views/PreviewPanel.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace tovu::ui {
namespace {

// Qt allows one application object in a process, so one that exists is reused and otherwise the
// first call makes it. The platform is chosen before construction, when Qt reads the variable, and
// a value already set wins. name, arguments and count are static because QApplication keeps
// referring to them for as long as it lives.
QApplication& application() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "TovuUITests";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    // Never destroyed: Qt's input devices crash when a static application object goes at exit.
    static QApplication* app = new QApplication(count, arguments);
    return *app;
}

// Turns the event loop for at least ms milliseconds, so that timers, posted events and paints get
// done. processEvents comes back early when nothing is pending, hence the loop on the clock. It
// has no condition to stop at and uses its full time on each call.
void spin(int ms = 20) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What the window holding `widget` shows on its screen now.
QImage shownOn(const QWidget& widget) { return widget.screen()->grabWindow(widget.winId()).toImage(); }

// Screenshots go where a person can look at them after the run.
std::filesystem::path screenshotFolder() {
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    std::filesystem::path path = dir ? dir : std::filesystem::temp_directory_path() / "tovu-screenshots";
    std::filesystem::create_directories(path);
    return path;
}

// A text view inside a scroll view inside a shown widget, with helpers that send the events a user
// would cause. The widget owns the scroll view, which owns the text view, so view and scroller are
// borrowed pointers that hold only while widget lives.
struct Editor {
    // Stands first because members are built in order: the application must exist before widget is
    // constructed.
    QApplication& app = application();
    std::vector<Rect> asked;  // by recordRedraws; before the widget, which may ask as it goes
    QtViewHostWidget widget;
    TextView* view = nullptr;
    ScrollView* scroller = nullptr;

    // The scroll view holding the text, or a plain one.
    explicit Editor(std::unique_ptr<ScrollView> scroll = nullptr) {
        if (!scroll) scroll = std::make_unique<ScrollView>(Rect{0, 0, 400, 200});
        auto text = std::make_unique<TextView>(Rect{0, 0, 400, 200});
        // The 8 that pointOf adds and the offsetBy(8, 8) in the tests are this inset; a change
        // here has to be made there too.
        text->setTextContainerInset({8, 8});
        Attributes typing;
        typing.set(AttributeKey::font(), Font::system(16));
        text->setTypingAttributes(typing);
        view = text.get();
        scroll->setDocumentView(std::move(text));
        scroller = static_cast<ScrollView*>(widget.setRootView(std::move(scroll)));
        widget.resize(400, 200);
        widget.show();
        // Two kinds of focus are set: Qt's, for the widget, and the host's first responder, which
        // picks the view that gets the keys.
        widget.setFocus();
        widget.host().makeFirstResponder(view);
        spin();
    }
    // Lines typed from now on are 20 points high, whole pixels, so that the lines below an edit
    // can move; the attributes typed with.
    Attributes typeWholePixelLines() {
        Attributes typing = view->typingAttributes();
        ParagraphStyle lines;
        // Equal minimum and maximum pin the line height whatever the font's own metrics ask for.
        lines.minimumLineHeight = lines.maximumLineHeight = 20;
        typing.set(AttributeKey::paragraphStyle(), lines);
        view->setTypingAttributes(typing);
        // Handed back for a test that edits the storage itself and has to give its text the same
        // attributes.
        return typing;
    }
    // From now on, every rect the host is asked to redraw is kept in `asked` too.
    void recordRedraws() {
        // The callback already in place is kept and called after the rect is noted, since without
        // it nothing would be redrawn. It is captured by value because the local is gone when the
        // new callback runs. A second call of this method would wrap the first and note each rect
        // twice.
        auto display = widget.host().onNeedsDisplay;
        widget.host().onNeedsDisplay = [this, display](const Rect& r) {
            asked.push_back(r);
            display(r);
        };
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, m, text);
        QCoreApplication::sendEvent(&widget, &press);
    }
    // Qt's letter keys have the codes of the capitals, so 'c' gives Key_A + 2, which is Key_C.
    // Other characters pass their own code, which fits a space. The text argument carries the
    // character really typed.
    void type(const QString& s) {
        for (QChar c : s)
            key(c.unicode() >= 'a' && c.unicode() <= 'z' ? Qt::Key_A + (c.unicode() - 'a') : c.unicode(),
                Qt::NoModifier, QString(c));
    }
    // In Qt a move names no button of its own and lists the held ones in buttons, while a press or
    // release names the button that changed. buttons is the state after the event, so callers pass
    // NoButton with a release.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton,
               Qt::KeyboardModifiers m = Qt::NoModifier) {
        QMouseEvent event(type, at, widget.viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, m);
        QCoreApplication::sendEvent(widget.viewport(), &event);
    }
    // Where a unit's glyph sits in the viewport.
    QPointF pointOf(std::int64_t i, double fraction = 0.5) {
        // fraction says how far across the glyph the point lies: 0.5 is its middle, 0.1 near its
        // leading edge, where a press puts the caret before the unit. The 3 taken off y moves the
        // point up from the glyph's own position into its body, and the 8s turn container
        // coordinates into the view's.
        LayoutManager& layout = view->layoutManager();
        const Rect line = layout.lineFragmentRect(i);
        const Point at = layout.locationForGlyph(i);
        const Point root =
            view->convertToRoot({line.x() + at.x + layout.advanceOfGlyph(i) * fraction + 8, line.y() + at.y - 3 + 8});
        return {root.x, root.y};
    }
};

TEST(QtAdapter, KeysMouseAndInputMethodDriveTheTextView) {
    Editor e;
    e.type("hello world");
    EXPECT_EQ(e.view->string(), u"hello world");
    e.key(Qt::Key_Left, Qt::AltModifier);  // Option-Left: a word back
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{6, 0}));
    e.key(Qt::Key_Backspace);
    EXPECT_EQ(e.view->string(), u"helloworld");
    e.key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A)));  // Ctrl plays Command
    EXPECT_EQ(e.view->string(), u"hello world");

    // A drag from inside "hello" to inside "world" selects between the two points.
    e.mouse(QEvent::MouseButtonPress, e.pointOf(1, 0.1));
    // Both points lie a tenth into their glyph, so the nearer edge is the leading one: the anchor
    // is 1, the end 8, and the selection 7 units long.
    e.mouse(QEvent::MouseMove, e.pointOf(8, 0.1), Qt::LeftButton);
    e.mouse(QEvent::MouseButtonRelease, e.pointOf(8, 0.1), Qt::NoButton);
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{1, 7}));
    // A double click selects a word.
    e.mouse(QEvent::MouseButtonPress, e.pointOf(8));
    e.mouse(QEvent::MouseButtonRelease, e.pointOf(8), Qt::NoButton);
    // Qt sends a double click as press, release, double click, release; this event takes the place
    // of the second press.
    e.mouse(QEvent::MouseButtonDblClick, e.pointOf(8));
    e.mouse(QEvent::MouseButtonRelease, e.pointOf(8), Qt::NoButton);
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{6, 5}));

    // Preedit, then commit: marked text in the storage, then one undo step.
    e.view->setSelectedRange({11, 0});
    // The cursor attribute puts the caret 2 units into the composition, which begins at 11, so the
    // cursor position asked for below is 13.
    QInputMethodEvent preedit(QStringLiteral("ni"), {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
    QCoreApplication::sendEvent(&e.widget, &preedit);
    EXPECT_EQ(e.view->string(), u"hello worldni");
    EXPECT_TRUE(e.view->hasMarkedText());
    EXPECT_EQ(e.widget.inputMethodQuery(Qt::ImCursorPosition).toInt(), 13);
    EXPECT_TRUE(e.widget.inputMethodQuery(Qt::ImEnabled).toBool());
    const QRectF caret = e.widget.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_GT(caret.x(), e.pointOf(10).x());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\u4F60"));
    QCoreApplication::sendEvent(&e.widget, &commit);
    EXPECT_EQ(e.view->string(), u"hello world\u4F60");
    EXPECT_FALSE(e.view->hasMarkedText());
    e.key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A)));
    EXPECT_EQ(e.view->string(), u"hello world");
}

// Pressing in the selection and moving away drags it out as a QDrag of the view's types, offered
// as a move (a copy with Ctrl): dropped nowhere in the view, the text stays, and so does the
// selection.
TEST(QtAdapter, DraggingTheSelectionOutCarriesItsText) {
    Editor e;
    e.type("hello world");
    e.view->setSelectedRange({6, 5});
    e.mouse(QEvent::MouseButtonPress, e.pointOf(8));
    // One point of travel is too little to count as a drag; the 60 points of the next move are
    // enough.
    e.mouse(QEvent::MouseMove, QPointF(e.pointOf(8).x() + 1, e.pointOf(8).y()), Qt::LeftButton);
    EXPECT_EQ(e.widget.viewport()->findChild<QDrag*>(), nullptr) << "not yet a drag";
    e.mouse(QEvent::MouseMove, QPointF(e.pointOf(8).x(), e.pointOf(8).y() + 60), Qt::LeftButton);
    // A QDrag is a child of the object it was started from, so one that has begun can be found
    // under the viewport.
    auto* drag = e.widget.viewport()->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(drag->mimeData(), nullptr);
    EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("world"));
    // A move unless Ctrl is held; the text stays here as long as no drop back into it moves it.
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(drag->defaultAction(), Qt::MoveAction);
    e.mouse(QEvent::MouseButtonRelease, e.pointOf(8), Qt::NoButton);
    EXPECT_EQ(e.view->string(), u"hello world");
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{6, 5}));
    // Runs the pending deleteLater calls now, not in the event loop of some later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(QtAdapter, ACorpusOfOddUnitsSurvivesCopyPasteTypingAndUndoThroughTheClipboard) {
    Editor e;
    QtClipboardBackend::installOnGeneralPasteboard();
    // Has a carriage return, CR LF, next line, line and paragraph separators, an object
    // replacement character, a no-break space, a lone high and a lone low surrogate, and one valid
    // pair. Each must come back unit for unit. The lone halves are the hardest to keep, as a step
    // through UTF-8 would replace them.
    const std::u16string corpus = u"a\rb\r\nc\u0085d\u2028e\u2029f\uFFFC\u00A0g\xD800h\xDC00i\xD83D\xDE00";
    e.view->setString(corpus);
    // With Ctrl held, a letter's text is the control character numbered by its place in the
    // alphabet: A is 1, V 0x16, X 0x18 and Z 0x1A.
    e.key(Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    e.key(Qt::Key_X, Qt::ControlModifier, QString(QChar(0x18)));
    EXPECT_EQ(e.view->string(), u"");
    ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasText());
    e.key(Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
    e.type("x");
    e.key(Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
    EXPECT_EQ(e.view->string(), corpus + u"x" + corpus);
    // Draws the odd units once into a recorder and once through Qt. Nothing is compared; the point
    // is that layout and drawing get through them.
    RecordingContext context;
    e.widget.host().display(context, {0, 0, 400, 200});
    e.widget.grab();
    // The first undo takes back the second paste and the next one the typed x, which leaves the
    // first paste alone.
    e.key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A)));
    e.key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A)));
    EXPECT_EQ(e.view->string(), corpus);
    // The general pasteboard belongs to the whole process, so the Qt backend comes off again
    // before the test goes on with backends of its own.
    Pasteboard::general().setBackend(nullptr);

    // The editor's own type travels under its own name, bytes unchanged; the others as MIME types.
    QtClipboardBackend clipboard;
    clipboard.write({{Pasteboard::markdown, "# A\r\n\x01"},
                     {Pasteboard::fileURL, "file:///tmp/a%20b.png\n"},
                     {Pasteboard::png, std::string("\x89PNG", 4)}});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->data("app.tovu.markdown"), QByteArray("# A\r\n\x01"));
    // In Qt's url list the newline is gone and %20 reads as a space, while reading the board back
    // below gives the bytes just as they were written.
    EXPECT_EQ(data->urls().value(0).toLocalFile(), "/tmp/a b.png");
    EXPECT_EQ(data->data("image/png"), QByteArray("\x89PNG", 4));
    // Another backend object reads what the first one wrote, so the contents have to travel by the
    // clipboard and not by the backend that wrote them.
    Pasteboard board;
    board.setBackend(std::make_shared<QtClipboardBackend>());
    EXPECT_EQ(board.data(Pasteboard::markdown), "# A\r\n\x01");
    EXPECT_EQ(board.data(Pasteboard::fileURL), "file:///tmp/a%20b.png\n");
}

TEST(QtAdapter, TheWheelAndTheScrollBarsScrollTheDocument) {
    Editor e;
    std::u16string text;
    for (int i = 0; i < 60; ++i) text += u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\n";
    e.view->setString(text);
    e.view->sizeToFit();
    spin();
    EXPECT_GT(e.widget.verticalScrollBar()->maximum(), 500);
    // With an empty pixel delta the angle counts: -240 is two notches of 120, and the offset of
    // 120 expected below makes that 60 points a notch.
    QWheelEvent wheel(QPointF(100, 100), e.widget.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(e.widget.viewport(), &wheel);
    EXPECT_DOUBLE_EQ(e.scroller->contentOffset().y, 120);
    EXPECT_EQ(e.widget.verticalScrollBar()->value(), 120);
    // The other direction: the wheel moved the view and the bar followed, now the bar moves and
    // the view has to follow.
    e.widget.verticalScrollBar()->setValue(300);
    EXPECT_DOUBLE_EQ(e.scroller->contentOffset().y, 300);
    // Typing at the end brings the caret into view.
    e.view->setSelectedRange({static_cast<std::int64_t>(text.size()), 0});
    e.type("z");
    EXPECT_GT(e.scroller->contentOffset().y, 500);
    // Taking the text out shrinks the document back to the visible height.
    e.key(Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    e.key(Qt::Key_Backspace);
    EXPECT_DOUBLE_EQ(e.view->frame().height(), e.scroller->frame().height());
    EXPECT_DOUBLE_EQ(e.scroller->contentOffset().y, 0);
    EXPECT_EQ(e.widget.verticalScrollBar()->maximum(), 0);
    // A narrower window wraps the text at its new width.
    e.view->setString(u"one two three four five six seven eight nine ten eleven twelve");
    e.widget.resize(200, 200);
    spin();
    EXPECT_DOUBLE_EQ(e.view->frame().width(), e.widget.viewport()->width());
    // Unit 60 is in "twelve", the last word, so a line position above 0 shows that the text no
    // longer fits on one line.
    EXPECT_GT(e.view->layoutManager().lineFragmentRect(60).y(), 0);
}

TEST(QtAdapter, ToolTipsShowTheViewsTextAndLeavingEndsHover) {
    struct Hover : View {
        using View::View;
        int exits = 0;
        void mouseExited(const MouseEvent&) override { ++exits; }
    };
    QApplication& app = application();
    (void)app;
    QtViewHostWidget widget;
    auto root = std::make_unique<View>(Rect{0, 0, 200, 100});
    auto* chip = static_cast<Hover*>(root->addSubview(std::make_unique<Hover>(Rect{20, 20, 30, 20})));
    chip->setToolTip("Copy code");
    widget.setRootView(std::move(root));
    widget.resize(200, 100);
    widget.show();
    spin();
    auto help = [&](QPoint at) {
        QHelpEvent event(QEvent::ToolTip, at, widget.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(widget.viewport(), &event);
        spin();
    };
    help({30, 30});
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Copy code");
    help({150, 80});
    // QToolTip hides after a short delay and not at once, so the usual 20 ms would be too early to
    // look.
    spin(400);
    EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == "Copy code");

    // A move with no button held is a hover. The chip covers 20 to 50 across and 20 to 40 down, so
    // the point is inside it.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), widget.viewport()->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.viewport(), &move);
    EXPECT_EQ(widget.host().hoveredViews().front(), chip);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget.viewport(), &leave);
    EXPECT_EQ(chip->exits, 1);
    EXPECT_TRUE(widget.host().hoveredViews().empty());
}

TEST(QtAdapter, LightAndDarkScreenshotsShowSelectionAndTextWhereTheLayoutSays) {
    Editor e;
    e.view->setString(u"Selected words and plain ones\nsecond line of text");
    e.view->setSelectedRange({0, 8});
    for (const auto& [name, appearance] : {std::pair{"light", Appearance(Appearance::Name::light)},
                                           std::pair{"dark", Appearance(Appearance::Name::dark)}}) {
        e.widget.host().setAppearance(appearance);
        const QImage shot = e.widget.viewport()->grab().toImage();
        ASSERT_TRUE(shot.save(
            QString::fromStdString((screenshotFolder() / (std::string("textview-") + name + ".png")).string())));
        LayoutManager& layout = e.view->layoutManager();
        // The layout answers in container coordinates. Adding the inset gives the view's, which
        // are also the picture's pixels as long as nothing is scrolled and a point is one pixel.
        const Rect selection = layout.boundingRect({0, 8}).offsetBy(8, 8);
        const Color selected = SystemColors::selectedTextBackground().resolved(appearance);
        // Between two glyphs of the selection: the selection colour.
        const Rect gap = layout.boundingRect({8, 0}).offsetBy(8, 8);
        // One pixel in from the left and two up from the bottom, below the letters, so that the
        // colour read is the selection's and not ink.
        const QColor atSelection =
            shot.pixelColor(static_cast<int>(selection.minX() + 1), static_cast<int>(selection.maxY() - 2));
        EXPECT_NEAR(atSelection.redF(), selected.red, 0.02) << name;
        EXPECT_NEAR(atSelection.blueF(), selected.blue, 0.02) << name;
        // Far right of the second line: the background.
        const Color background = SystemColors::textBackground().resolved(appearance);
        // Unit 35 is on the second line, which begins at 30, and its text ends long before the
        // right edge.
        const QColor empty =
            shot.pixelColor(shot.width() - 5, static_cast<int>(layout.lineFragmentRect(35).midY() + 8));
        EXPECT_NEAR(empty.redF(), background.red, 0.02) << name;
        // Some pixel inside the glyph box of "p" has the text colour's side of the background.
        const Rect glyph = layout.boundingRect({19, 1}).offsetBy(8, 8);
        // Counts pixels whose lightness is more than 0.4 away from the background's. The
        // difference is taken without its sign, so dark text on light and light text on dark pass
        // the same check. Unit 19 is the "p" of "plain".
        int inked = 0;
        for (int y = static_cast<int>(glyph.minY()); y < static_cast<int>(glyph.maxY()); ++y)
            for (int x = static_cast<int>(glyph.minX()); x < static_cast<int>(glyph.maxX()); ++x)
                inked +=
                    std::abs(shot.pixelColor(x, y).lightnessF() -
                             QColor::fromRgbF(background.red, background.green, background.blue).lightnessF()) > 0.4;
        EXPECT_GT(inked, 5) << name;
        (void)gap;
    }
}

// An edit redraws the paragraphs it changed, and what lies below them only when their height
// changed; what is on the screen afterwards is what a full repaint draws.
TEST(QtAdapter, AnEditRedrawsItsParagraphsAndBelowThemOnlyWhenTheirHeightChanges) {
    Editor e;
    e.widget.host().makeFirstResponder(nullptr);  // no blinking caret between the pictures
    std::u16string text;                          // 16 units a line
    for (int i = 0; i < 12; ++i) text += u"line " + std::u16string(1, char16_t(u'a' + i)) + u" of words\n";
    e.recordRedraws();
    // With 16 units a line, {21, 0} is inside the second line, {31, 0} just before that line's
    // break, {79, 1} is the break of the fifth line (64 to 79), and {0, 192} covers all twelve
    // lines.
    const struct {
        const char* what;
        Utf16Range selected;
        std::u16string typed;
        // True where the edit changes the paragraph's height, so that what is below has to be
        // drawn at a new place.
        bool below;
    } cases[] = {
        {"a letter inside a line", {21, 0}, u"k", false},
        {"letters at a line's end", {31, 0}, u"xyz", false},
        {"a line break", {36, 0}, u"\n", true},
        {"words that wrap their line", {63, 0}, u" and many more words that run past the edge of the view", true},
        {"a deleted line break", {79, 1}, u"", true},
        {"everything replaced", {0, 192}, u"x", true},
    };
    for (const auto& c : cases) {
        e.view->setString(text);
        e.view->setFrame(e.view->frame());  // sized to the new text
        spin();
        e.view->setSelectedRange(c.selected);
        spin();
        const Rect line = e.view->layoutManager().lineFragmentRect(c.selected.location).offsetBy(8, 8);
        const double top = e.view->convertToRoot(line.origin).y;
        e.asked.clear();
        e.view->insertText(c.typed);
        Rect redrawn;
        for (const Rect& r : e.asked) redrawn = redrawn.unionWith(r);
        // The union has to start at or above the edited line, and no more than one line's 20
        // points above it.
        EXPECT_LE(redrawn.minY(), top) << c.what;
        EXPECT_GE(redrawn.minY(), top - 20) << c.what << ": the line above at most";
        // Holds in both directions: an edit that keeps the height must stop short of the view's
        // bottom, one that changes it must reach the bottom.
        EXPECT_EQ(redrawn.maxY() >= e.scroller->frame().maxY(), c.below) << c.what;
        spin();
        // The order matters: spin has put the partial redraw on the screen, and it must be
        // captured before repaint, which draws at once and would cover up whatever the partial
        // redraw had missed.
        const QImage shown = shownOn(e.widget);
        e.widget.viewport()->repaint();
        EXPECT_TRUE(shown == shownOn(e.widget)) << c.what << ": the screen is what a full repaint draws";
    }
}

// Typing inside a wrapped paragraph redraws the lines that changed, not the whole paragraph: a
// letter that fits its line redraws that line, one that pushes words down redraws from its line
// down to where the lines break as before, a deletion that pulls words up likewise; the lines
// above stay as drawn. What is on the screen afterwards is what a full repaint draws.
TEST(QtAdapter, TypingInAWrappedParagraphRedrawsOnlyTheLinesThatChanged) {
    Editor e;
    e.widget.host().makeFirstResponder(nullptr);  // no blinking caret between the pictures
    // Words of many lengths, so that some lines have room left and some none.
    const std::u16string words[] = {u"a", u"bbbbbbbbbbb", u"cc", u"ddddddd", u"eeee", u"f", u"gggggggggg", u"hhh"};
    std::u16string paragraph;
    for (int i = 0; i < 36; ++i) paragraph += words[i % 8] + u" ";
    paragraph += u"end";  // a short last line: words pushed down fit there
    const std::u16string text = u"above\n" + paragraph + u"\nbelow\n";
    // The length of "above" and its line break, where the wrapped paragraph begins.
    const std::int64_t start = 6;
    e.recordRedraws();
    enum class Line { roomiest, fullest };
    const struct {
        const char* what;
        Line line;  // of the paragraph but its last, edited in its middle
        std::u16string typed;
        std::int64_t deleted;  // units after the caret
        bool pushesDown;
    } cases[] = {
        {"a letter that fits its line", Line::roomiest, u"k", 0, false},
        {"a word wider than the room left that pushes words down", Line::fullest, u"W", 0, true},
        {"a deleted word that pulls words up", Line::fullest, u"", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e.view->setString(text);
        e.view->setFrame(e.view->frame());
        spin();
        LayoutManager& layout = e.view->layoutManager();
        // room is the width still free on the line; it decides which line a case edits and how
        // wide a word has to be to overflow it.
        struct Laid {
            Rect fragment;
            double room;
            Utf16Range glyphs;
        };
        std::vector<Laid> lines;
        layout.enumerateLineFragments({start, static_cast<std::int64_t>(paragraph.size())},
                                      [&](const Rect& r, const Rect& used, Utf16Range g, bool&) {
                                          lines.push_back({r, r.width() - used.width(), g});
                                      });
        ASSERT_GE(lines.size(), 4u);
        // The last line is kept out of the choice, since it has to have room for the words pushed
        // down. minmax_element gives the smallest room first and the largest second, so first is
        // the fullest line and second the roomiest.
        const auto chosen = std::minmax_element(lines.begin(), lines.end() - 1,
                                                [](const Laid& a, const Laid& b) { return a.room < b.room; });
        const Laid& line = c.line == Line::roomiest ? *chosen.second : *chosen.first;
        if (c.line == Line::roomiest) {
            ASSERT_GT(line.room, 20);
        }
        const Rect fragment = line.fragment;
        // These positions are used as text offsets below, which rests on one glyph a unit in this
        // text of plain letters and spaces.
        const Utf16Range glyphs = line.glyphs;
        // A word's start in the middle of the line; a deletion takes the end of the word before.
        std::int64_t at = glyphs.location + glyphs.length / 2;
        while (text[static_cast<std::size_t>(at - 1)] != u' ') --at;
        // at stands just after a space, so this selects the units before that space and leaves the
        // space itself. With at = 50 and 3 to delete, the selection is {46, 3} and the space at 49
        // stays.
        if (c.deleted > 0) at -= c.deleted + 1;
        e.view->setSelectedRange({at, c.deleted});
        spin();
        const double top = e.view->convertToRoot({0, fragment.minY() + 8}).y;
        const double bottom = e.view->convertToRoot({0, fragment.maxY() + 8}).y;
        // Ws one wider than the room left, still fitting in the room of the last line.
        std::u16string typed = c.typed;
        if (c.pushesDown && !typed.empty()) {
            const Font font = Font::system(16);
            // The smallest count of Ws that is too wide: a room of 40 and a W of 15 would give 2 +
            // 1 = 3, which is 45 wide. The space after them makes them a word of their own, so
            // that it is the words behind that get pushed down.
            typed = std::u16string(static_cast<std::size_t>(line.room / font.width(u"W")) + 1, u'W') + u" ";
            ASSERT_GT(font.width(typed), line.room);
            ASSERT_LT(font.width(typed), lines.back().room);
        }
        e.asked.clear();
        e.view->insertText(typed);
        ASSERT_FALSE(e.asked.empty());
        // Starts from a real rect, as an empty one at the origin must not count towards the
        // union's top.
        Rect redrawn = e.asked.front();
        for (const Rect& r : e.asked) redrawn = redrawn.unionWith(r);
        EXPECT_GE(redrawn.minY(), top - 1) << "the lines above stay";
        if (c.pushesDown) {
            // The 3 points are slack: a redraw may run slightly over the line's lower edge without
            // counting as a redraw of the next line.
            EXPECT_GT(redrawn.maxY(), bottom + 3) << "the lines below whose words moved";
        } else {
            EXPECT_LE(redrawn.maxY(), bottom + 3) << "its line alone";
        }
        // Where the paragraph's line break is now: its old offset, plus what was typed, less what
        // was deleted. It sits on the paragraph's last line, so an unchanged lower edge there
        // means that no line was gained or lost.
        const std::int64_t terminator = start + static_cast<std::int64_t>(paragraph.size() + typed.size()) - c.deleted;
        EXPECT_EQ(layout.lineFragmentRect(terminator).maxY(), lines.back().fragment.maxY())
            << "the paragraph kept its height";
        spin();
        const QImage shown = shownOn(e.widget);
        e.widget.viewport()->repaint();
        EXPECT_TRUE(shown == shownOn(e.widget)) << "the screen is what a full repaint draws";
    }
}

// With lines of whole pixels, a paragraph that changes height moves the pixels below it instead
// of drawing them again, and a scroll moves what stays shown; the screen afterwards is what a full
// repaint draws, also with a selection drawn below the edit, in a scrolled view, and where a
// paragraph joins another.
TEST(QtAdapter, PixelsBelowAParagraphThatChangedHeightMoveWithIt) {
    // What the views are asked to draw, whatever the window sends to the screen besides.
    struct Drawn : ScrollView {
        using ScrollView::ScrollView;
        // Adds up the area of the dirty rects. It is not reset here, so a test clears it just
        // before the edit it wants to measure.
        double pixels = 0;
        void draw(GraphicsContext& context, const Rect& dirty) override {
            pixels += dirty.width() * dirty.height();
            ScrollView::draw(context, dirty);
        }
    };
    auto counting = std::make_unique<Drawn>(Rect{0, 0, 400, 200});
    // Taken before the scroll view moves into the editor, which owns it from then on.
    Drawn& painted = *counting;
    Editor e(std::move(counting));
    e.widget.host().makeFirstResponder(nullptr);  // no blinking caret between the pictures
    const Attributes typing = e.typeWholePixelLines();
    // 16 units a line, 20 points high; the fourth line is a pair of lines, and its second is a
    // word and a half.
    std::u16string text;
    for (int i = 0; i < 30; ++i) {
        text += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u" of words";
        if (i == 3) text += u" that run on well past the edge of the view";
        text += u"\n";
    }
    // Looks in the unedited text, so an offset holds only after a case has set that text again.
    // Adding 14 to a line's start lands before the last letter of "words", and the 43 units from "
    // that run on" reach to the end of the fourth line.
    const auto at = [&](std::u16string_view line) { return static_cast<std::int64_t>(text.find(line)); };
    int moved = 0;
    auto move = e.widget.host().onMoveDisplayed;
    bool moving = true;
    e.widget.host().onMoveDisplayed = [&](const Rect& source, double dy, const Rect& clip) {
        // While moving is off, the real move is not tried and the answer is false, which makes the
        // host draw the area instead. The same edit can so be measured both ways, and moved counts
        // just the moves that were carried out.
        const bool done = moving && move(source, dy, clip);
        moved += done;
        return done;
    };
    const struct {
        const char* what;
        double scrolledTo;
        Utf16Range selected;
        std::u16string typed;
        // Another range selected, as one turn with the edit, and the edit made in the storage.
        std::optional<Utf16Range> selectedAfter;
        // False for the two edits that join or split paragraphs; no move may happen there.
        bool moves;
    } cases[] = {
        {"a wrap near the top", 0, {at(u"line b") + 14, 0}, u" and many more words that wrap past the edge", {}, true},
        {"a wrap on the last line shown",
         0,
         {at(u"line j") + 14, 0},
         u" and many more words that wrap past the edge",
         {},
         true},
        {"an unwrap", 0, {at(u" that run on"), 43}, u"", {}, true},
        {"a wrap in a scrolled view",
         90,
         {at(u"line h") + 14, 0},
         u" and many more words that wrap past the edge",
         {},
         true},
        {"a wrap that scrolls the caret into view",
         0,
         {at(u"line i") + 14, 0},
         u" and many more words that wrap past the edge of the view onto two new lines",
         {},
         true},
        {"letters widened in place, a selection below",
         0,
         {at(u" that run on"), 43},
         u" WWWWWWWWW WWWWWWWWW WWWWWWWWW WWWWWWWWW WW",
         Utf16Range{at(u"line f"), 30},
         true},
        {"a deleted line break", 0, {at(u"line c") - 1, 1}, u"", {}, false},
        {"a line break", 30, {at(u"line f") + 4, 0}, u"\n", {}, false},
    };
    for (const auto& c : cases) {
        double paintedWhenRedrawing = 0;
        // The pass without moves has to come first: the area it paints is what the pass with moves
        // must stay below.
        for (const bool moves : {false, true}) {
            moving = moves;
            e.view->setString(text);
            e.view->setSelectedRange({0, 0});
            e.view->setFrame(e.view->frame());  // sized to the new text
            e.scroller->scrollTo({0, c.scrolledTo});
            spin();
            e.view->setSelectedRange(c.selected);
            spin();
            // Cleared after the text, scroll offset and selection have been painted, so that the
            // counts cover the edit alone.
            moved = 0;
            painted.pixels = 0;
            if (c.selectedAfter) {
                e.view->setSelectedRange(*c.selectedAfter);
                TextStorage& storage = e.view->textStorage();
                // Replaces the text as one change. The typing attributes go with it, as otherwise
                // the new text would not have the 20 point lines the case relies on.
                storage.beginEditing();
                storage.replaceCharacters(c.selected, AttributedString(c.typed, typing));
                storage.endEditing();
                e.view->scrollRangeToVisible(c.selected);  // laid out, as typing does
            } else {
                e.view->insertText(c.typed);
            }
            spin();
            if (moves) {
                EXPECT_EQ(moved > 0, c.moves) << c.what;
                if (c.moves) {
                    EXPECT_LT(painted.pixels, paintedWhenRedrawing) << c.what << ": what moved is not painted again";
                }
            } else {
                paintedWhenRedrawing = painted.pixels;
            }
            const QImage shown = shownOn(e.widget);
            e.widget.viewport()->repaint();
            const QImage repainted = shownOn(e.widget);
            EXPECT_TRUE(shown == repainted)
                << c.what << (moves ? "" : ", redrawn") << ": the screen is what a full repaint draws";
            if (moves && c.selectedAfter)
                shown.save(QString::fromStdString((screenshotFolder() / "textview-moved.png").string()));
        }
    }
}

// Moved pixels are moved in the window's image at its next paint. An image made anew meanwhile (the
// window around the text resized) holds nothing to move, and a widget over the text must not move
// with it: either way the screen is what a full repaint draws.
TEST(QtAdapter, AMoveTheWindowsImageCannotCarryIsDrawnInstead) {
    for (const bool covered : {false, true}) {
        application();
        QWidget window;  // outlives the editor, whose widget it holds
        Editor e;
        // This makes the window the Qt parent of a widget that is a member of e. e is declared
        // later and so destroyed first, which takes the widget out of the window before the window
        // deletes its children.
        e.widget.setParent(&window);
        e.widget.setGeometry(0, 0, 400, 200);
        window.resize(400, 200);
        QWidget cover(e.widget.viewport());
        // Below "line b", in the area that would have to move down when that line wraps.
        cover.setGeometry(40, 120, 200, 30);
        cover.setAutoFillBackground(true);
        cover.setPalette(QPalette(Qt::red));
        // Hiding it explicitly in the other round also keeps window.show() from showing it along
        // with its siblings.
        cover.setVisible(covered);
        window.show();
        e.widget.host().makeFirstResponder(nullptr);  // no blinking caret between the pictures
        e.typeWholePixelLines();
        int moved = 0;
        auto move = e.widget.host().onMoveDisplayed;
        e.widget.host().onMoveDisplayed = [&](const Rect& source, double dy, const Rect& clip) {
            const bool done = move(source, dy, clip);
            moved += done;
            return done;
        };
        std::u16string text;
        for (int i = 0; i < 20; ++i) text += u"line " + std::u16string(1, char16_t(u'a' + i)) + u" of words\n";
        e.view->setString(text);
        e.view->setFrame(e.view->frame());
        spin();
        e.view->setSelectedRange({static_cast<std::int64_t>(text.find(u"line b")) + 14, 0});
        spin();
        e.view->insertText(u" and many more words that wrap past the edge");
        EXPECT_EQ(moved > 0, !covered) << "pixels under a widget stay";
        // Comes between the edit and the spin that paints it, so the move is already accepted but
        // not yet carried out when the window gets an image of another size.
        if (!covered) window.resize(420, 220);
        spin();
        const QImage shown = shownOn(window);
        e.widget.viewport()->repaint();
        EXPECT_TRUE(shown == shownOn(window))
            << (covered ? "covered" : "resized") << ": the screen is what a full repaint draws";
    }
}

// Rects far apart in one paint are drawn each alone, not everything between them; rects near each
// other are drawn as one. A view drawing past what it is asked for (a wash over its whole bounds)
// still shows what a full repaint draws: no group draws into another's pixels.
TEST(QtAdapter, APaintDrawsTheRectsItWasAskedForNotEverythingBetweenThem) {
    struct Washes : View {
        using View::View;
        std::vector<Rect> asked;
        void draw(GraphicsContext& context, const Rect& dirty) override {
            asked.push_back(dirty);
            context.setFillColor(Color::white());
            context.fill(dirty);
            // The wash is translucent, so a pixel washed twice comes out redder than one washed
            // once. That is how a group that drew into another's pixels would show in the
            // comparison.
            context.setFillColor(Color{0.8, 0.1, 0.1, 0.3});
            context.fill(bounds());
        }
    };
    QApplication& app = application();
    (void)app;
    QtViewHostWidget widget;
    auto* view = static_cast<Washes*>(widget.setRootView(std::make_unique<Washes>(Rect{0, 0, 400, 600})));
    widget.resize(400, 600);
    widget.show();
    spin();
    const auto area = [](const std::vector<Rect>& rects) {
        double sum = 0;
        for (const Rect& r : rects) sum += r.width() * r.height();
        return sum;
    };
    // The host asks Qt for each rect with a pixel more on every side but the left and top.
    const struct {
        const char* what;
        std::vector<Rect> asked;
        // How many times the view's draw must run; rects that are grouped count as one.
        std::size_t draws;
        // Each group comes out 2 wider and 2 taller than asked for, so 300 by 20 gives 302 * 22.
        // The near pair spans 100 to 160, which is 60 high, and gives 302 * 62; the pair on one
        // line spans 320 and gives 322 * 22.
        double pixels;
    } cases[] = {
        {"far apart", {{0, 10, 300, 20}, {0, 560, 300, 20}}, 2, 2 * 302 * 22},
        {"three far apart, out of order",
         {{0, 300, 50, 10}, {0, 0, 300, 20}, {300, 570, 50, 20}},
         3,
         52 * 12 + 302 * 22 + 52 * 22},
        {"near each other", {{0, 100, 300, 20}, {0, 140, 300, 20}}, 1, 302 * 62},
        {"side by side on one line", {{0, 200, 20, 20}, {300, 200, 20, 20}}, 1, 322 * 22},
    };
    for (const auto& c : cases) {
        view->asked.clear();
        // The event loop does not run between these requests, so they all end up in one paint.
        for (const Rect& r : c.asked) view->setNeedsDisplay(r);
        spin();
        EXPECT_EQ(view->asked.size(), c.draws) << c.what;
        EXPECT_EQ(area(view->asked), c.pixels) << c.what;
        const QImage shown = shownOn(widget);
        widget.viewport()->repaint();
        EXPECT_TRUE(shown == shownOn(widget)) << c.what << ": the screen is what a full repaint draws";
    }
}

// The scroll bars paint again when their slider or its ends change, not whenever the document's
// height does: a line more in a long note scrolled to its top moves nothing on them.
TEST(QtAdapter, TheScrollBarPaintsAgainOnlyWhenWhatItShowsChanges) {
    Editor e;
    e.widget.host().makeFirstResponder(nullptr);
    std::u16string text;
    for (int i = 0; i < 300; ++i) text += u"line of words\n";
    QScrollBar* bar = e.widget.verticalScrollBar();
    // Counts the paint events on their way to the bar. Returning false lets each go on to it, so
    // the bar still draws.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    bar->installEventFilter(&paints);
    e.view->setString(text);
    e.view->setFrame(e.view->frame());
    // The bar shows once the text is longer than the view, and paints then.
    QElapsedTimer waited;
    waited.start();
    while (paints.count == 0 && waited.elapsed() < 5000) spin();
    // Lets late paints arrive before the count goes back to zero, or they would be put down to the
    // edit below.
    spin(100);
    ASSERT_GT(paints.count, 0);
    paints.count = 0;
    // Compares the bar as it stands with the bar painted afresh. The forced repaint passes the
    // filter as well and raises the count, so the count is cleared before the next check that
    // reads it.
    const auto shownAsPainted = [&] {
        const QImage shown = shownOn(e.widget);
        bar->repaint();
        return shown == shownOn(e.widget);
    };
    // One line more among three hundred makes the range grow, yet too little to show on a slider
    // drawn in whole pixels.
    const int range = bar->maximum();
    e.view->setSelectedRange({0, 0});
    e.view->insertText(u"one line more\n");
    spin();
    EXPECT_GT(bar->maximum(), range);
    EXPECT_EQ(paints.count, 0) << "the slider stayed where it was";
    EXPECT_TRUE(shownAsPainted());
    paints.count = 0;
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"scrolled to the middle",
         [&] {
             e.scroller->scrollTo({0, 2000});
         }},
        {"scrolled to the end",
         [&] {
             // Far past any offset the document has, so the scroll view stops at its end.
             e.scroller->scrollTo({0, 1e9});
         }},
        {"scrolled back to the top",
         [&] {
             e.scroller->scrollTo({0, 0});
         }},
    };
    for (const auto& c : changes) {
        paints.count = 0;
        c.change();
        spin();
        EXPECT_GT(paints.count, 0) << c.what;
        EXPECT_TRUE(shownAsPainted()) << c.what;
    }
}

TEST(QtAdapter, APdfPageCarriesTheLaidOutText) {
    application();
    tovu::testing::TemporaryDirectory dir;
    const std::filesystem::path file = dir.path() / "page.pdf";
    TextStorage storage(u"Hello PDF world\nsecond paragraph", {{AttributeKey::font(), Font::system(14)}});
    TextContainer container({400, TextContainer::unlimited});
    LayoutManager layout;
    layout.addTextContainer(&container);
    layout.setTextStorage(&storage);
    {
        // The block is there for its end: the painter and then the writer are destroyed, which
        // finishes the file before the tools below open it.
        QPdfWriter writer(QString::fromStdString(file.string()));
        // At 72 dots an inch one device unit is one point, the unit the layout uses.
        writer.setResolution(72);
        QPainter painter(&writer);
        QPainterContext context(painter, writer.height());
        layout.drawGlyphs({0, storage.length()}, {20, 20}, context);
    }
    // Needs the pdfinfo and pdftotext commands on the machine. The quotes keep a path with spaces
    // in one piece, and the page count is matched with the exact spacing pdfinfo prints.
    const auto info = tovu::testing::runCommand("pdfinfo '" + file.string() + "'");
    EXPECT_TRUE(info.succeeded);
    EXPECT_NE(info.output.find("Pages:           1\n"), std::string::npos) << info.output;
    const auto text = tovu::testing::runCommand("pdftotext '" + file.string() + "' -");
    EXPECT_NE(text.output.find("Hello PDF world"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("second paragraph"), std::string::npos) << text.output;
}

TEST(QtAdapter, AsciiParagraphsBreakWhereQTextLayoutBreaks) {
    application();
    const QString sample = QStringLiteral(
        "The quick brown fox jumps over the lazy dog while seven wizards quietly judge boxing matches; "
        "a journey of a thousand miles begins with a single step, and well-formed sentences wrap "
        "onto several lines at ordinary widths (with punctuation, numbers like 1,234.56 and hyphen-ated words).");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    // Kerning, hinting and font merging are off, and design metrics on below, so that both sides
    // add up the same plain advances. A small difference in one advance could move a break.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    // QFontInfo names the font really in use. With another family in its place the comparison
    // would say nothing about the layout.
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    const std::u16string text(reinterpret_cast<const char16_t*>(sample.utf16()),
                              static_cast<std::size_t>(sample.size()));
    for (double width : {180.0, 333.0, 700.0}) {
        QTextLayout reference(sample, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        reference.setTextOption(option);
        reference.beginLayout();
        std::vector<std::pair<int, double>> expected;
        for (QTextLine line = reference.createLine(); line.isValid(); line = reference.createLine()) {
            // Setting the width is what lays the line out; the next createLine goes on where it
            // ended and gives an invalid line once the text is used up.
            line.setLineWidth(width);
            expected.emplace_back(line.textStart(), line.naturalTextWidth());
        }
        reference.endLayout();

        TextStorage storage(text, {{AttributeKey::font(), Font::system(16)}});
        TextContainer container({width, TextContainer::unlimited});
        // Padding would take from the width that the reference has in full, and lines would break
        // sooner.
        container.setLineFragmentPadding(0);
        LayoutManager layout;
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
        std::vector<int> starts;
        layout.enumerateLineFragments({0, storage.length()}, [&](const Rect&, const Rect&, Utf16Range r, bool&) {
            starts.push_back(static_cast<int>(r.location));
        });
        ASSERT_EQ(starts.size(), expected.size()) << width;
        // Where line i starts depends on how line i - 1 was filled, so the tolerance looks at the
        // width of the line before. The first line has none and is always compared.
        for (std::size_t i = 0; i < starts.size(); ++i) {
            // A line that fills the width to within 0.01 may fall either way.
            if (i > 0 && std::abs(expected[i - 1].second - width) < 0.01) continue;
            EXPECT_EQ(starts[i], expected[i].first) << "width " << width << " line " << i;
        }
    }
}

TEST(QtAdapter, CharactersDejaVuLacksTakeQtsFallbackAndStillDraw) {
    application();
    auto backend = std::make_shared<DejaVuFontBackend>();
    // The test makes the backend itself and hands it to the font, as the glyph numbers below can
    // be asked back only from the backend that gave them out.
    const Font font = Font::system(16, FontWeight::regular, false, backend);
    Glyph glyph = 0;
    font.glyphs(u"\u4F60", &glyph);
    // Numbers from this base up do not name glyphs of the font; each maps back to a character,
    // which fallbackScalar returns.
    ASSERT_GE(glyph, DejaVuFontBackend::fallbackGlyphBase);
    EXPECT_EQ(backend->fallbackScalar(glyph), U'\u4F60');
    EXPECT_GT(font.width(u"\u4F60"), 0);
    QImage image(60, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QPainterContext context(painter, 30);
        context.drawGlyphs(GlyphRun{font, {glyph}, {{5, 20}}, u"\u4F60", Color::black()});
    }
    // Counts dark pixels on the white image. More than 3 shows that something was drawn, not that
    // it is the right shape.
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) inked += image.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(inked, 3);
}

TEST(QtAdapter, TheQtDriverRunsTheMainQueueFromAnyThread) {
    application();
    platform::MainQueue queue;
    QtMainQueueDriver driver(queue);
    std::atomic<int> ran{0};
    std::thread poster([&] { queue.async([&] { ran += 1; }); });
    poster.join();
    // The blocks add different amounts, so 11 comes about only when both have run once: 1 from the
    // other thread and 10 after the delay. The loop below gives up after 3 seconds, so a block
    // that does not run fails the test instead of hanging it.
    queue.asyncAfter(std::chrono::milliseconds(30), [&] { ran += 10; });
    QElapsedTimer t;
    t.start();
    while (ran < 11 && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ran, 11);
}

// A view that pops a context menu up on a right click, as the editor's text view does.
struct MenuView : View {
    using View::View;
    std::shared_ptr<Menu> menu;
    // The event's location is in root coordinates and popUpContextMenu takes the view's own, hence
    // the conversion.
    void rightMouseDown(const MouseEvent& event) override { popUpContextMenu(menu, convertFromRoot(event.location)); }
};

TEST(QtAdapter, ContextMenusShowAsQMenusThatRunTheModel) {
    QApplication& app = application();
    (void)app;
    std::vector<std::string> chosen;
    // The int is read without a check, so each item given this handler has to carry one. Its
    // number tells in the log which item ran.
    auto record = [&chosen](const MenuItem& item) {
        chosen.push_back(item.action + " " + std::to_string(*item.represented<int>()));
    };
    auto menu = std::make_shared<Menu>();
    menu->add(MenuItem::command(u"View Markdown Source", "showRichLinkSource:", record, 1));
    menu->add(MenuItem::command(u"Copy Link", "copyRichLink:", record, 2)).symbolName = "paperclip";
    menu->addSeparator();
    auto size = std::make_shared<Menu>(u"Size");
    size->add(MenuItem::command(u"Small", "resizeRichLink:", record, 3));
    size->add(MenuItem::command(u"Medium", "resizeRichLink:", record, 4)).state = MenuItem::State::on;
    menu->add(MenuItem::parent(u"Size", size));
    // Four bytes a pixel, all 200.
    Image swatch{12, 12, std::vector<std::uint8_t>(12 * 12 * 4, 200)};
    menu->add(MenuItem::command(u"Red", "applyMarkdownCommand:", record, 5)).image = swatch;
    MenuItem idle;
    idle.title = u"Idle";
    menu->add(idle);

    QtViewHostWidget widget;
    auto root = std::make_unique<MenuView>(Rect{0, 0, 300, 200});
    root->menu = menu;
    widget.setRootView(std::move(root));
    widget.resize(300, 200);
    widget.show();
    spin();
    const QPointF at(120, 80);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.viewport(), &press);
    spin(50);
    QMenu* shown = widget.shownMenu();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->pos(), widget.viewport()->mapToGlobal(QPoint(120, 80)));

    // There is one action for each item of the model, the separator included, so the indexes below
    // are the model's own.
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), 6);
    QStringList titles;
    for (QAction* a : actions) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles.join('|').toStdString(), "View Markdown Source|Copy Link|-|Size|Red|Idle");
    EXPECT_FALSE(actions[1]->icon().isNull()) << "a symbol image";
    EXPECT_FALSE(actions[4]->icon().isNull()) << "a picture of its own";
    EXPECT_TRUE(actions[0]->icon().isNull());
    EXPECT_FALSE(actions[5]->isEnabled()) << "nothing to run";
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    QMenu* sizeMenu = actions[3]->menu();
    ASSERT_NE(sizeMenu, nullptr);
    ASSERT_EQ(sizeMenu->actions().size(), 2);
    EXPECT_FALSE(sizeMenu->actions()[0]->isChecked());
    EXPECT_TRUE(sizeMenu->actions()[1]->isChecked());

    const QImage shot = shown->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(QString::fromStdString((screenshotFolder() / "context-menu.png").string()));

    // trigger() runs an action as a click would, without the mouse and without closing the menu.
    // The submenu's item goes first, so 3 comes before 2 in the log.
    sizeMenu->actions()[0]->trigger();
    actions[1]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"resizeRichLink: 3", "copyRichLink: 2"}));
    // The menu is not gone when close() returns; the event loop has to turn before shownMenu()
    // gives null.
    shown->close();
    spin(50);
    EXPECT_EQ(widget.shownMenu(), nullptr) << "a closed menu deletes itself";
}

// Turns the event loop until done() holds. It also runs what is due on the shared main queue,
// which spin does not. When the time is up it returns without an error, so callers have to check
// the condition again.
void spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::MainQueue::shared().runDue();
    }
}

// Finds the window by its title, which is the name of the file Previewer offers, so the two have
// to change together. Gives null once the window is closed or hidden.
QWidget* previewWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == "Harbour.png") return widget;
    }
    return nullptr;
}

// A view that takes control of the shared panel when asked. Between begin and end it is both data
// source and delegate, and end clears both, so that the panel keeps no pointer to a view about to
// go. ends counts how often control was given back, which must be once for each time the panel is
// shown.
struct Previewer : View, PreviewPanelController {
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsPreviewPanelControl(PreviewPanel&) override { return true; }
    void beginPreviewPanelControl(PreviewPanel& panel) override {
        panel.setDataSource(this);
        panel.setDelegate(this);
    }
    void endPreviewPanelControl(PreviewPanel& panel) override {
        panel.setDataSource(nullptr);
        panel.setDelegate(nullptr);
        ++ends;
    }
    int numberOfPreviewItems(PreviewPanel&) override { return 1; }
    // No such file is needed, as the loader the test installs returns a picture without looking at
    // the path.
    std::optional<std::filesystem::path> previewItem(PreviewPanel&, int) override { return "/tmp/Harbour.png"; }
    Rect sourceFrameOnScreen(PreviewPanel&, const std::filesystem::path&) override { return {}; }
    std::optional<Image> transitionImage(PreviewPanel&, const std::filesystem::path&) override { return std::nullopt; }
    bool handleEvent(PreviewPanel& panel, const KeyEvent& event) override {
        // Escape and space close the panel and count as handled; for other keys the answer is
        // false and the panel stays.
        if (event.key != Key::escape && event.characters != u" ") return false;
        panel.orderOut();
        return true;
    }
    int ends = 0;
};

// A picture with a gradient and a frame, so that scaling and placement show in the screenshot.
Image picture(int width, int height) {
    // Widening before the product keeps it from overflowing int for a large picture.
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool edge = x < 8 || y < 8 || x >= width - 8 || y >= height - 8;
            // Red grows from left to right and blue from top to bottom, inside a dark frame 8
            // pixels wide. At x = 450 of 900 red is 255 * 450 / 900, cut to 127.
            p[0] = edge ? 20 : static_cast<std::uint8_t>(255 * x / width);
            p[1] = edge ? 20 : 120;
            p[2] = edge ? 20 : static_cast<std::uint8_t>(255 * y / height);
            p[3] = 255;
        }
    }
    return image;
}

// An editor window whose first responder previews a file, with the panel shown for it.
struct PreviewingEditor {
    ViewHost host;
    Previewer* previewer = nullptr;
    PreviewingEditor() {
        auto owned = std::make_unique<Previewer>();
        previewer = owned.get();
        host.setRootView(std::move(owned));
        // Has to come before the panel is ordered front, since the panel is shown for the host's
        // first responder.
        EXPECT_TRUE(host.makeFirstResponder(previewer));
        PreviewPanel::shared().makeKeyAndOrderFront(host);
    }
};

TEST(QtPreviewWindow, ShowsTheLoadedPictureInItsOwnWindowAndClosesOnEscape) {
    application();
    // The loader and the presenter are set for the whole process, so both are put back to null at
    // the end of the test. The picture's size is also the size the window is expected to take.
    PreviewPanel::setContentLoader([](const std::filesystem::path&, int) { return picture(900, 600); });
    PreviewPanel& panel = PreviewPanel::shared();
    panel.setPresenter(makeQtPreviewPresenter());
    for (const auto appearance : {Appearance::Name::light, Appearance::Name::dark}) {
        PreviewingEditor editor;
        // Waits for both the picture and the window, as neither has to be there when the panel is
        // ordered front.
        spinUntil([&] { return panel.picture().has_value() && previewWindow(); });
        QWidget* window = previewWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(panel.picture().has_value());
        EXPECT_EQ(window->width(), 900);
        EXPECT_EQ(window->height(), 600);
        auto* host = dynamic_cast<QtViewHostWidget*>(window);
        ASSERT_NE(host, nullptr);
        host->host().setAppearance(Appearance(appearance));
        const QImage shot = window->grab().toImage();
        const std::string name = appearance == Appearance::Name::light ? "light" : "dark";
        shot.save(QString::fromStdString((screenshotFolder() / ("preview-panel-" + name + ".png")).string()));
        // Two pixels down from the top lies in the picture's 8 pixel frame, so any margin around
        // the picture would show another colour here.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2), QColor(20, 20, 20)) << "the picture fills the window";

        // A letter goes nowhere; escape closes the window and ends control.
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(window, &letter);
        EXPECT_TRUE(window->isVisible());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &escape);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(editor.previewer->ends, 1);
    }
    // Closing by the title bar orders the panel out too.
    PreviewingEditor editor;
    spinUntil([&] { return previewWindow() != nullptr; });
    ASSERT_NE(previewWindow(), nullptr);
    // Closed from the window's side this time, not by a key the previewer handles; control must
    // still end exactly once.
    previewWindow()->close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(editor.previewer->ends, 1);
    panel.setPresenter(nullptr);
    PreviewPanel::setContentLoader(nullptr);
}

// A sheet has a parent widget but is a window all the same, so it is among the top-level widgets.
// The first visible one is returned, which is enough while one sheet is up at a time.
QtSheetWindow* shownSheetWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = dynamic_cast<QtSheetWindow*>(widget); sheet && sheet->isVisible()) return sheet;
    return nullptr;
}

// A window of the editor's kind, with an alert of the link sheet's kind ready to run over it.
struct SheetOverWindow {
    // Built first, since the window below needs an application. alert owns the two text fields, so
    // address and text are valid no longer than it is.
    QApplication& app = application();
    std::unique_ptr<QtViewHostWidget> window = std::make_unique<QtViewHostWidget>();
    std::shared_ptr<Alert> alert = std::make_shared<Alert>();
    TextField* address = nullptr;
    TextField* text = nullptr;
    std::vector<Alert::Response> answers;
    std::vector<std::u16string> values;

    explicit SheetOverWindow(Appearance::Name appearance = Appearance::Name::light) {
        installQtSheetPresenters();
        window->setRootView(std::make_unique<View>(Rect{0, 0, 640, 420}));
        window->host().setAppearance(Appearance(appearance));
        window->setGeometry(100, 80, 640, 420);
        window->show();
        alert->setMessageText(u"Edit Link");
        alert->setInformativeText(u"The address opens when the link is clicked; the text is what the note shows.");
        alert->addButton(u"Save");
        alert->addButton(u"Cancel");
        // The order of adding gives the responses: Save is the first button, which Return presses,
        // and Cancel the second, which Escape presses.
        alert->addButton(u"Remove Link");
        address = alert->addTextField(u"Address", u"", u"https://example.com");
        text = alert->addTextField(u"Text", u"release notes", u"Text to show (optional)");
        spin();
    }
    QtSheetWindow* begin() {
        // The handler copies the field values when the answer comes, so a test can read them after
        // the alert is gone. It captures this, so the struct has to outlive the sheet. begin()
        // gives null when the sheet does not start or does not show in time.
        const bool began = alert->beginSheetModal(*window->host().rootView(), [this](Alert::Response r) {
            answers.push_back(r);
            values = {address->stringValue(), text->stringValue()};
        });
        if (!began) return nullptr;
        spinUntil([] { return shownSheetWindow() != nullptr; });
        return shownSheetWindow();
    }
};

TEST(QtSheetWindow, RunsWindowModalOverItsWindowAndAnswersTypedKeys) {
    QColor backgrounds[2];
    for (const auto appearance : {Appearance::Name::light, Appearance::Name::dark}) {
        SheetOverWindow s(appearance);
        QtSheetWindow* sheet = s.begin();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), s.window.get());
        const Size size = s.alert->size();
        // The alert's size may have fractions; the window rounds them up, so that nothing is cut
        // off at the edge.
        EXPECT_EQ(sheet->size(),
                  QSize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height))));
        EXPECT_NEAR(sheet->geometry().center().x(), s.window->geometry().center().x(), 2) << "centred over its window";
        EXPECT_EQ(s.alert->host().appearance().name(), appearance);

        // The keyboard starts in the address field; Tab selects the text field's words for typing over.
        QTest::keyClicks(sheet, "https://tovu.app/notes");
        QTest::keyClick(sheet, Qt::Key_Tab);
        QTest::keyClicks(sheet, "Tovu");
        // An input method's composition lands in the field as in any text view.
        QInputMethodEvent composing(QStringLiteral("\u00E9"), {});
        QCoreApplication::sendEvent(sheet, &composing);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u00E9"));
        QCoreApplication::sendEvent(sheet, &commit);
        spin();
        const QImage shot = sheet->grab().toImage();
        const std::string name = appearance == Appearance::Name::light ? "light" : "dark";
        ASSERT_TRUE(
            shot.save(QString::fromStdString((screenshotFolder() / ("alert-sheet-" + name + ".png")).string())));
        // Kept by appearance, light at 0 and dark at 1, for the check after the loop that the
        // sheets really differ in colour.
        backgrounds[appearance == Appearance::Name::light ? 0 : 1] = shot.pixelColor(4, 4);

        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_EQ(s.answers, std::vector<Alert::Response>{Alert::firstButtonReturn});
        EXPECT_EQ(s.values, (std::vector<std::u16string>{u"https://tovu.app/notes", u"Tovu\u00E9"}));
        EXPECT_FALSE(sheet->isVisible());
        // Neither the QPointer nor the weak_ptr keeps its object alive, so after the reset below
        // they show whether the sheet and the alert have gone.
        QPointer<QtSheetWindow> gone = sheet;
        std::weak_ptr<Alert> weak = s.alert;
        s.alert.reset();
        // The test has dropped its own share of the alert; what else holds one lets go in the
        // event loop, hence the wait.
        spinUntil([&] { return weak.expired(); });
        EXPECT_TRUE(weak.expired());
        EXPECT_TRUE(gone.isNull()) << "the window goes with its alert";
    }
    EXPECT_LT(backgrounds[1].lightness(), 100);
    EXPECT_GT(backgrounds[0].lightness(), 200);
}

TEST(QtSheetWindow, EscapeTheWindowManagersCloseAndTheWindowGoingEndTheSheet) {
    {
        SheetOverWindow s;
        QtSheetWindow* sheet = s.begin();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_EQ(s.answers, std::vector<Alert::Response>{Alert::secondButtonReturn});
    }
    {
        SheetOverWindow s;
        QtSheetWindow* sheet = s.begin();
        ASSERT_NE(sheet, nullptr);
        // close() returns whether the window accepted it. The answer arrives during the call, so
        // it can be checked with no event loop in between.
        EXPECT_FALSE(sheet->close()) << "the close is refused; it presses Cancel instead";
        EXPECT_EQ(s.answers, std::vector<Alert::Response>{Alert::secondButtonReturn});
    }
    {
        SheetOverWindow s;
        ASSERT_NE(s.begin(), nullptr);
        // The editor's window goes while the sheet is still up. The alert lives on through
        // s.alert, so the handler can still read the fields when it is given abortResponse.
        s.window.reset();
        EXPECT_EQ(s.answers, std::vector<Alert::Response>{Alert::abortResponse});
        EXPECT_FALSE(s.alert->isShown());
    }
}

}  // namespace
}  // namespace tovu::ui
