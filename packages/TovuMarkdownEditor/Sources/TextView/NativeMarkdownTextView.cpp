/*
 * Builds, updates and takes down the scrolling editor view from one set of settings and hooks. The
 * coordinator is made first, because makeView lends its image and map stores to the layout manager
 * before attaching it to the finished text view. updateView later pushes current values to both
 * the coordinator and the text view, and runs the costlier reactions only when a value differs.
 * dismantleView ends the pairing.
 */
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/text/Utf.h"

#include <cstdlib>

namespace tovu {
namespace {

// The dictionary of the user's language ("en_US" from LANG=en_US.UTF-8), loaded once; none when
// hunspell has no dictionary for it.
const platform::SpellChecker* sharedSpellChecker() {
    // The result is kept for the life of the process even when it is null, so a missing dictionary
    // isn't searched for again and a later change of LANG has no effect.
    static const std::unique_ptr<platform::SpellChecker> checker = [] {
        const char* lang = std::getenv("LANG");
        std::string locale = lang && *lang ? lang : "en_US";
        // The suffix is cut before the comparison, so "C.UTF-8" becomes "C" and then "en_US",
        // while "de_DE@euro" becomes "de_DE".
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") locale = "en_US";
        return platform::SpellChecker::open(locale);
    }();
    return checker.get();
}

}  // namespace

std::shared_ptr<NativeMarkdownTextView::Coordinator> NativeMarkdownTextView::makeCoordinator(
    platform::MainQueue* queue) const {
    auto coordinator = Coordinator::make(theme, queue);
    coordinator->onEdit = onEdit;
    coordinator->takesOutsideEditsWhileLocked = takesOutsideEditsWhileLocked;
    coordinator->mode = mode;
    coordinator->isEditable = isEditable;
    coordinator->setAllowsReminders(allowsReminders);
    coordinator->allowsRichLinks = allowsRichLinks;
    passHooks(*coordinator);
    return coordinator;
}

// Shared by makeCoordinator and updateView, so a hook added here reaches both new and existing
// editors.
void NativeMarkdownTextView::passHooks(Coordinator& coordinator) const {
    coordinator.onOpenEmbed = onOpenEmbed;
    coordinator.onOpenWikilink = onOpenWikilink;
    coordinator.onOpenTag = onOpenTag;
    using Resolver = std::function<std::optional<std::filesystem::path>(const std::string&)>;
    // The host names files and notes in UTF-16; the stores ask in UTF-8. Unset hooks stay unset.
    const auto inUTF16 = [](const auto& hook) {
        // The hook is captured by value, so the resolver doesn't depend on this settings object
        // staying alive. An empty Resolver lets a store tell that no hook was set.
        return hook ? Resolver([hook](const std::string& name) { return hook(platform::toUTF16(name)); }) : Resolver{};
    };
    coordinator.images().resolve = inUTF16(resolveImage);
    MarkdownEmbedStore& embeds = coordinator.embeds();
    embeds.resolve = inUTF16(resolveImage);
    embeds.resolveNote = inUTF16(resolveNote);
    embeds.knowsEveryNote = knowsEveryNote;
    embeds.recognizesRecording = recognizesRecording;
    embeds.describeRecording = describeRecording;
}

// Null when there is no document view or it is of another type, as in the empty scroll view that
// makeView returns without a session.
NativeMarkdownBackingTextView* NativeMarkdownTextView::textView(const ui::ScrollView& view) {
    return dynamic_cast<NativeMarkdownBackingTextView*>(view.documentView());
}

std::unique_ptr<ui::ScrollView> NativeMarkdownTextView::makeView(Coordinator& coordinator) const {
    auto scroll = std::make_unique<ui::ScrollView>();
    if (!session) return scroll;
    auto layout = std::make_unique<MarkdownLayoutManager>();
    // A long note opens laid out only where it is shown; the coordinator's progressive styling
    // lays out the rest a step at a time.
    layout->setAllowsNonContiguousLayout(true);
    layout->theme = theme;
    // These are plain pointers into the coordinator, which therefore has to outlive the layout
    // manager's use of them.
    layout->images = &coordinator.images();
    layout->maps = &coordinator.maps();
    layout->drawsCodeBlockChrome = false;
    MarkdownTableBlocks::install(*session->textStorage());
    auto text = std::make_unique<NativeMarkdownBackingTextView>(ui::Rect{}, session->textStorage(), std::move(layout));
    text->textContainer().setLineFragmentPadding(0);
    text->setTextContainerInset(textContainerInset);
    text->setEditable(isEditable);
    text->editorMode = mode;
    // The function itself is handed over, not its result, so the dictionary isn't loaded until a
    // checker is first asked for.
    text->spellChecker = sharedSpellChecker;
    text->completions().provider = completions;
    text->attachmentWriter = writeAttachment;
    text->onOpenWikilink = onOpenWikilink;
    text->onOpenTag = onOpenTag;
    text->allowsReminders = allowsReminders;
    text->allowsRichLinkConversion = allowsRichLinks;
    ui::Attributes typing;
    typing.set(ui::AttributeKey::font(), ui::Font::system(theme.baseFontSize));
    text->setTypingAttributes(typing);
    // Taken before the move: the scroll view then owns the text view, but the object stays at the
    // same address, so the reference remains good.
    NativeMarkdownBackingTextView& view = *text;
    scroll->setDocumentView(std::move(text));
    // The styling and install calls below take no view or session, so the coordinator must be
    // attached to both before they run.
    coordinator.attach(view, session);
    coordinator.applyFullStyling();
    coordinator.installTableBlockHost();
    coordinator.installEmbedHost();
    coordinator.installDiagramHost();
    coordinator.installImageInteraction();
    return scroll;
}

void NativeMarkdownTextView::updateView(ui::ScrollView& view, Coordinator& coordinator) const {
    coordinator.onEdit = onEdit;
    passHooks(coordinator);
    coordinator.isEditable = isEditable;
    coordinator.allowsRichLinks = allowsRichLinks;
    auto* text = textView(view);
    // Without a text view only the coordinator's settings are refreshed, and a scroll request is
    // left unrecorded.
    if (!text) return;
    text->completions().provider = completions;
    text->attachmentWriter = writeAttachment;
    coordinator.setAllowsReminders(allowsReminders);
    text->onOpenWikilink = onOpenWikilink;
    text->onOpenTag = onOpenTag;
    text->allowsReminders = allowsReminders;
    text->allowsRichLinkConversion = allowsRichLinks;
    // The comparison keeps repeated updates from resetting the view and the session's formatting
    // state when nothing has changed.
    if (text->isEditable() != isEditable) {
        text->setEditable(isEditable);
        if (session) session->formatting().setIsAvailable(isEditable);
    }
    if (coordinator.mode != mode) {
        // The new mode is stored before the notification, so the handler sees the current value.
        coordinator.mode = mode;
        coordinator.editorModeChanged();
    }
    // Updates can come again with the same request, so its token is remembered: a request with
    // token 7 scrolls once, and scrolling to the same place again needs a new token.
    if (scrollRequest && scrollRequest->token != coordinator.lastScrollRequest) {
        coordinator.lastScrollRequest = scrollRequest->token;
        const MarkdownScrollRequest request = *scrollRequest;
        // The block runs later, when the view may be gone. The weak handle tells whether the raw
        // text pointer can still be used, and the request is copied for the same reason.
        std::weak_ptr<void> alive = text->liveness();
        coordinator.queue().async([text, alive, request] {
            if (alive.expired()) return;
            if (auto* host = text->host()) host->makeFirstResponder(text);
            text->land(request);
        });
    }
}

void NativeMarkdownTextView::dismantleView(ui::ScrollView& view, Coordinator& coordinator) {
    // Detaching comes first, while the text view still exists; clearing the document view gives up
    // the scroll view's ownership of it.
    coordinator.detach();
    view.setDocumentView(nullptr);
}

}  // namespace tovu
