/*
 * Sets up one note for a test with a session, a coordinator and a backing text view under a host,
 * driven by key events and a manual clock. Keys go in through type() or host.dispatchKey(), edits
 * come back through the coordinator's onEdit, and each one is replayed on mirror and kept in
 * records until kinds() compares and clears. Work posted to the queue waits until the test calls
 * queue.runDue().
 */
#pragma once

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovu::testing {

using Kind = MarkdownEditKind;

inline ui::KeyEvent key(ui::Key k, unsigned modifiers = 0) { return {k, {}, {}, modifiers}; }
inline ui::KeyEvent typed(std::u16string text, unsigned modifiers = 0) {
    return {ui::Key::character, text, text, modifiers};
}

// One session shown in a backing text view as the root of a host, with a host copy of the text
// that replays every transaction.
struct Editor {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // The coordinator and the view are given pointers to queue, and the view one to board.
    // Declared ahead of host and coordinator, both members are built before them and destroyed
    // after them.
    platform::MainQueue queue{clock};
    ui::Pasteboard board;
    ui::ViewHost host;
    std::shared_ptr<MarkdownEditorSession> session;
    std::shared_ptr<NativeMarkdownTextViewCoordinator> coordinator =
        NativeMarkdownTextViewCoordinator::make({}, &queue);
    // Does not own the view, which passes to the host in setRootView().
    NativeMarkdownBackingTextView* view = nullptr;
    std::u16string mirror;
    std::vector<MarkdownEditTransaction> records;

    explicit Editor(const std::u16string& note, std::uint64_t revision = 0)
        : session(std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), revision)) {
        MarkdownTableBlocks::install(*session->textStorage());
        // Read after the table blocks are installed, so the copy starts from what the storage then
        // holds.
        mirror = session->textStorage()->string();
        auto made = std::make_unique<NativeMarkdownBackingTextView>(ui::Rect{0, 0, 400, 300}, session->textStorage());
        view = made.get();
        view->setMainQueue(&queue);
        view->setPasteboard(&board);
        ui::Attributes typing;
        typing.set(ui::AttributeKey::font(),
                   ui::Font::system(10, ui::FontWeight::regular, false, std::make_shared<ui::TestFont>()));
        view->setTypingAttributes(typing);
        host.setRootView(std::move(made));
        coordinator->attach(*view, session);
        host.makeFirstResponder(view);
        // Each range refers to the text left by the edits before it, so the order of replay
        // matters. With "see [[pro]]", the range {6, 3} and "Proposal" give "see [[Proposal]]".
        coordinator->onEdit = [this](const MarkdownEditTransaction& t) {
            EXPECT_EQ(t.sessionID, session->id());
            EXPECT_LE(t.replacedRange.end(), static_cast<std::int64_t>(mirror.size()));
            mirror.replace(static_cast<std::size_t>(t.replacedRange.location),
                           static_cast<std::size_t>(t.replacedRange.length), t.replacementText);
            records.push_back(t);
        };
    }
    void type(std::u16string_view text) {
        // One event goes out per UTF-16 unit, so a character written as a surrogate pair would
        // arrive as two events.
        for (char16_t c : text) host.dispatchKey(typed(std::u16string(1, c)));
    }
    // The kinds reported since the last call, and the check that the host's copy is the text.
    std::vector<Kind> kinds() {
        std::vector<Kind> out;
        for (const auto& r : records) out.push_back(r.kind);
        records.clear();
        EXPECT_EQ(platform::toUTF8(mirror), platform::toUTF8(view->string()));
        return out;
    }
};

}  // namespace tovu::testing
