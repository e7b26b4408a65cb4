#include "TovuMarkdownEditor/Tables/MarkdownTableBlockHost.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Text/ParagraphStyle.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/TextView/UndoManager.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

struct Fixture {
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    ui::TextView* text = nullptr;
    MarkdownTableBlockHost tables{queue};
    std::vector<std::shared_ptr<MarkdownTableBlockAttachment>> changed;

    Fixture() {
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
    ~Fixture() {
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
    Fixture f;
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
        Fixture f;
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

}  // namespace
}  // namespace tovu
