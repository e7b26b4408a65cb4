#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Text/ParagraphStyle.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/View.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <cmath>
#include <utility>
#include <vector>

namespace tovu {
namespace {

struct MarkdownTableBlockHostFixture {
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    ui::TextView* text = nullptr;
    MarkdownTableBlockHost tables{queue};
    std::vector<std::shared_ptr<MarkdownTableBlockAttachment>> changed;

    MarkdownTableBlockHostFixture() {
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        auto view = std::make_unique<ui::TextView>(ui::Rect{0, 0, 1000, 800}, nullptr,
                                                   std::make_unique<MarkdownLayoutManager>());
        text = view.get();
        text->setTextContainerInset({150, 10});
        text->textContainer().setLineFragmentPadding(0);
        host.setRootView(std::move(view));
        tables.attach(text);
        tables.onGridChange = [this](const std::shared_ptr<MarkdownTableBlockAttachment>& a) { changed.push_back(a); };
    }
    ~MarkdownTableBlockHostFixture() {
        tables.removeAll();
        host.setRootView(nullptr);
        ui::FontBackend::setStandard(previous);
    }
    void load(const std::u16string& note) {
        text->setString(note);
        MarkdownTableBlocks::install(text->textStorage());
        text->layoutManager().ensureLayoutForContainer();
        tables.sync();
    }
    std::shared_ptr<MarkdownTableBlockAttachment> attachment() const {
        std::shared_ptr<MarkdownTableBlockAttachment> found;
        const ui::TextStorage& s = text->textStorage();
        s.enumerateAttribute(MarkdownAttributeKeys::markdownTableBlock(), {0, s.length()},
                             [&](const ui::AttributeValue* v, platform::Utf16Range, bool& stop) {
                                 if (v && (found = v->object<MarkdownTableBlockAttachment>())) stop = true;
                             });
        return found;
    }
};

TEST(MarkdownTableBlockHost, EachAttachmentGetsAViewOfItsOwnThatReportsToIt) {
    MarkdownTableBlockHostFixture f;
    f.load(u"intro\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nend");
    auto first = f.attachment();
    ASSERT_TRUE(first);
    ASSERT_EQ(f.tables.views().size(), 1u);
    MarkdownTableBlockView* view = f.tables.views().begin()->second.view;
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->superview(), f.text);
    // The text column is 700 wide from x 150: a narrow table sits at its left edge.
    EXPECT_EQ(view->frame().x(), 150);
    EXPECT_EQ(view->frame().width(), view->preferredContentSize().width);
    EXPECT_EQ(first->availableWidth(), 936);

    // A row added in the view lands in its attachment, and its line grows with it.
    const double height = first->displaySize().height;
    view->applyStructure(MarkdownTableBlockStructureAction::insertRowBelow, 1, 0);
    ASSERT_EQ(f.changed.size(), 1u);
    EXPECT_EQ(f.changed[0], first);
    EXPECT_EQ(first->grid().rowCount(), 3u);
    EXPECT_GT(first->displaySize().height, height);
    const auto style =
        f.text->textStorage().attribute(ui::AttributeKey::paragraphStyle(), f.text->string().find(u'\u2003'));
    ASSERT_TRUE(style && style->get<ui::ParagraphStyle>());
    EXPECT_EQ(style->get<ui::ParagraphStyle>()->minimumLineHeight, first->displaySize().height);

    // The table is replaced by another: the old attachment is gone, and the new one never
    // inherits its view.
    first.reset();
    f.changed.clear();
    f.load(u"intro\n\n| x | y | z |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n\nend");
    auto second = f.attachment();
    ASSERT_EQ(f.tables.views().size(), 1u);
    const auto& entry = f.tables.views().begin()->second;
    EXPECT_EQ(entry.attachment.lock(), second);
    EXPECT_EQ(entry.view->grid(), second->grid());
    EXPECT_EQ(entry.view->cellViews().front().size(), 3u);
    entry.view->applyStructure(MarkdownTableBlockStructureAction::deleteColumn, 0, 2);
    ASSERT_EQ(f.changed.size(), 1u);
    EXPECT_EQ(f.changed[0], second);
    EXPECT_EQ(second->grid().columnCount(), 2u);
}

// What a window shows, kept as the Qt host keeps it: drawn where asked, its pixels moved when
// asked (what waited to be drawn in them moving along, what the move uncovers drawn again).
struct TableHostScreen {
    QImage image{1000, 800, QImage::Format_ARGB32_Premultiplied};
    std::vector<QRect> dirty;
    std::vector<QRect> asked;  // by the views themselves, not carried along by a move
    int moves = 0;
    ui::ViewHost* watched = nullptr;

    TableHostScreen() = default;
    TableHostScreen(const TableHostScreen&) = delete;
    TableHostScreen& operator=(const TableHostScreen&) = delete;
    ~TableHostScreen() {
        if (!watched) return;
        watched->onNeedsDisplay = nullptr;
        watched->onMoveDisplayed = nullptr;
    }
    static QRect pixels(const ui::Rect& r) {
        return QRect(QPoint(static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY()))),
                     QPoint(static_cast<int>(std::ceil(r.maxX())) - 1, static_cast<int>(std::ceil(r.maxY())) - 1));
    }
    void watch(ui::ViewHost& host) {
        watched = &host;
        host.onNeedsDisplay = [this](const ui::Rect& r) {
            dirty.push_back(pixels(r) & image.rect());
            asked.push_back(dirty.back());
        };
        host.onMoveDisplayed = [this](const ui::Rect& source, double dy, const ui::Rect& clip) {
            const int d = static_cast<int>(std::lround(dy));
            const QRect area = pixels(clip) & image.rect(), from = pixels(source) & area;
            const QImage before = image.copy();
            for (int y = from.top(); y <= from.bottom(); ++y)
                if (area.contains(from.left(), y + d))
                    for (int x = from.left(); x <= from.right(); ++x) image.setPixel(x, y + d, before.pixel(x, y));
            for (std::size_t i = 0, n = dirty.size(); i < n; ++i)
                if (dirty[i].intersects(from)) dirty.push_back((dirty[i] & from).translated(0, d) & area);
            dirty.push_back(d > 0 ? QRect(from.left(), from.top(), from.width(), d)
                                  : QRect(from.left(), from.bottom() + 1 + d, from.width(), -d));
            ++moves;
            return true;
        };
    }
    void paint(ui::ViewHost& host, const QRect& area) {
        QPainter painter(&image);
        ui::QPainterContext context(painter, image.height(), true);
        const ui::Rect r{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
        context.clip(r);
        host.display(context, r);
    }
    void paintDirty(ui::ViewHost& host) {
        for (const QRect& r : std::exchange(dirty, {}))
            if (!r.isEmpty()) paint(host, r);
    }
    int pixelsDifferingFromAWholePaint(ui::ViewHost& host) const {
        TableHostScreen whole;
        whole.paint(host, whole.image.rect());
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != whole.image.pixel(x, y)) ++differing;
        return differing;
    }
};

// A cell that wraps onto another line makes its row taller and moves everything under it: the
// rows below, the table's bottom border and the note's text after the table are moved as they
// are shown, and only the row is drawn again. The window then shows what a whole paint shows.
TEST(MarkdownTableBlockHost, ARowThatGrowsMovesWhatLiesBelowAndDrawsOnlyItself) {
    testing::ensureQtApplication();
    MarkdownTableBlockHostFixture f;
    std::u16string note = u"intro\n\n| a | b | c |\n| --- | --- | --- |\n";
    for (int r = 0; r < 12; ++r) note += u"| cell " + std::u16string(1, char16_t(u'a' + r)) + u" | two | three |\n";
    note += u"\n";
    for (int i = 0; i < 20; ++i) note += u"after the table, line " + std::u16string(1, char16_t(u'a' + i)) + u"\n";
    f.load(note);
    ASSERT_EQ(f.tables.views().size(), 1u);
    MarkdownTableBlockView& view = *f.tables.views().begin()->second.view;
    MarkdownTableBlockCellTextView& cell = *view.cellViews()[1][0];
    ASSERT_TRUE(f.host.makeFirstResponder(&cell));
    cell.setSelectedRange({cell.textStorage().length(), 0});
    // The column at its widest first, so that what follows only wraps.
    cell.insertText(u" " + std::u16string(90, u'w') + u" words");
    f.text->layoutManager().ensureLayoutForContainer();
    f.tables.sync();
    const std::vector<double> widths = view.columnWidths();
    const double height = view.rowHeights()[1];

    TableHostScreen screen;
    screen.paint(f.host, screen.image.rect());
    screen.watch(f.host);
    cell.insertText(u" " + std::u16string(60, u'x'));
    f.text->layoutManager().ensureLayoutForContainer();
    f.tables.sync();
    ASSERT_EQ(view.columnWidths(), widths);
    ASSERT_GT(view.rowHeights()[1], height);
    EXPECT_EQ(screen.moves, 1);
    // Nothing under the row's new bottom (and its grid line) was asked for.
    const double rowBottom = view.convertToRoot(cell.frame()).maxY() + 1;
    for (const QRect& r : screen.asked) EXPECT_LE(r.bottom(), rowBottom + 1) << r.y() << " " << r.height();
    screen.paintDirty(f.host);

    EXPECT_EQ(screen.pixelsDifferingFromAWholePaint(f.host), 0);
}

// Typing at the end of a cell that wraps onto several lines changes its last lines alone: only
// those are asked to be drawn, when the row keeps its height (the cell's restyle after the key
// sets what the letter was typed with) and when the text wraps onto another line and the row
// grows (the lines above stay as drawn). The window then shows what a whole paint shows.
TEST(MarkdownTableBlockHost, TypingInAWrappedCellDrawsOnlyTheLinesItChanged) {
    testing::ensureQtApplication();
    for (const std::u16string& typed : {std::u16string(u"s"), u" " + std::u16string(60, u'x')}) {
        SCOPED_TRACE(typed.size());
        MarkdownTableBlockHostFixture f;
        f.load(u"intro\n\n| a | b |\n| --- | --- |\n| one | two |\n| three | four |\n\nafter the table\n");
        ASSERT_EQ(f.tables.views().size(), 1u);
        MarkdownTableBlockView& view = *f.tables.views().begin()->second.view;
        MarkdownTableBlockCellTextView& cell = *view.cellViews()[1][0];
        ASSERT_TRUE(f.host.makeFirstResponder(&cell));
        cell.setSelectedRange({cell.textStorage().length(), 0});
        cell.insertText(u" " + std::u16string(90, u'w'));
        for (int i = 0; i < 12; ++i) cell.insertText(u" words");
        f.text->layoutManager().ensureLayoutForContainer();
        f.tables.sync();
        const double height = view.rowHeights()[1];
        const ui::Rect lastLine = cell.layoutManager().lineFragmentRect(cell.textStorage().length() - 1);
        const double lastTop = cell.convertToRoot(lastLine.offsetBy(0, cell.textContainerOrigin().y)).minY();
        ASSERT_GT(lastTop, cell.convertToRoot(cell.bounds()).minY() + 2 * lastLine.height());

        TableHostScreen screen;
        screen.paint(f.host, screen.image.rect());
        screen.watch(f.host);
        cell.insertText(typed);
        f.text->layoutManager().ensureLayoutForContainer();
        f.tables.sync();
        EXPECT_EQ(view.rowHeights()[1] > height, typed.size() > 1);
        ASSERT_FALSE(screen.asked.empty());
        for (const QRect& r : screen.asked) EXPECT_GE(r.top(), std::floor(lastTop) - 1) << r.y() << " " << r.height();
        screen.paintDirty(f.host);
        EXPECT_EQ(screen.pixelsDifferingFromAWholePaint(f.host), 0);
    }
}

TEST(MarkdownTableBlockHost, AWideTableIsCentredOnTheColumnAndKeptInsideTheInsets) {
    // The column is 700 wide from x 150 in a view 1000 wide: a table may take 936 points.
    const std::u16string wide(120, u'w');
    const struct {
        int columns;
        double minX, maxX;  // none for centred
        bool centred;
    } cases[] = {
        {2, 0, 0, true},      // 903 points: wider than the column, centred on it
        {3, 32, 968, false},  // needs more than 936: its columns shrink to the room
    };
    for (const auto& c : cases) {
        MarkdownTableBlockHostFixture f;
        std::u16string head = u"|", rule = u"|", row = u"|";
        for (int i = 0; i < c.columns; ++i) {
            head += u" h |";
            rule += u" --- |";
            row += u" " + wide + u" |";
        }
        f.load(u"intro\n\n" + head + u"\n" + rule + u"\n" + row + u"\n\nend");
        ASSERT_EQ(f.tables.views().size(), 1u);
        const MarkdownTableBlockView& view = *f.tables.views().begin()->second.view;
        const ui::Rect frame = view.frame();
        SCOPED_TRACE(c.columns);
        if (c.centred) {
            EXPECT_EQ(frame.width(), view.preferredContentSize().width);
            EXPECT_GT(frame.width(), 700);
            EXPECT_DOUBLE_EQ(frame.midX(), 500);
        } else {
            EXPECT_EQ(frame.minX(), c.minX);
            EXPECT_EQ(frame.maxX(), c.maxX);
            EXPECT_EQ(view.preferredContentSize().width, 936);
        }
    }
}

// A note whose table stands below 100 lines of text, in a scroll view 400 points tall: the shape
// in which the host must follow scrolling on its own.
struct ScrollingFixture {
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    ui::ScrollView* scroll = nullptr;
    ui::TextView* text = nullptr;
    MarkdownTableBlockHost tables{queue};
    std::shared_ptr<ui::UndoManager> undo = std::make_shared<ui::UndoManager>();

    explicit ScrollingFixture(bool editable = true) {
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        auto root = std::make_unique<ui::ScrollView>(ui::Rect{0, 0, 1000, 400});
        scroll = root.get();
        host.setRootView(std::move(root));
        auto view = std::make_unique<ui::TextView>(ui::Rect{0, 0, 1000, 400}, nullptr,
                                                   std::make_unique<MarkdownLayoutManager>());
        text = view.get();
        scroll->setDocumentView(std::move(view));
        text->setTextContainerInset({150, 10});
        text->textContainer().setLineFragmentPadding(0);
        text->setEditable(editable);
        text->setUndoManager(undo);
        std::u16string note;
        for (int i = 0; i < 100; ++i) note += u"line\n";
        note += u"\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\n";
        for (int i = 0; i < 40; ++i) note += u"after\n";
        text->setString(note);
        MarkdownTableBlocks::install(text->textStorage());
        text->layoutManager().ensureLayoutForContainer();
        text->sizeToFit();
        tables.documentUndoManager = undo;
        tables.attach(text);
    }
    ~ScrollingFixture() {
        tables.removeAll();
        host.setRootView(nullptr);
        ui::FontBackend::setStandard(previous);
    }
    std::int64_t placeholder() const { return static_cast<std::int64_t>(text->string().find(u'\u2003')); }
    // The top of a character's line in the text view.
    double lineTop(std::int64_t character) const {
        ui::LayoutManager& layout = text->layoutManager();
        return layout.lineFragmentRect(layout.glyphRangeForCharacterRange({character, 0}).location).minY() +
               text->textContainerOrigin().y;
    }
    // Scrolls so that the table's line starts `below` points under the visible area's bottom.
    void scrollTableBelowBottom(double below) { scroll->scrollTo({0, lineTop(placeholder()) - below - 400}); }
};

TEST(MarkdownTableBlockHost, ScrollingAloneBringsTablesIntoTheScanAreaAndKeepsTheirViews) {
    ScrollingFixture f;
    // 250 points below the visible area lies outside the 200-point margin: no view yet.
    f.scrollTableBelowBottom(250);
    f.tables.sync();
    EXPECT_TRUE(f.tables.views().empty());
    // A scroll step of 100 points syncs by itself: the table, now 150 below, has its view.
    f.scrollTableBelowBottom(150);
    ASSERT_EQ(f.tables.views().size(), 1u);
    MarkdownTableBlockView* view = f.tables.views().begin()->second.view;
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->frame().minY(), f.lineTop(f.placeholder()));
    auto attachment = f.tables.views().begin()->second.attachment.lock();
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->hostedView(), view);

    // An edit in a cell, then the table scrolled far away and back: the same view and cells,
    // the edit still undoable on the note's manager.
    const auto cells = view->cellViews();
    MarkdownTableBlockCellTextView* cell = cells[1][0];
    cell->setSelectedRange({1, 0});
    cell->insertText(u"5");
    ASSERT_TRUE(f.undo->canUndo());
    f.scroll->scrollTo({0, 0});
    EXPECT_TRUE(view->isHidden());
    f.scrollTableBelowBottom(-100);
    ASSERT_EQ(f.tables.views().size(), 1u);
    EXPECT_EQ(f.tables.views().begin()->second.view, view);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->cellViews(), cells);
    EXPECT_EQ(cells[1][0]->string(), u"15");
    EXPECT_EQ(cells[1][0]->selectedRange().location, 2);
    EXPECT_TRUE(f.undo->canUndo());

    // A cell being edited keeps its table shown while the note scrolls far away.
    ASSERT_TRUE(f.host.makeFirstResponder(cells[0][1]));
    f.scroll->scrollTo({0, 0});
    EXPECT_FALSE(view->isHidden());
    ASSERT_TRUE(f.host.makeFirstResponder(f.text));
    f.scroll->scrollTo({0, 1});
    EXPECT_TRUE(view->isHidden());

    // Once the host lets go, scrolling reaches it no more, and the attachment forgets its view.
    f.tables.removeAll();
    EXPECT_EQ(attachment->hostedView(), nullptr);
    f.scrollTableBelowBottom(-100);
    EXPECT_TRUE(f.tables.views().empty());
}

TEST(MarkdownTableBlockHost, AResizedTableKeepsAnInvisiblePlaceholderAsTallAsItAndMovesTheTextBelow) {
    ScrollingFixture f;
    f.scrollTableBelowBottom(-100);
    ASSERT_EQ(f.tables.views().size(), 1u);
    MarkdownTableBlockView& view = *f.tables.views().begin()->second.view;
    auto attachment = f.tables.views().begin()->second.attachment.lock();
    const std::int64_t placeholder = f.placeholder();
    const std::int64_t after = static_cast<std::int64_t>(f.text->string().find(u"after"));
    // A restyle gave the placeholder a body font and colour meanwhile.
    ui::TextStorage& storage = f.text->textStorage();
    storage.addAttribute(ui::AttributeKey::font(), ui::Font::system(14), {placeholder, 2});
    storage.addAttribute(ui::AttributeKey::foregroundColor(), ui::Color::black(), {placeholder, 2});
    f.text->layoutManager().ensureLayoutForContainer();
    const double height = attachment->displaySize().height;
    const double afterTop = f.lineTop(after);

    view.applyStructure(MarkdownTableBlockStructureAction::insertRowBelow, 1, 0);
    f.text->layoutManager().ensureLayoutForContainer();
    // The new row and its border.
    const double rowHeight = view.rowHeights().back();
    EXPECT_DOUBLE_EQ(attachment->displaySize().height, height + rowHeight + 1);
    EXPECT_DOUBLE_EQ(f.lineTop(after), afterTop + rowHeight + 1) << "the text below moves down with the table";
    for (const std::int64_t i : {placeholder, placeholder + 1}) {
        const auto font = storage.attribute(ui::AttributeKey::font(), i);
        ASSERT_TRUE(font && font->get<ui::Font>());
        EXPECT_LT(font->get<ui::Font>()->pointSize(), 0.01);
        const auto colour = storage.attribute(ui::AttributeKey::foregroundColor(), i);
        ASSERT_TRUE(colour && colour->get<ui::ColorValue>());
        EXPECT_EQ(*colour->get<ui::ColorValue>(), ui::ColorValue(ui::Color::clear()));
        const auto block = storage.attribute(MarkdownAttributeKeys::markdownTableBlock(), i);
        EXPECT_EQ(block ? block->object<MarkdownTableBlockAttachment>() : nullptr, attachment);
    }
}

TEST(MarkdownTableBlockHost, AReadOnlyNoteGivesItsTablesReadOnlyCells) {
    ScrollingFixture f(false);
    f.scrollTableBelowBottom(-100);
    ASSERT_EQ(f.tables.views().size(), 1u);
    const MarkdownTableBlockView& view = *f.tables.views().begin()->second.view;
    EXPECT_FALSE(view.isEditable());
    for (const auto& row : view.cellViews())
        for (const auto* cell : row) EXPECT_FALSE(cell->isEditable());
    // Its cells offer the plain text items, no table actions.
    const auto menu = view.cellViews()[1][0]->menuForEvent({});
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->find(u"Copy"));
    EXPECT_FALSE(menu->find(u"Add Row Below"));
}

}  // namespace
}  // namespace tovu
