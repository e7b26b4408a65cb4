/*
 * Tests the chat message view from Markdown source to block frames, recorded drawing, link clicks
 * and code selection. A view gets its height from heightForWidth at the width it will have, and
 * the tests then read its block frames or draw it into a recording context. Interaction tests put
 * the view in a host and send mouse and key events through it, with handlers and a pasteboard that
 * capture the results. Link positions are found by probing the view, so they don't depend on exact
 * font metrics.
 */
#include "TovuMarkdownEditor/ChatText/ChatMarkdownText.h"

#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Pasteboard/Pasteboard.h"
#include "TovuUI/TextView/TextView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tovu {
namespace {

using Kind = ChatMarkdownBlock::Kind;
using Item = ui::RecordingContext::Item;

const ui::Appearance light(ui::Appearance::Name::light);

// Draws the view together with its subviews, so the glyphs of a code block, which lives in a text
// view of its own, are among the items.
std::vector<Item> drawn(ChatMarkdownText& view) {
    ui::RecordingContext context;
    view.displayTree(context, view.frame());
    return context.items();
}

// The first point of each link the view shows, found by asking the view along its lines.
std::map<std::string, ui::Point> linkPoints(const ChatLinkView& view) {
    std::map<std::string, ui::Point> points;
    for (double y = 1; y < view.frame().height(); y += 2) {
        // Probes each point along a row and stores a spot one point to the right of the first hit,
        // so that a click lands within the link and not on its edge. emplace keeps the first spot
        // per address, so later rows don't replace it, and two links with the same address would
        // count as one.
        for (double x = 0; x < view.frame().width(); x += 1) {
            if (const auto link = view.linkAt({x + 0.5, y})) points.emplace(*link, ui::Point{x + 1.5, y});
        }
    }
    return points;
}

TEST(ChatMarkdownText, LaysBlocksOutWithTheirSpacing) {
    // The source makes six blocks: the two bullets form one list, and "1.", "2)" and "10." form
    // another despite their different delimiters and the gap in numbering.
    ChatMarkdownText view(
        "# Plan\nIntro with **bold** text that is long enough to wrap onto a second line here.\n"
        "- one\n- two\n1. a\n2) b\n10. c\n> quoted\n```swift\n  let x = 1\n\n```");
    view.setFrame({0, 0, 300, view.heightForWidth(300)});
    const auto& frames = view.blockFrames();
    ASSERT_EQ(frames.size(), 6u);
    const Kind kinds[] = {Kind::heading, Kind::paragraph, Kind::bullet, Kind::numbered, Kind::quote, Kind::code};
    for (std::size_t index = 0; index < frames.size(); ++index) {
        EXPECT_EQ(frames[index].kind, kinds[index]);
        EXPECT_EQ(frames[index].frame.minX(), 0);
        EXPECT_EQ(frames[index].frame.width(), 300);
        // Neighbouring blocks are 8 points apart. Nothing follows the last one, so the view's
        // height equals that block's bottom edge.
        if (index > 0) {
            EXPECT_DOUBLE_EQ(frames[index].frame.minY() - frames[index - 1].frame.maxY(), 8) << index;
        }
    }
    EXPECT_DOUBLE_EQ(view.heightForWidth(300), frames.back().frame.maxY());

    // A heading has 2 extra points above its text, inside its own frame and in addition to the gap
    // between blocks.
    const auto& heading = frames[0];
    EXPECT_DOUBLE_EQ(heading.texts[0].minY() - heading.frame.minY(), 2);
    EXPECT_DOUBLE_EQ(heading.frame.height(), heading.texts[0].height() + 2);
    // The paragraph wraps at the view's width.
    EXPECT_GT(frames[1].texts[0].height(), 1.5 * frames[4].texts[0].height());

    for (const auto* list : {&frames[2], &frames[3]}) {
        // List rectangles alternate between marker and text, so two bullets give 4 and three
        // numbered items give 6. The loop therefore steps by two.
        ASSERT_EQ(list->texts.size(), list == &frames[2] ? 4u : 6u);
        for (std::size_t item = 0; item < list->texts.size(); item += 2) {
            const ui::Rect& marker = list->texts[item];
            const ui::Rect& text = list->texts[item + 1];
            EXPECT_DOUBLE_EQ(text.minX(), marker.width() + 6);
            EXPECT_DOUBLE_EQ(text.minY(), marker.minY());
            // The 3-point gap is measured from whichever reaches lower in the previous item, its
            // marker or its text, so a text that wraps pushes the next item down.
            if (item > 0) {
                EXPECT_DOUBLE_EQ(marker.minY() - std::max(list->texts[item - 2].maxY(), list->texts[item - 1].maxY()),
                                 3);
            }
        }
    }

    const auto& quote = frames[4];
    EXPECT_EQ(quote.texts[0].minX(), 10);
    const auto& code = frames[5];
    // The code is inset by 8 points from the block's left and top edges. The same inset below the
    // text makes the frame 16 points taller than it.
    EXPECT_EQ(code.texts[0].origin, (ui::Point{8, code.frame.minY() + 8}));
    EXPECT_DOUBLE_EQ(code.frame.height(), code.texts[0].height() + 16);

    // The quotation's bar and the code's rounded background, in their fills.
    bool bar = false, background = false;
    // The fills are searched by colour and exact bounds, so the test doesn't depend on the order
    // in which they are drawn.
    for (const Item& item : drawn(view)) {
        if (item.kind != ui::RecordingContext::Kind::fillPath) continue;
        // The bar is 2 points wide at the left edge and as tall as the quoted text, which itself
        // starts at x = 10.
        if (item.color == ui::SystemColors::quaternaryFill().resolved(light) &&
            item.bounds == ui::Rect(0, quote.texts[0].minY(), 2, quote.texts[0].height())) {
            bar = true;
        }
        if (item.color == ui::SystemColors::quinaryFill().resolved(light) && item.bounds == code.frame)
            background = true;
    }
    EXPECT_TRUE(bar);
    EXPECT_TRUE(background);
}

TEST(ChatMarkdownText, DrawsMarkersHeadingsInlineStylesAndCodeAsWritten) {
    ChatMarkdownText view(
        "# One\n## Two\n### Three\n###### Six\n"
        "**bold** *it* `mono` [web](https://example.org)\n\n"
        "1. a\n2) b\n10. c\n- d\n```\n**not bold** [[Not a link]]\n```");
    view.setFrame({0, 0, 400, view.heightForWidth(400)});
    // Runs are looked up by their characters, and emplace keeps the first of any duplicates. The
    // "|" added after each run in the joined string stops a search from matching text that spans
    // two neighbouring runs.
    std::map<std::u16string, Item> runs;
    std::u16string all;
    for (const Item& item : drawn(view)) {
        if (item.kind != ui::RecordingContext::Kind::glyphs) continue;
        runs.emplace(item.characters, item);
        all += item.characters + u"|";
    }
    // Heading sizes go 16, 14, 13 and stay at 13 for level six. Numbered markers follow the item's
    // position, so "2)" is drawn as "2." and "10." as "3.", while "-" becomes a bullet sign.
    const struct {
        std::u16string text;
        double size;
        const char* fontName;  // part of the font's name
    } expected[] = {
        {u"One", 16, "Bold"},  {u"Two", 14, "Bold"},   {u"Three", 13, "Bold"},    {u"Six", 13, "Bold"},
        {u"bold", 13, "Bold"}, {u"it", 13, "Oblique"}, {u"mono", 13, "Mono"},     {u"1.", 13, "DejaVuSans"},
        {u"2.", 13, "DejaVu"}, {u"3.", 13, "DejaVu"},  {u"\u2022", 13, "DejaVu"},
    };
    for (const auto& test : expected) {
        // Copying UTF-16 units into bytes loses anything beyond ASCII, which is acceptable here
        // because the result appears in failure messages only.
        SCOPED_TRACE(std::string(test.text.begin(), test.text.end()));
        const auto found = runs.find(test.text);
        ASSERT_NE(found, runs.end()) << std::string(all.begin(), all.end());
        EXPECT_EQ(found->second.fontSize, test.size);
        EXPECT_NE(found->second.fontName.find(test.fontName), std::string::npos) << found->second.fontName;
    }
    // Markers in the secondary colour, links in the link colour; the written number 10 is not shown.
    EXPECT_EQ(runs.at(u"1.").color, ui::SystemColors::secondaryLabel().resolved(light));
    EXPECT_EQ(runs.at(u"web").color, ui::SystemColors::link().resolved(light));
    EXPECT_EQ(all.find(u"10"), std::u16string::npos);
    // Inside a code block, emphasis markers and double brackets stay literal and form one
    // monospaced run.
    EXPECT_NE(all.find(u"**not bold** [[Not a link]]"), std::u16string::npos) << std::string(all.begin(), all.end());
    EXPECT_NE(runs.at(u"**not bold** [[Not a link]]").fontName.find("Mono"), std::string::npos);
}

TEST(ChatMarkdownText, ClicksOpenNoteLinksThroughTheHostWebLinksThroughTheOpenerAndNothingElse) {
    // Of the eight links, two are wikilinks for the note handler, and the https and mailto ones go
    // to the opener. The other four reach neither, including the one that spells out a tovu-note
    // address.
    const std::string message =
        "See [[Plan]], [[Road map|the map]], [web](https://example.org/a), [mail](mailto:a@example.org), "
        "[f](file:///etc/passwd), [s](smb://host/share), [odd](tovu-note://open/%25) and [x](custom:thing).";
    // The second pass gives the view an empty handler: clicking a wikilink must then do nothing,
    // and must not fall through to the opener.
    for (const bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback);
        std::vector<std::string> notes, opened;
        ui::ViewHost host;
        auto made = std::make_unique<ChatMarkdownText>(
            message, withCallback
                         ? ChatLinkView::WikilinkHandler([&](const std::string& target) { notes.push_back(target); })
                         : ChatLinkView::WikilinkHandler());
        // Replacing the opener records the addresses instead of launching anything.
        made->linkOpener = [&](const std::string& url) { opened.push_back(url); };
        ChatMarkdownText& view = *made;
        // The frame starts at 0, 0 and the view becomes the host's root, so points found in the
        // view can be sent to the host unchanged.
        view.setFrame({0, 0, 420, view.heightForWidth(420)});
        host.setRootView(std::move(made));
        const auto points = linkPoints(view);
        ASSERT_EQ(points.size(), 8u);
        for (const auto& [url, point] : points) {
            EXPECT_EQ(view.cursorAt(point), ui::Cursor::pointingHand);
            host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, point});
            host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, point});
        }
        EXPECT_EQ(notes, withCallback ? (std::vector<std::string>{"Plan", "Road map"}) : std::vector<std::string>{});
        // Clicks follow the map's key order, not the order in the message; sorting keeps the check
        // independent of it.
        std::sort(opened.begin(), opened.end());
        EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "mailto:a@example.org"}));
        // A press on one link released over another opens neither.
        const ui::Point web = points.at("https://example.org/a");
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, web});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, points.at("mailto:a@example.org")});
        // Still the two addresses from the earlier clicks, so the mismatched press and release
        // added nothing.
        EXPECT_EQ(opened.size(), 2u);
        EXPECT_EQ(view.cursorAt({419, 1}), ui::Cursor::arrow);
    }
}

TEST(ChatMarkdownText, CodeCanBeSelectedAndCopiedButNotChanged) {
    ui::ViewHost host;
    auto made = std::make_unique<ChatMarkdownText>("Before\n```\nlet x = 1\n  let y = 2\n```\nAfter");
    ChatMarkdownText& view = *made;
    view.setFrame({0, 0, 300, view.heightForWidth(300)});
    host.setRootView(std::move(made));
    // Paragraphs are drawn by the message view itself, so the code block's text view is the sole
    // subview.
    ASSERT_EQ(view.subviews().size(), 1u);
    auto* code = dynamic_cast<ui::TextView*>(view.subviews()[0].get());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->frame(), view.blockFrames()[1].texts[0]);
    ui::Pasteboard board;
    // The text view keeps using this board through the pointer, so the copied text can be read
    // back from it below.
    code->setPasteboard(&board);

    const ui::Rect frame = code->frame();
    const ui::Point start{frame.minX() + 1, frame.minY() + 3};
    // The drag ends near the bottom of the last line and well to the right of its text, so the
    // selection takes in both lines.
    const ui::Point end{frame.minX() + 200, frame.maxY() - 3};
    EXPECT_EQ(host.cursorAt(start), ui::Cursor::iBeam);
    host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, start});
    host.dispatchMouse({ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, end});
    host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, end});
    // The click must move the focus to the code's text view, or the key commands below would not
    // reach it.
    EXPECT_EQ(host.firstResponder(), code);
    host.dispatchKey({ui::Key::character, u"c", u"c", ui::commandKey});
    EXPECT_EQ(board.stringForType(), "let x = 1\n  let y = 2");
    // Cut and plain typing are sent while the code is still selected, the state in which an
    // editable view would lose its text.
    host.dispatchKey({ui::Key::character, u"x", u"x", ui::commandKey});
    host.dispatchKey({ui::Key::character, u"z", u"z", 0});
    EXPECT_EQ(code->string(), u"let x = 1\n  let y = 2");
}

TEST(ChatMarkdownText, AnEmptyMessageShowsNothing) {
    ChatMarkdownText view("");
    // With no blocks there is no spacing either, so a height of 0 is what the view itself asks
    // for.
    view.setFrame({0, 0, 300, 0});
    EXPECT_TRUE(view.blockFrames().empty());
    EXPECT_EQ(view.heightForWidth(300), 0);
    EXPECT_TRUE(drawn(view).empty());
}

}  // namespace
}  // namespace tovu
