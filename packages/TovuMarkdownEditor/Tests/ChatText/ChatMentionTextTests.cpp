/*
 * Checks how `[[target|label]]` tokens in plain chat text become linked labels behind an icon
 * placeholder. The first two tests call the static `rendered` and read the attributes at known
 * offsets. The last one builds a real view, records what it draws, then uses the recorded label
 * position to aim a click. That order matters, since the click point comes from the drawing.
 */
#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"
#include "TovuMarkdownEditor/ChatText/ChatMentionText.h"

#include "TovuMarkdown/ChatText/ChatNoteLinks.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using ui::AttributeKey;

const ui::Font font = ui::Font::system(13);
const ui::ColorValue red(ui::Color{0.9, 0.1, 0.1, 1});

TEST(ChatMentionText, ShowsEachTokenAsAnIconASpaceAndItsLabelLinkedToItsTarget) {
    // Offsets count UTF-16 units. In the first case "Ask " takes 0 to 3, the no-break space that
    // holds the icon is 4, the plain space 5 and the label starts at 6, so the icon is at `label -
    // 2`.
    const struct {
        const char* text;
        std::u16string shown;
        std::int64_t label;  // where the label starts
        const char* target;
    } cases[] = {
        {"Ask [[Plan|the plan]] now", u"Ask \u00A0 the plan now", 6, "Plan"},
        {"[[Plan]]", u"\u00A0 Plan", 2, "Plan"},
        {"[[ |x]]", u"\u00A0 x", 2, ""},
        {"[[a]][[b]]", u"\u00A0 a\u00A0 b", 2, "a"},
    };
    // Without a colour the icon takes the label colour and the text the link colour; a given
    // colour replaces both.
    for (const std::optional<ui::ColorValue>& color : {std::optional<ui::ColorValue>(), std::optional(red)}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.text);
            const ui::AttributedString shown = ChatMentionText::rendered(test.text, color, font);
            EXPECT_EQ(shown.string(), test.shown);
            const ui::Attributes icon = shown.attributes(test.label - 2);
            const ui::Attributes label = shown.attributes(test.label);
            EXPECT_EQ(*icon.get(ChatComposerStyle::mentionIcon()),
                      ui::AttributeValue(color.value_or(ui::ColorValue(ui::SystemColors::label()))));
            EXPECT_EQ(*label.get<std::string>(AttributeKey::link()), ChatNoteLinks::noteURL(test.target));
            EXPECT_EQ(label.get<ui::Font>(AttributeKey::font())->weight(), ui::FontWeight::bold);
            EXPECT_EQ(*label.get<ui::ColorValue>(AttributeKey::foregroundColor()),
                      color.value_or(ui::ColorValue(ui::SystemColors::link())));
            // The space between icon and label is plain text.
            EXPECT_FALSE(shown.attributes(test.label - 1).contains(AttributeKey::link()));
        }
    }
    // A blank target still makes a link, with nothing after the last slash.
    EXPECT_EQ(*ChatMentionText::rendered("[[ |x]]", {}, font).attributes(2).get<std::string>(AttributeKey::link()),
              "tovu-note://open/");
}

TEST(ChatMentionText, TextWithoutTokensIsShownVerbatim) {
    // Blank brackets and brackets with a line break inside are not tokens, and Markdown marks stay
    // as typed.
    const std::string text = "No **tokens** [here](https://example.org), [[ ]] or [[a\nb]] `at all`";
    const ui::AttributedString shown = ChatMentionText::rendered(text, red, font);
    EXPECT_EQ(shown.string(), u"No **tokens** [here](https://example.org), [[ ]] or [[a\nb]] `at all`");
    // A single run means that no part of the text got attributes of its own.
    EXPECT_EQ(shown.runs().size(), 1u);
    EXPECT_FALSE(shown.attributes(0).contains(AttributeKey::link()));
}

TEST(ChatMentionText, DrawsTheIconOnItsPlaceholderAndOpensTheNoteOnAClick) {
    std::vector<std::string> notes, opened;
    ui::ViewHost host;
    auto made = std::make_unique<ChatMentionText>("Ask [[Plan|the plan]] now", std::nullopt,
                                                  [&](const std::string& target) { notes.push_back(target); });
    made->linkOpener = [&](const std::string& url) { opened.push_back(url); };
    // The host takes ownership below, so this reference, not `made`, is what stays usable after
    // the move.
    ChatMentionText& view = *made;
    view.setFrame({0, 0, 300, view.heightForWidth(300)});
    host.setRootView(std::move(made));

    ui::RecordingContext context;
    view.draw(context, view.bounds());
    std::vector<ui::RecordingContext::Item> icons;
    double labelX = -1;
    for (const auto& item : context.items()) {
        if (item.kind == ui::RecordingContext::Kind::image) icons.push_back(item);
        if (item.kind == ui::RecordingContext::Kind::glyphs && item.characters == u"the plan")
            labelX = item.bounds.minX();
    }
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_NEAR(icons[0].bounds.width(), 11.7, 0.01);
    // The label follows the icon and one space.
    EXPECT_NEAR(labelX - icons[0].bounds.minX(), 11.7 + font.width(u" "), 0.01);

    // The view sits at the host's origin, so one point serves both `cursorAt` and the host's mouse
    // events.
    const ui::Point onLabel{labelX + 5, view.frame().height() / 2};
    EXPECT_EQ(view.cursorAt(onLabel), ui::Cursor::pointingHand);
    host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, onLabel});
    host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, onLabel});
    // The handler gets the bare target, not the URL, and the general link opener is left alone.
    EXPECT_EQ(notes, std::vector<std::string>{"Plan"});
    EXPECT_TRUE(opened.empty());
    // The plain text around the token is no link.
    EXPECT_EQ(view.cursorAt({2, view.frame().height() / 2}), ui::Cursor::arrow);
}

}  // namespace
}  // namespace tovu
