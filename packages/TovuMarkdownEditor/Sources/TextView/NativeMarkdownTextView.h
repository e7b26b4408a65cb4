#pragma once

#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"
#include "TovuMarkdown/Commands/MarkdownCompletionItem.h"
#include "TovuMarkdown/Document/MarkdownScrollRequest.h"
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Embeds/MarkdownRecordingEmbed.h"
#include "TovuMarkdownEditor/Basics/MarkdownEditorTheme.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorMode.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Views/View.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The editor view a host places in its window: a record of what the host configures, and the
// operations that build, update and take down the text system for it (the session's storage,
// one MarkdownLayoutManager, one container whose width tracks the view, and the backing text view
// as the document of a scroll view).
//
// Contract: main thread only. The host keeps the coordinator `makeCoordinator` gives for the life
// of the view and hands it to the other operations; the scroll view owns the text view; the
// session owns the storage and outlives both. `updateView` applies a newer copy of the record.
struct NativeMarkdownTextView {
    using Coordinator = NativeMarkdownTextViewCoordinator;
    using CompletionReply = std::function<void(std::vector<MarkdownCompletionItem>)>;

    std::shared_ptr<MarkdownEditorSession> session;
    MarkdownEditorTheme theme;
    std::int64_t focusRequest = 0;
    bool isEditable = true;
    bool takesOutsideEditsWhileLocked = false;
    std::function<void(const MarkdownCompletionContext::Match&, CompletionReply)> completions;
    std::function<void(const MarkdownEditTransaction&)> onEdit;
    std::function<void(const std::u16string&)> onOpenWikilink;
    std::function<void(const std::u16string&)> onOpenTag;
    std::optional<MarkdownScrollRequest> scrollRequest;
    std::function<std::optional<std::filesystem::path>(const std::u16string&)> resolveImage;
    std::function<std::optional<std::u16string>(const MarkdownAttachment&)> writeAttachment;
    bool allowsRichLinks = true;
    bool allowsReminders = true;
    MarkdownEditorMode mode = MarkdownEditorMode::markdown;
    std::function<bool(const std::filesystem::path&)> recognizesRecording;
    std::function<void(const std::filesystem::path&, std::function<void(std::optional<MarkdownRecordingEmbed>)>)>
        describeRecording;
    std::function<bool(const std::filesystem::path&)> onOpenEmbed;
    std::function<std::optional<std::filesystem::path>(const std::u16string&)> resolveNote;
    std::function<bool()> knowsEveryNote;
    // Set while the editor sits behind another view.
    bool isInBackground = false;

    // The text view's inset from the scroll view's edges.
    static constexpr ui::Size textContainerInset{32, 28};

    std::shared_ptr<Coordinator> makeCoordinator(platform::MainQueue* queue = nullptr) const;
    // Builds the text system over the session and returns the scroll view holding it; styles the
    // note (its first stretch at once, the rest on later turns).
    std::unique_ptr<ui::ScrollView> makeView(Coordinator& coordinator) const;
    void updateView(ui::ScrollView& view, Coordinator& coordinator) const;
    static void dismantleView(ui::ScrollView& view, Coordinator& coordinator);

    // The backing text view of a scroll view this record made, or null.
    static NativeMarkdownBackingTextView* textView(const ui::ScrollView& view);

private:
    // The host's newest hooks into the coordinator and its stores.
    void passHooks(Coordinator& coordinator) const;
};

}  // namespace tovu
