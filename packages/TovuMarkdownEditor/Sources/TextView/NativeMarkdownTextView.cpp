#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"

namespace tovu {

std::shared_ptr<NativeMarkdownTextView::Coordinator> NativeMarkdownTextView::makeCoordinator(
    platform::MainQueue* queue) const {
    auto coordinator = Coordinator::make(theme, queue);
    coordinator->onEdit = onEdit;
    coordinator->takesOutsideEditsWhileLocked = takesOutsideEditsWhileLocked;
    coordinator->mode = mode;
    coordinator->isEditable = isEditable;
    return coordinator;
}

NativeMarkdownBackingTextView* NativeMarkdownTextView::textView(const ui::ScrollView& view) {
    return dynamic_cast<NativeMarkdownBackingTextView*>(view.documentView());
}

std::unique_ptr<ui::ScrollView> NativeMarkdownTextView::makeView(Coordinator& coordinator) const {
    auto scroll = std::make_unique<ui::ScrollView>();
    if (!session) return scroll;
    auto layout = std::make_unique<MarkdownLayoutManager>();
    layout->theme = theme;
    layout->drawsCodeBlockChrome = false;
    MarkdownTableBlocks::install(*session->textStorage());
    auto text = std::make_unique<NativeMarkdownBackingTextView>(ui::Rect{}, session->textStorage(), std::move(layout));
    text->textContainer().setLineFragmentPadding(0);
    text->setTextContainerInset(textContainerInset);
    text->setEditable(isEditable);
    text->editorMode = mode;
    ui::Attributes typing;
    typing.set(ui::AttributeKey::font(), ui::Font::system(theme.baseFontSize));
    text->setTypingAttributes(typing);
    NativeMarkdownBackingTextView& view = *text;
    scroll->setDocumentView(std::move(text));
    coordinator.attach(view, session);
    coordinator.applyFullStyling();
    return scroll;
}

void NativeMarkdownTextView::updateView(ui::ScrollView& view, Coordinator& coordinator) const {
    coordinator.onEdit = onEdit;
    coordinator.isEditable = isEditable;
    auto* text = textView(view);
    if (!text) return;
    if (text->isEditable() != isEditable) {
        text->setEditable(isEditable);
        if (session) session->formatting().setIsAvailable(isEditable);
    }
    if (coordinator.mode != mode) {
        coordinator.mode = mode;
        text->editorMode = mode;
        coordinator.applyFullStyling();
    }
}

void NativeMarkdownTextView::dismantleView(ui::ScrollView& view, Coordinator& coordinator) {
    coordinator.detach();
    view.setDocumentView(nullptr);
}

}  // namespace tovu
