#include "EditorHarness.h"

#include "TovuPlatform/text/SpellChecker.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;
using testing::Editor;

// A right click on the middle of a character, in root coordinates.
ui::MouseEvent clickOn(const Editor& e, std::int64_t index) {
    const ui::Rect box = e.view->layoutManager().boundingRect({index, 1});
    const ui::Point origin = e.view->textContainerOrigin();
    ui::MouseEvent event;
    event.button = ui::MouseEvent::Button::right;
    event.location =
        e.view->convertToRoot({box.x() + origin.x + box.width() / 2, box.y() + origin.y + box.height() / 2});
    return event;
}

std::string topLevel(const ui::Menu& menu) {
    std::string out;
    for (const auto& item : menu.items())
        out += (item.isSeparator ? std::string("-") : platform::toUTF8(item.title)) + "|";
    return out;
}

TEST(EditorContextMenu, MarkdownSubmenusShowTheSelectionsFormatting) {
    Editor e(u"## Title with **bold** text\n");
    e.view->setSelectedRange({16, 0});  // inside "bold"
    auto menu = e.view->menuForEvent(clickOn(e, 16));
    EXPECT_EQ(topLevel(*menu), "Format|Paragraph|Insert|-|Cut|Copy|Paste|");
    const std::string outline = menu->outline();
    for (const char* expected :
         {"  [x] Bold\n", "  Italic\n", "    Red\n", "  [x] Heading 2\n", "  Body\n", "  Location\u2026\n"})
        EXPECT_NE(outline.find(expected), std::string::npos) << expected << "\n" << outline;
    EXPECT_EQ(menu->find(u"Red")->image->width, 12) << "a swatch";
    for (const auto& item : menu->items()) EXPECT_TRUE(item.keyEquivalent.empty());

    // Choosing "Italic" runs the command at the selection as one edit.
    e.view->setSelectedRange({3, 5});
    menu = e.view->menuForEvent(clickOn(e, 3));
    ASSERT_TRUE(menu->choose({u"Format", u"Italic"}));
    EXPECT_EQ(platform::toUTF8(e.view->string()), "## *Title* with **bold** text\n");
    EXPECT_EQ(e.kinds(), std::vector<testing::Kind>{testing::Kind::paste});
    ASSERT_TRUE(e.view->menuForEvent(clickOn(e, 3))->choose({u"Paragraph", u"Body"}));
    EXPECT_EQ(platform::toUTF8(e.view->string()), "*Title* with **bold** text\n");
}

TEST(EditorContextMenu, TemplatesRecordingAndTheLockedView) {
    Editor e(u"text\n");
    std::vector<std::string> chosen;
    e.session->selectTemplateMenuItem = [&](const std::string& id, Utf16Range r) {
        chosen.push_back(id + "@" + std::to_string(r.location));
    };
    e.session->recordAudio = [] { return std::function<void(Utf16Range)>(); };  // offers nothing
    EXPECT_EQ(topLevel(*e.view->menuForEvent(clickOn(e, 1))), "Format|Paragraph|Insert|-|Cut|Copy|Paste|");

    e.session->templateMenuItems = {{"daily", u"Daily"}, {"meeting", u"Meeting"}};
    e.session->recordAudio = [&] {
        return std::function<void(Utf16Range)>(
            [&](Utf16Range r) { chosen.push_back("record@" + std::to_string(r.location)); });
    };
    e.view->setSelectedRange({2, 0});
    auto menu = e.view->menuForEvent(clickOn(e, 1));
    EXPECT_EQ(topLevel(*menu), "Format|Paragraph|Insert|Insert Template|Record Audio|-|Cut|Copy|Paste|");
    EXPECT_EQ((*menu)[4].symbolName, "waveform");
    EXPECT_TRUE(menu->choose({u"Insert Template", u"Meeting"}));
    EXPECT_TRUE(menu->choose({u"Record Audio"}));
    EXPECT_EQ(chosen, (std::vector<std::string>{"meeting@2", "record@2"}));

    e.view->setEditable(false);
    EXPECT_EQ(topLevel(*e.view->menuForEvent(clickOn(e, 1))), "Cut|Copy|Paste|-|Insert Template|");
}

TEST(EditorContextMenu, AddToDictionaryOnlyForAWordTheCheckerFlagsWhole) {
    auto checker = platform::SpellChecker::open("en_US");
    ASSERT_NE(checker, nullptr);
    Editor e(u"a quikc word 1234\n");
    e.view->spellChecker = checker.get();
    std::vector<std::u16string> added;
    auto menuAt = [&](std::int64_t i) { return topLevel(*e.view->menuForEvent(clickOn(e, i))); };
    EXPECT_EQ(menuAt(3), "Format|Paragraph|Insert|-|Cut|Copy|Paste|") << "no dictionary hook yet";
    e.session->addWordToDictionary = [&](const std::u16string& word) { added.push_back(word); };
    auto menu = e.view->menuForEvent(clickOn(e, 3));
    EXPECT_EQ(topLevel(*menu), "Add to Dictionary|-|Format|Paragraph|Insert|-|Cut|Copy|Paste|");
    EXPECT_TRUE(menu->choose(0));
    EXPECT_EQ(added, std::vector<std::u16string>{u"quikc"});
    EXPECT_EQ(menuAt(9), "Format|Paragraph|Insert|-|Cut|Copy|Paste|") << "a correct word";
    EXPECT_EQ(menuAt(14), "Format|Paragraph|Insert|-|Cut|Copy|Paste|") << "no letter";

    // A click beside the line's end hits no word.
    ui::MouseEvent beside = clickOn(e, 3);
    beside.location.x += 300;
    EXPECT_FALSE(e.view->misspelledWordRange(beside));
}

TEST(EditorContextMenu, ARightClickPopsTheMenuUpThroughTheHost) {
    Editor e(u"text\n");
    std::shared_ptr<ui::Menu> shown;
    e.host.onPopUpMenu = [&](std::shared_ptr<ui::Menu> menu, ui::Point) { shown = std::move(menu); };
    e.host.dispatchMouse(clickOn(e, 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->indexOfTitle(u"Format"));
}

}  // namespace
}  // namespace tovu
