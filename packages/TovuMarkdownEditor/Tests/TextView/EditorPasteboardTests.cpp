#include "EditorHarness.h"

#include "TovuMarkdown/Commands/MarkdownClipboard.h"
#include "TovuUI/TextView/UndoManager.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace tovu {
namespace {

using platform::toUTF8;
using platform::Utf16Range;
using testing::Editor;

using Contents = std::vector<std::pair<std::string, std::string>>;

void fill(ui::Pasteboard& board, const Contents& contents) {
    board.clearContents();
    for (const auto& [type, bytes] : contents) board.setData(type, bytes);
}

struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("tovu-paste-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path / "a folder"); }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string url(const std::string& name) const { return "file://" + (path / name).string(); }
};

// What each paste puts in place of "word" in "a word here", in the order paste tries: files and
// pictures (with a writer), the editor's own Markdown unchanged, a link made of a pasted address,
// HTML made Markdown, plain text.
TEST(EditorPasteboard, PasteTakesTheFirstUsableRepresentation) {
    Folder folder;
    std::ofstream(folder.path / "notes one.txt") << "x";
    struct Row {
        const char* name;
        Contents contents;
        bool writer;
        std::string expected;
    };
    const std::string png = "\x89PNG\r\n\x1a\n";
    const Row rows[] = {
        {"own Markdown over a link-looking string",
         {{ui::Pasteboard::string, "https://tovu.app"}, {ui::Pasteboard::markdown, "https://tovu.app"}},
         false,
         "a https://tovu.app here"},
        {"an address over a selection",
         {{ui::Pasteboard::string, "https://tovu.app"}},
         false,
         "a [word](https://tovu.app) here"},
        {"HTML beside plain text",
         {{ui::Pasteboard::string, "bold text"}, {ui::Pasteboard::html, "<p><strong>bold</strong> text</p>"}},
         false,
         "a **bold** text here"},
        {"plain text", {{ui::Pasteboard::string, "plain [x]"}}, false, "a plain [x] here"},
        {"a file, stored",
         {{ui::Pasteboard::fileURL, folder.url("notes%20one.txt") + "\n"}, {ui::Pasteboard::string, "ignored"}},
         true,
         "a \n![[notes one.txt]]\n\n here"},
        {"a file without a writer",
         {{ui::Pasteboard::fileURL, folder.url("notes%20one.txt")}, {ui::Pasteboard::string, "name"}},
         false,
         "a name here"},
        {"a folder is no attachment",
         {{ui::Pasteboard::fileURL, folder.url("a%20folder")}, {ui::Pasteboard::string, "name"}},
         true,
         "a name here"},
        {"a picture, stored", {{ui::Pasteboard::png, png}}, true, "a \n![](stored.png)\n\n here"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Editor editor(u"a word here");
        std::vector<std::string> names;
        if (row.writer)
            editor.view->attachmentWriter = [&names](const MarkdownAttachment& a) -> std::optional<std::u16string> {
                names.push_back(a.preferredName);
                return std::get_if<std::string>(&a.content) ? u"stored.png" : platform::toUTF16(a.preferredName);
            };
        editor.view->setSelectedRange({2, 4});
        fill(editor.board, row.contents);
        EXPECT_TRUE(editor.view->doCommand("paste:"));
        EXPECT_EQ(toUTF8(editor.view->string()), row.expected);
        editor.kinds();  // the host's copy holds the same text
        // One undoable step.
        editor.view->undoManager()->undo();
        EXPECT_EQ(toUTF8(editor.view->string()), "a word here");
    }
}

TEST(EditorPasteboard, AHostMayTakeAPastedAddressAsACard) {
    Editor editor(u"x\n");
    std::vector<std::u16string> taken;
    editor.view->insertPastedRichLink = [&taken](const std::u16string& text) {
        taken.push_back(text);
        return true;
    };
    editor.view->setSelectedRange({2, 0});
    fill(editor.board, {{ui::Pasteboard::string, "https://tovu.app/a"}});
    EXPECT_TRUE(editor.view->doCommand("paste:"));
    EXPECT_EQ(taken, std::vector<std::u16string>{u"https://tovu.app/a"});
    EXPECT_EQ(toUTF8(editor.view->string()), "x\n") << "the host's hook made the only change";
}

TEST(EditorPasteboard, CopyWritesHTMLOnlyWithTheHostsRenderer) {
    Editor editor(u"some **bold** text");
    editor.view->setSelectedRange({5, 8});
    ASSERT_TRUE(editor.view->doCommand("copy:"));
    EXPECT_EQ(editor.board.types(), (std::vector<std::string>{ui::Pasteboard::string, ui::Pasteboard::markdown}));
    MarkdownClipboard::renderHTML() = [](std::string_view markdown) { return "<b>" + std::string(markdown) + "</b>"; };
    ASSERT_TRUE(editor.view->doCommand("copy:"));
    MarkdownClipboard::renderHTML() = nullptr;
    EXPECT_EQ(editor.board.types(),
              (std::vector<std::string>{ui::Pasteboard::string, ui::Pasteboard::markdown, ui::Pasteboard::html}));
    EXPECT_EQ(editor.board.data(ui::Pasteboard::html), "<b>**bold**</b>");
}

// A card stands on its block's first line: a selection from before it to the end of that line
// copies the whole fenced block; one that starts inside the block copies what it selects.
TEST(EditorPasteboard, CopyTakesALinkCardsWholeBlock) {
    const std::u16string note = u"intro\n```richlink\nurl: https://tovu.app/\ntitle: Tovu\n```\nafter\n";
    Editor editor(note);
    editor.view->setSelectedRange({static_cast<std::int64_t>(note.size()), 0});
    editor.coordinator->applyFullStyling();
    const auto card = static_cast<std::int64_t>(note.find(u"```richlink"));
    const auto firstLineEnd = static_cast<std::int64_t>(note.find(u'\n', static_cast<std::size_t>(card)));
    const auto blockEnd = static_cast<std::int64_t>(note.find(u"after"));
    struct Row {
        Utf16Range selection;
        Utf16Range copied;
    };
    const Row rows[] = {
        {{0, firstLineEnd}, {0, blockEnd}},              // from before the card to its line's end
        {{3, firstLineEnd + 4 - 3}, {3, blockEnd - 3}},  // past the line's end
        {{0, firstLineEnd - 1}, {0, firstLineEnd - 1}},  // short of the line's end
        {{card + 3, 10}, {card + 3, 10}},                // starting inside the block
        {{0, 3}, {0, 3}},                                // no card
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selection.location);
        EXPECT_EQ(NativeMarkdownBackingTextView::completeRichLinkCopyRange(editor.view->textStorage(), row.selection),
                  row.copied);
        editor.view->setSelectedRange(row.selection);
        ASSERT_TRUE(editor.view->doCommand("copy:"));
        EXPECT_EQ(editor.board.stringForType(), toUTF8(note.substr(static_cast<std::size_t>(row.copied.location),
                                                                   static_cast<std::size_t>(row.copied.length))));
    }
}

// A drop moves the caret to the point and pastes there; a view that is not editable takes none.
TEST(EditorPasteboard, ADropPastesAtItsPoint) {
    Editor editor(u"one two");
    ui::Pasteboard dropped;
    fill(dropped, {{ui::Pasteboard::string, "X"}});
    const ui::Rect two = editor.view->firstRect({4, 0});
    EXPECT_TRUE(editor.host.dispatchDrop(dropped, {two.x() + 0.5, two.midY()}));
    EXPECT_EQ(toUTF8(editor.view->string()), "one Xtwo");
    EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{5, 0}));
    editor.view->setEditable(false);
    EXPECT_FALSE(editor.host.dispatchDrop(dropped, {two.x() + 0.5, two.midY()}));
    EXPECT_EQ(toUTF8(editor.view->string()), "one Xtwo");
}

// Dragging the selection out carries what copy writes, in the same order: the Markdown as plain
// text and as the editor's own type (a folded table as its pipe text, never the em space standing
// for it), and HTML only with the host's renderer; the note and the selection stay.
TEST(EditorPasteboard, ADragOfTheSelectionCarriesWhatCopyWrites) {
    const std::u16string note = u"before\n| a | b |\n| --- | --- |\n| 1 | 2 |\nafter";
    Editor editor(note);
    const std::u16string folded(editor.view->string());
    ASSERT_NE(folded.find(u'\u2003'), std::u16string::npos) << "the table is folded";
    std::vector<ui::Pasteboard::Contents> drags;
    editor.host.onBeginDrag = [&](std::shared_ptr<ui::Pasteboard> board, ui::Point) {
        ui::Pasteboard::Contents contents;
        for (const auto& type : board->types()) contents.emplace_back(type, board->data(type).value_or(""));
        drags.push_back(std::move(contents));
    };
    const auto drag = [&] {
        const ui::Rect e = editor.view->firstRect({2, 1});
        const ui::Point from{e.midX(), e.midY()};
        editor.host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, from, 1});
        editor.host.dispatchMouse(
            {ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {from.x, from.y + 40}, 1});
        editor.host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {from.x, from.y + 40}, 1});
    };
    const std::string markdown = toUTF8(note);
    editor.view->setSelectedRange({0, static_cast<std::int64_t>(folded.size())});
    drag();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0],
              (ui::Pasteboard::Contents{{ui::Pasteboard::string, markdown}, {ui::Pasteboard::markdown, markdown}}));

    MarkdownClipboard::renderHTML() = [](std::string_view text) { return "<p>" + std::string(text) + "</p>"; };
    drag();
    ASSERT_TRUE(editor.view->doCommand("copy:"));
    MarkdownClipboard::renderHTML() = nullptr;
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_EQ(drags[1], (ui::Pasteboard::Contents{{ui::Pasteboard::string, markdown},
                                                  {ui::Pasteboard::markdown, markdown},
                                                  {ui::Pasteboard::html, "<p>" + markdown + "</p>"}}));
    ui::Pasteboard::Contents copied;
    for (const auto& type : editor.board.types()) copied.emplace_back(type, editor.board.data(type).value_or(""));
    EXPECT_EQ(copied, drags[1]) << "copy writes the same";
    EXPECT_EQ(editor.view->string(), folded);
    EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{0, static_cast<std::int64_t>(folded.size())}));
}

// A drag of the selection dropped back into the same note moves it there (copies it with Ctrl
// held), as one step that one undo takes back; dropped onto itself it changes nothing. The host's
// transactions follow every change.
TEST(EditorPasteboard, ADragWithinTheNoteMovesTheTextAndOneUndoTakesItBack) {
    const std::u16string note = u"alpha beta gamma delta";
    struct Case {
        const char* name;
        ui::DragOperation operation;
        std::int64_t dropBefore;  // the unit the drop lands before
        std::u16string expected;
        Utf16Range selected;
    };
    const Case cases[] = {
        {"a move forward", ui::DragOperation::move, 17, u"alpha gamma beta delta", {12, 5}},
        {"a move back", ui::DragOperation::move, 0, u"beta alpha gamma delta", {0, 5}},
        {"a copy with Ctrl", ui::DragOperation::copy, 17, u"alpha beta gamma beta delta", {17, 5}},
        {"a move onto itself", ui::DragOperation::move, 8, note, {6, 5}},
    };
    for (const Case& c : cases) {
        Editor editor(note);
        editor.view->setSelectedRange({6, 5});  // "beta "
        const ui::Rect target = editor.view->firstRect({c.dropBefore, 0});
        bool dropped = false;
        editor.host.onBeginDrag = [&](std::shared_ptr<ui::Pasteboard> board, ui::Point) {
            dropped = editor.host.dispatchDrop(*board, {target.x() + 0.5, target.midY()}, c.operation);
        };
        const ui::Rect from = editor.view->firstRect({8, 1});
        const ui::Point press{from.midX(), from.midY()};
        editor.host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, press, 1});
        editor.host.dispatchMouse(
            {ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {press.x + 20, press.y}, 1});
        editor.host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {press.x + 20, press.y}, 1});
        EXPECT_TRUE(dropped) << c.name;
        EXPECT_EQ(toUTF8(editor.view->string()), toUTF8(c.expected)) << c.name;
        EXPECT_EQ(editor.view->selectedRange(), c.selected) << c.name;
        EXPECT_EQ(editor.mirror, editor.view->string()) << c.name;
        if (c.expected == note) {
            EXPECT_FALSE(editor.session->undoManager()->canUndo()) << c.name;
            continue;
        }
        editor.session->undoManager()->undo();
        EXPECT_EQ(toUTF8(editor.view->string()), toUTF8(note)) << c.name;
        EXPECT_EQ(editor.mirror, note) << c.name;
        EXPECT_FALSE(editor.session->undoManager()->canUndo()) << c.name;
        editor.session->undoManager()->redo();
        EXPECT_EQ(toUTF8(editor.view->string()), toUTF8(c.expected)) << c.name;
    }

    // A drop that is not the view's own drag is pasted, whatever the operation.
    Editor editor(note);
    ui::Pasteboard other;
    fill(other, {{ui::Pasteboard::string, "new "}});
    const ui::Rect at = editor.view->firstRect({0, 0});
    EXPECT_TRUE(editor.host.dispatchDrop(other, {at.x() + 0.5, at.midY()}, ui::DragOperation::move));
    EXPECT_EQ(toUTF8(editor.view->string()), "new alpha beta gamma delta");
}

}  // namespace
}  // namespace tovu
