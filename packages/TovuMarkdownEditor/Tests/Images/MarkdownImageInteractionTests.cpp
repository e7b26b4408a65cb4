/*
 * Drives the picture menu, the hover chips and Quick Look of a Markdown text view through
 * simulated mouse events, and checks their effects on the note text, the pasteboard and the
 * preview panel. Each test builds a Note, which wires a real text view, image store and
 * interaction together and waits until its local picture is decoded. An event is turned into a
 * context, a menu is built from that context, and choosing an item runs the interaction's
 * callbacks. Edits come back through applyEdit, which marks the text again so that the next
 * context sees current attributes.
 */
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;
namespace keys = MarkdownAttributeKeys;
using ui::Rect;
using ui::Utf16Range;

// A text view whose note holds pictures on lines of their own (100 points high), marked as the
// styler marks them, over an image store that reads a folder; the text view applies edits.
struct Note {
    // Declaration order matters: members are destroyed in reverse, so the interaction goes before
    // the panel, the host with its text view, and the store, all of which it points to. The store
    // likewise goes before the main queue it was built on.
    testing::TemporaryDirectory folder;
    platform::MainQueue main;
    MarkdownImageStore store{main};
    ui::Pasteboard pasteboard;
    ui::ViewHost host;
    // Not owning: the host takes the view in setRootView, and this pointer stays valid as long as
    // the host keeps it.
    ui::TextView* textView = nullptr;
    ui::PreviewPanel panel;
    std::unique_ptr<MarkdownImageInteraction> interaction;
    std::vector<fs::path> opened, revealed;

    Note() {
        // Writes an 80 by 40 red picture. The path stands in single quotes for the shell, so a
        // folder name with spaces works.
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=80x40 -frames:v 1 '" +
                                    (folder / "pic.png").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        store.resolve = [this](const std::string& name) -> std::optional<fs::path> {
            if (fs::exists(folder / name)) return folder / name;
            return std::nullopt;
        };
        store.setAvailableWidth(400);
        auto view =
            std::make_unique<ui::TextView>(Rect{0, 0, 400, 1000}, nullptr, std::make_unique<MarkdownLayoutManager>());
        textView = view.get();
        host.setRootView(std::move(view));
        textView->textContainer().setLineFragmentPadding(0);
        textView->setPasteboard(&pasteboard);
        // The cast holds because the view was constructed just above with a MarkdownLayoutManager.
        // Layout manager and interaction must share one store, so that what is drawn and what the
        // menu acts on agree.
        static_cast<MarkdownLayoutManager&>(textView->layoutManager()).images = &store;
        interaction = std::make_unique<MarkdownImageInteraction>(*textView);
        interaction->images = &store;
        interaction->panel = &panel;
        // Stands in for the editor's edit path. Marking again after the replacement is needed
        // because the attributes are derived from the text: after "|200" is written, the size
        // attribute exists only once mark() has read it.
        interaction->applyEdit = [this](const MarkdownEdit& edit) {
            textView->textStorage().replaceCharacters(edit.range, std::u16string_view(edit.replacement));
            mark();
        };
        interaction->openFile = [this](const fs::path& file) { opened.push_back(file); };
        interaction->revealFile = [this](const fs::path& file) { revealed.push_back(file); };
        interaction->applicationName = [](const fs::path&) {
            return std::optional<std::string>("Image Viewer.desktop");
        };
        textView->setString(u"![a](pic.png)\n![b](https://example.com/p.png)\nafter");
        mark();
        // The first request starts the load and the wait below drives the main queue until it has
        // ended, so every test begins with a decoded local picture.
        store.entry("pic.png");
        EXPECT_TRUE(testing::runMainQueueUntil(
            main, [&] { return store.entry("pic.png").isReady(); }, std::chrono::seconds(20)));
    }
    // Marks every "![…](…)" line as a block picture, as the styler does, and lays the text out.
    void mark() {
        ui::TextStorage& storage = textView->textStorage();
        const std::u16string text(storage.string());
        std::size_t start = 0;
        // Running up to and including text.size() lets an empty text, or the empty line after a
        // final line break, pass through once. The last line sets start to size + 1, which ends
        // the loop.
        while (start <= text.size()) {
            std::size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos) end = text.size();
            const std::u16string line = text.substr(start, end - start);
            const auto open = line.find(u"](");
            if (line.starts_with(u"![") && open != std::u16string::npos && line.ends_with(u")")) {
                const Utf16Range range{static_cast<std::int64_t>(start), static_cast<std::int64_t>(line.size())};
                ui::ParagraphStyle tall;
                tall.minimumLineHeight = 100;
                // The tall style also covers the line break after the picture. Each note text
                // marked here has more text after its last picture line, so that extra unit
                // exists.
                storage.addAttribute(ui::AttributeKey::paragraphStyle(), tall, {range.location, range.length + 1});
                // For "![a](pic.png)" the "](" is at 3, so the address starts at 5 and is 13 - 3 -
                // 3 = 7 units long: "pic.png".
                storage.addAttribute(keys::markdownImage(),
                                     platform::toUTF8(line.substr(open + 2, line.size() - open - 3)), range);
                // Only a bar before the "](" gives a size; one inside the address does not count.
                // In "![a|200](pic.png)" the bar is at 3 and the "](" at 7, which leaves "200".
                if (const auto bar = line.find(u'|'); bar != std::u16string::npos && bar < open)
                    storage.addAttribute(keys::markdownImageSize(),
                                         platform::toUTF8(line.substr(bar + 1, open - bar - 1)), range);
            }
            start = end + 1;
        }
        textView->layoutManager().ensureLayoutForContainer();
    }
    // A mouse event over the picture of the n-th line (root coordinates).
    ui::MouseEvent over(int line, double dx = 20) const {
        return {ui::MouseEvent::Type::moved, ui::MouseEvent::Button::right, {dx, line * 100.0 + 30}};
    }
    // A mouse event over the picture whose text starts at a unit.
    ui::MouseEvent overUnit(std::int64_t index) const {
        const Rect line = textView->layoutManager().lineFragmentRect(index);
        return {ui::MouseEvent::Type::moved, ui::MouseEvent::Button::right, {20, line.minY() + 30}};
    }
    // A missing picture is recorded as a failure with its line number, and an empty context is
    // returned so that the test runs on instead of reading an empty optional.
    MarkdownImageInteraction::Context context(int line) const {
        auto found = interaction->imageContext(over(line));
        EXPECT_TRUE(found) << line;
        return found.value_or(MarkdownImageInteraction::Context{});
    }
};

TEST(MarkdownImageInteraction, TheMenuOffersWhatTheImageAndTheNoteAllow) {
    Note note;
    const auto local = note.context(0);
    EXPECT_EQ(local.url, note.folder / "pic.png");
    EXPECT_EQ(local.written, u"![a](pic.png)");
    // "Image Viewer.desktop" appears without its suffix. Large is checked because the text states
    // no size.
    EXPECT_EQ(note.interaction->imageMenu(local)->outline(),
              "Quick Look\nOpen in Image Viewer\nShow in Finder\n-\nCopy Image\n-\nView As\n  Small\n  [x] Large\n"
              "Show Markdown\n-\nRemove from Note\n");
    const auto remote = note.context(1);
    // Without a file there is nothing to preview, open, show or copy as an image, so the remote
    // menu offers the address instead.
    EXPECT_FALSE(remote.url);
    EXPECT_EQ(note.interaction->imageMenu(remote)->outline(),
              "Copy Image Address\n-\nView As\n  Small\n  [x] Large\nShow Markdown\n-\nRemove from Note\n");
    // A read-only note loses each item that changes or reveals its Markdown; those that only read
    // the picture stay.
    note.textView->setEditable(false);
    EXPECT_EQ(note.interaction->imageMenu(remote)->outline(), "Copy Image Address\n");
    note.interaction->applicationName = nullptr;
    EXPECT_EQ(note.interaction->imageMenu(local)->outline(), "Quick Look\nOpen\nShow in Finder\n-\nCopy Image\n");
    EXPECT_FALSE(note.interaction->imageContext(note.over(2))) << "a line of prose holds no picture";

    // Built after applicationName was cleared, so the item to choose is titled plain "Open".
    const auto menu = note.interaction->imageMenu(local);
    EXPECT_TRUE(menu->choose({u"Open"}));
    EXPECT_TRUE(menu->choose({u"Show in Finder"}));
    EXPECT_EQ(note.opened, (std::vector<fs::path>{note.folder / "pic.png"}));
    EXPECT_EQ(note.revealed, (std::vector<fs::path>{note.folder / "pic.png"}));
    EXPECT_TRUE(note.interaction->imageMenu(remote)->choose({u"Copy Image Address"}));
    EXPECT_EQ(note.pasteboard.stringForType(), "https://example.com/p.png");
    EXPECT_TRUE(menu->choose({u"Copy Image"}));
    // One copy fills two types: the file's URL, and PNG data equal to the file byte for byte.
    EXPECT_EQ(note.pasteboard.data(ui::Pasteboard::fileURL), "file://" + (note.folder / "pic.png").string());
    EXPECT_EQ(note.pasteboard.data(ui::Pasteboard::png), testing::readFile(note.folder / "pic.png"));
}

TEST(MarkdownImageInteraction, SizesAndRemovalActOnlyWhileTheImagesTextIsUnchanged) {
    Note note;
    // The menu keeps the context it was built from, so its items act on the range and text found
    // at this moment, even after later edits.
    const auto menu = note.interaction->imageMenu(note.context(0));
    // An edit after the image leaves its context current.
    note.textView->textStorage().replaceCharacters({note.textView->textStorage().length(), 0}, u" more");
    ASSERT_TRUE(menu->choose({u"View As", u"Small"}));
    EXPECT_TRUE(note.textView->string().starts_with(u"![a|200](pic.png)\n"));
    EXPECT_EQ(note.interaction->imageMenu(note.context(0))->find(u"Small")->state, ui::MenuItem::State::on);

    struct Case {
        const char16_t* line;
        const char* checked;
    };
    // Small stands for a stated width of 200 and Large for no stated width, so 300 checks neither.
    for (const Case& c : {Case{u"![a|300](pic.png)", "neither"}, Case{u"![a](pic.png)", "Large"}}) {
        note.textView->setString(std::u16string(c.line) + u"\nafter");
        note.mark();
        const auto sizes = note.interaction->imageMenu(note.context(0));
        const bool small = sizes->find(u"Small")->state == ui::MenuItem::State::on;
        const bool large = sizes->find(u"Large")->state == ui::MenuItem::State::on;
        EXPECT_EQ(std::string(small ? "Small" : large ? "Large" : "neither"), c.checked);
    }

    // An edit before the image shifts it: the old context does nothing.
    note.textView->setString(u"![a](pic.png)\nafter");
    note.mark();
    const auto stale = note.interaction->imageMenu(note.context(0));
    // The inserted unit moves the picture from 0 to 1, so the text at the remembered range no
    // longer equals what the context recorded. Choosing still returns true, but the note must stay
    // as it is.
    note.textView->textStorage().replaceCharacters({0, 0}, u"x");
    const std::u16string shifted(note.textView->string());
    EXPECT_TRUE(stale->choose({u"View As", u"Small"}));
    EXPECT_TRUE(stale->choose({u"Remove from Note"}));
    EXPECT_EQ(note.textView->string(), shifted);

    note.textView->setString(u"intro\n\n![a](pic.png)\n\nafter");
    note.mark();
    // The picture starts at unit 7: five letters and two line breaks come before it.
    const auto found = note.interaction->imageContext(note.overUnit(7));
    ASSERT_TRUE(found);
    const auto removal = note.interaction->imageMenu(*found);
    EXPECT_TRUE(removal->choose({u"Remove from Note"}));
    // Two of the four line breaks around the picture go with it, so one blank line is left between
    // the paragraphs, not three.
    EXPECT_EQ(note.textView->string(), u"intro\n\nafter");
}

TEST(MarkdownImageInteraction, ChipsShowOverAPictureStayOverThemselvesAndGoWhenThePointerLeaves) {
    Note note;
    EXPECT_EQ(note.interaction->imageChips(), nullptr) << "made on first use";
    note.interaction->updateImageChips(note.over(0));
    // The same bar is shown and hidden from here on, which is why this one pointer serves the
    // whole test.
    MarkdownChipBar* chips = note.interaction->imageChips();
    ASSERT_NE(chips, nullptr);
    EXPECT_TRUE(chips->isShown());
    const Rect picture = note.context(0).hit.frame;
    const double offset = chips->style().cornerOffset;
    // The bar sits in the picture's top right corner, moved left and down by cornerOffset.
    EXPECT_EQ(chips->frame(), (Rect{picture.maxX() - chips->barSize().width - offset, picture.minY() + offset,
                                    chips->barSize().width, chips->barSize().height}));
    // Onto the chips (even where they stick out of the picture): still shown.
    note.interaction->updateImageChips({ui::MouseEvent::Type::moved,
                                        ui::MouseEvent::Button::left,
                                        {chips->frame().maxX() - 1, chips->frame().midY()}});
    EXPECT_TRUE(chips->isShown());
    note.interaction->updateImageChips(note.over(2));
    EXPECT_FALSE(chips->isShown());
    // Shown again first, so that the hidden state checked below can only come from mouseExited.
    note.interaction->updateImageChips(note.over(0));
    note.interaction->mouseExited();
    EXPECT_FALSE(chips->isShown());

    // "Edit Source" puts the caret after the image's text, where its Markdown shows.
    note.interaction->updateImageChips(note.over(0));
    // The count is asserted before indexing, since a shorter list would be read out of bounds.
    ASSERT_EQ(chips->actions.size(), 2u);
    chips->actions[1]();
    EXPECT_EQ(note.textView->selectedRange(), (Utf16Range{13, 0}));
    EXPECT_FALSE(chips->isShown());
}

TEST(MarkdownImageInteraction, QuickLookShowsTheFileUntilSpaceOrEscapeAndForgetsItAfter) {
    Note note;
    // A remote picture that is not decoded has nothing to show.
    note.interaction->expandImage(note.context(1));
    EXPECT_FALSE(note.panel.isVisible());
    EXPECT_FALSE(note.interaction->quickLookTarget());

    note.interaction->expandImage(note.context(0));
    EXPECT_TRUE(note.panel.isVisible());
    EXPECT_EQ(note.panel.currentController(), note.interaction.get());
    EXPECT_EQ(note.panel.currentItem(), note.folder / "pic.png");
    // The text view keeps the keyboard focus while the panel is up, so the keys below are handed
    // to the panel directly.
    EXPECT_EQ(note.host.firstResponder(), note.textView);
    // A key the panel has no use for is reported as unhandled and leaves it open.
    EXPECT_FALSE(note.panel.handleKey({ui::Key::character, u"a", u"a"}));
    EXPECT_TRUE(note.panel.isVisible());
    EXPECT_TRUE(note.panel.handleKey({ui::Key::character, u" ", u" "}));
    EXPECT_FALSE(note.panel.isVisible());
    EXPECT_FALSE(note.interaction->quickLookTarget()) << "the end of control forgets the target";

    note.interaction->showQuickLook(note.context(0));
    EXPECT_TRUE(note.panel.handleKey({ui::Key::escape, u"\x1b", u"\x1b"}));
    EXPECT_FALSE(note.panel.isVisible());
    // The interaction going away while shown leaves a panel that calls nothing.
    note.interaction->showQuickLook(note.context(0));
    // The panel outlives the interaction here. The interaction has to detach itself when
    // destroyed, or the panel would keep a pointer to a dead data source.
    note.interaction.reset();
    EXPECT_FALSE(note.panel.isVisible());
    EXPECT_EQ(note.panel.dataSource(), nullptr);
}

}  // namespace
}  // namespace tovu
