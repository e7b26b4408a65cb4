/*
 * Gives the pictures in a text view their menu, hover chips, pasteboard copies and preview panel.
 * A mouse event becomes a `Context`: the picture that was hit, the Markdown it was written with
 * and, where there is one, its local file. Menu items and chips keep a copy of that context and
 * may run much later, so actions that select or edit text first check with `isCurrent` that the
 * text has not moved. For the panel, the picture or diagram to show is stored first; the panel's
 * questions are then answered from that stored target until its control ends.
 */
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"

#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramView.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/types/UniformType.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace tovu {

namespace {

// A file:// address of a path, its bytes outside the unreserved set and "/" percent-encoded.
std::string fileURL(const std::filesystem::path& file) {
    std::string out = "file://";
    for (unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// None if the file cannot be opened, while an empty file gives an empty string. Binary mode keeps
// the bytes as they are on disk.
std::optional<std::string> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// The text view is kept by reference and must outlive every call made here.
MarkdownImageInteraction::MarkdownImageInteraction(ui::TextView& textView) : textView_(textView) {}

// The chip bar was handed to the text view as a subview, and its actions hold `this`, so it is
// taken out when the interaction goes.
MarkdownImageInteraction::~MarkdownImageInteraction() {
    if (chips_) chips_->removeFromSuperview();
}

// Null when the text view runs with another kind of layout manager; `imageContext` then finds no
// picture, and neither chips nor context come about.
MarkdownLayoutManager* MarkdownImageInteraction::layout() const {
    return dynamic_cast<MarkdownLayoutManager*>(&textView_.layoutManager());
}

std::optional<MarkdownImageInteraction::Context> MarkdownImageInteraction::imageContext(
    const ui::MouseEvent& event) const {
    MarkdownLayoutManager* manager = layout();
    if (!manager) return std::nullopt;
    const ui::Point point = textView_.convertFromRoot(event.location);
    auto hit = manager->blockImage(point, textView_.textContainer(), textView_.textContainerOrigin());
    if (!hit) return std::nullopt;
    Context context{*hit, {}, std::nullopt};
    // `url` is filled for local pictures only. It stays empty for a remote source, without a
    // resolver, or when the resolver finds nothing, and the other methods take an empty `url` as
    // "no file to work with".
    if (!MarkdownImageStore::isRemote(hit->source) && images && images->resolve)
        context.url = images->resolve(hit->source);
    const std::u16string_view text = textView_.string();
    // The Markdown is copied now, to be compared later. If the range does not fit the text,
    // `written` stays empty, and `isCurrent` refuses the context for as long as the range does not
    // fit.
    if (hit->range.location >= 0 && hit->range.end() <= static_cast<std::int64_t>(text.size()))
        context.written =
            text.substr(static_cast<std::size_t>(hit->range.location), static_cast<std::size_t>(hit->range.length));
    return context;
}

// True while the remembered range still holds the very text it held when the context was made. For
// a picture written at 10 to 21, one character typed at 0 moves it to 11 to 22; the old range then
// reads other units and the action is dropped. Without this, a late menu choice could edit or
// select the wrong text.
bool MarkdownImageInteraction::isCurrent(const Context& context) const {
    const std::u16string_view text = textView_.string();
    const ui::Utf16Range range = context.hit.range;
    if (range.location < 0 || range.end() > static_cast<std::int64_t>(text.size())) return false;
    return std::u16string_view(text).substr(static_cast<std::size_t>(range.location),
                                            static_cast<std::size_t>(range.length)) == context.written;
}

// Builds the menu from what the context allows: without a file only the address can be copied,
// with one the file actions appear. The items that change or reveal the Markdown follow only in an
// editable view.
std::shared_ptr<ui::Menu> MarkdownImageInteraction::imageMenu(const Context& context) {
    auto menu = std::make_shared<ui::Menu>();
    // The menu is shared and can outlive this object, so each handler tests `alive` before it
    // touches `this`.
    std::weak_ptr<bool> alive = alive_;
    // Each item acts on the context it was made with, while the interaction lives.
    auto item = [&](std::u16string title, std::string action, void (MarkdownImageInteraction::*act)(const Context&)) {
        return ui::MenuItem::command(
            std::move(title), std::move(action),
            [this, alive, act](const ui::MenuItem& chosen) {
                const Context* picked = chosen.represented<Context>();
                if (!alive.expired() && picked) (this->*act)(*picked);
            },
            context);
    };
    if (!context.url) {
        menu->add(item(u"Copy Image Address", "copyImageAddress:", &MarkdownImageInteraction::copyImageAddress));
    } else {
        menu->add(item(u"Quick Look", "quickLookImage:", &MarkdownImageInteraction::showQuickLook));
        std::u16string open = u"Open";
        if (applicationName) {
            // Only the stem of the name is shown, so "Viewer.app" gives "Open in Viewer". Without
            // a name the title stays "Open".
            if (const auto name = applicationName(*context.url); name && !name->empty())
                open = u"Open in " + platform::toUTF16(std::filesystem::path(*name).stem().string());
        }
        menu->add(ui::MenuItem::command(
            open, "openImageExternally:",
            [this, alive](const ui::MenuItem& chosen) {
                const Context* picked = chosen.represented<Context>();
                if (!alive.expired() && picked && picked->url && openFile) openFile(*picked->url);
            },
            context));
        menu->add(ui::MenuItem::command(
            u"Show in Finder", "revealImage:",
            [this, alive](const ui::MenuItem& chosen) {
                const Context* picked = chosen.represented<Context>();
                if (!alive.expired() && picked && picked->url && revealFile) revealFile(*picked->url);
            },
            context));
        menu->addSeparator();
        menu->add(item(u"Copy Image", "copyImage:", &MarkdownImageInteraction::copyImage));
    }
    // Returns before the next separator is added, so a read-only menu does not end in an empty
    // section.
    if (!textView_.isEditable()) return menu;
    menu->addSeparator();
    auto sizes = std::make_shared<ui::Menu>(u"View As");
    // The size to mark is read from the Markdown kept in the context, the same text that
    // `resizeImage` later requires to be unchanged.
    const auto checked = MarkdownImageSizes::of(context.written);
    for (const MarkdownImageSize size : MarkdownImageSizes::allCases) {
        ui::MenuItem& added = sizes->add(ui::MenuItem::command(
            platform::toUTF16(MarkdownImageSizes::title(size)), "resizeImage:",
            [this, alive, size](const ui::MenuItem& chosen) {
                const Context* picked = chosen.represented<Context>();
                if (!alive.expired() && picked) resizeImage(*picked, size);
            },
            context));
        if (checked == size) added.state = ui::MenuItem::State::on;
    }
    menu->add(ui::MenuItem::parent(u"View As", sizes));
    menu->add(item(u"Show Markdown", "showImageMarkdown:", &MarkdownImageInteraction::revealImageMarkdown));
    menu->addSeparator();
    menu->add(item(u"Remove from Note", "removeImage:", &MarkdownImageInteraction::removeImage));
    return menu;
}

void MarkdownImageInteraction::updateImageChips(const ui::MouseEvent& event) {
    const ui::Point point = textView_.convertFromRoot(event.location);
    // While the pointer is on the bar, nothing is looked up again. The bar can reach past a small
    // picture: one from x 100 to 160 with a bar 80 wide and an offset of 8 puts the bar at 72.
    // Without this check it would vanish as the pointer moved onto that part.
    if (chips_ && chips_->isShown() && chips_->frame().contains(point)) return;
    const auto context = imageContext(event);
    if (!context) {
        if (chips_) chips_->setShown(false);
        return;
    }
    // One bar is made at the first hover and then reused for every picture; later calls change
    // only its actions, frame and visibility.
    if (!chips_) {
        auto bar = std::make_unique<MarkdownChipBar>(
            std::vector<MarkdownChipBar::Item>{
                {"arrow.up.left.and.arrow.down.right", std::nullopt, "Open Large"},
                {"chevron.left.forwardslash.chevron.right", std::nullopt, "Edit Source"}},
            "Block actions", MarkdownChipBar::Look::glass);
        chips_ = static_cast<MarkdownChipBar*>(textView_.addSubview(std::move(bar)));
    }
    std::weak_ptr<bool> alive = alive_;
    // The actions stand in the order of the items above: large view first, source second. They are
    // set anew on each update because the bar may have moved to another picture, and they copy the
    // context because a click comes after this call has returned.
    chips_->actions = {[this, alive, context = *context] {
                           if (!alive.expired()) expandImage(context);
                       },
                       [this, alive, context = *context] {
                           if (!alive.expired()) revealImageMarkdown(context);
                       }};
    const ui::Size size = chips_->barSize();
    const double offset = chips_->style().cornerOffset;
    const ui::Rect& frame = context->hit.frame;
    // Sits in the top right corner of the picture, inset by the same offset from both edges.
    chips_->setFrame({frame.maxX() - size.width - offset, frame.minY() + offset, size.width, size.height});
    chips_->setShown(true);
}

void MarkdownImageInteraction::mouseExited() {
    if (chips_) chips_->setShown(false);
}

// A picture with a local file is previewed straight from it. Otherwise the image store is asked
// for a temporary file, and the context passed on differs only in its `url`.
void MarkdownImageInteraction::expandImage(const Context& context) {
    if (context.url) return showQuickLook(context);
    if (!images) return;
    // A remote picture is shown from a PNG copy of what was decoded; still loading, nothing.
    if (auto file = images->temporaryFile(context.hit.source))
        showQuickLook({context.hit, context.written, std::move(file)});
}

void MarkdownImageInteraction::showQuickLook(const Context& context) {
    if (!context.url) return;
    quickLookImage_ = context;
    // `quickLookTarget` looks at the diagram first, so one left over from an earlier preview would
    // be shown in place of this picture.
    quickLookDiagram_.reset();
    presentPanel();
}

void MarkdownImageInteraction::showQuickLook(const MarkdownDiagramView& diagram, bool dark) {
    auto file = MarkdownDiagramStore::pdf(diagram.diagram(), dark);
    // Without a PDF nothing changes: an earlier target stays and the panel is not brought up.
    if (!file) return;
    quickLookDiagram_ = Target{std::move(*file), diagram.frame()};
    quickLookImage_.reset();
    presentPanel();
}

// The target must be set before this is called, because `acceptsPreviewPanelControl` and the item
// methods answer from it.
void MarkdownImageInteraction::presentPanel() {
    if (ui::ViewHost* host = textView_.host()) host->makeFirstResponder(&textView_);
    previewPanel().makeKeyAndOrderFront(*this);
}

void MarkdownImageInteraction::revealImageMarkdown(const Context& context) {
    if (!isCurrent(context)) return;
    if (chips_) chips_->setShown(false);
    if (ui::ViewHost* host = textView_.host()) host->makeFirstResponder(&textView_);
    // An empty selection just after the picture's Markdown: for a range from 10 to 21 the caret
    // goes to 21, while the scrolling below covers the whole range.
    textView_.setSelectedRange({context.hit.range.end(), 0});
    textView_.scrollRangeToVisible(context.hit.range);
}

// Puts the same picture on the pasteboard in several forms. A JPEG gives its file address, its own
// bytes and a PNG; a PNG file gives the address and its bytes and is not encoded again. A file of
// unknown type still gives the address, and a PNG if it can be decoded. Each form that fails is
// left out without undoing the others.
void MarkdownImageInteraction::copyImage(const Context& context) {
    if (!context.url) return;
    ui::Pasteboard& pasteboard = textView_.pasteboard();
    pasteboard.clearContents();
    pasteboard.setData(ui::Pasteboard::fileURL, fileURL(*context.url));
    std::string extension = context.url->extension().string();
    // The path's extension comes with its dot, and the type lookup is given it without: ".jpg"
    // becomes "jpg".
    if (!extension.empty()) extension.erase(0, 1);
    const auto type = platform::UniformType::forFilenameExtension(extension);
    if (type && type->conforms(platform::UniformType::image())) {
        if (auto bytes = readBytes(*context.url))
            pasteboard.setData(std::string(type->identifier()), std::move(*bytes));
    }
    // Linux pasteboards carry pictures as PNG: the decoded picture goes there at its own size.
    if (!type || *type != platform::UniformType::png()) {
        if (const auto properties = platform::pictureProperties(*context.url)) {
            // The longer upright side is the size limit, so a picture of 4000 by 3000 is asked for
            // at 4000 and not scaled down.
            const int longest = std::max(properties->uprightWidth(), properties->uprightHeight());
            if (const auto picture = platform::pictureThumbnail(*context.url, longest)) {
                if (auto png = platform::pngData(*picture)) pasteboard.setData(ui::Pasteboard::png, std::move(*png));
            }
        }
    }
}

// Copies the source as the hit reports it, not a resolved path; the menu offers this only where
// there is no local file.
void MarkdownImageInteraction::copyImageAddress(const Context& context) {
    ui::Pasteboard& pasteboard = textView_.pasteboard();
    pasteboard.clearContents();
    pasteboard.setString(context.hit.source);
}

void MarkdownImageInteraction::resizeImage(const Context& context, MarkdownImageSize size) {
    // The edit is worked out from the old range and the text as it is now, so the two must still
    // belong together. Nothing happens while `applyEdit` is unset, or when no edit comes back for
    // the size.
    if (!isCurrent(context) || !applyEdit) return;
    if (auto edit = MarkdownImageSizes::edit(size, context.hit.range, textView_.string(), textView_.selectedRange()))
        applyEdit(*edit);
}

void MarkdownImageInteraction::removeImage(const Context& context) {
    if (!isCurrent(context) || !applyEdit) return;
    applyEdit(MarkdownAttachment::editRemovingEmbed(context.hit.range, textView_.string(), textView_.selectedRange()));
}

// The one place that decides what the panel shows, so that accepting control, the item count and
// the item itself agree. A picture without a file counts as no target.
std::optional<MarkdownImageInteraction::Target> MarkdownImageInteraction::quickLookTarget() const {
    if (quickLookDiagram_) return quickLookDiagram_;
    if (quickLookImage_ && quickLookImage_->url) return Target{*quickLookImage_->url, quickLookImage_->hit.frame};
    return std::nullopt;
}

bool MarkdownImageInteraction::acceptsPreviewPanelControl(ui::PreviewPanel&) { return quickLookTarget().has_value(); }

void MarkdownImageInteraction::beginPreviewPanelControl(ui::PreviewPanel& panel) {
    panel.setDataSource(this);
    panel.setDelegate(this);
}

void MarkdownImageInteraction::endPreviewPanelControl(ui::PreviewPanel& panel) {
    // The panel may have been given another source or delegate meanwhile, so each is cleared only
    // if it is still this object.
    if (panel.dataSource() == this) panel.setDataSource(nullptr);
    if (panel.delegate() == this) panel.setDelegate(nullptr);
    // With both targets forgotten, control of the panel is declined until something new is shown.
    quickLookImage_.reset();
    quickLookDiagram_.reset();
}

int MarkdownImageInteraction::numberOfPreviewItems(ui::PreviewPanel&) { return quickLookTarget() ? 1 : 0; }

// The index is not needed, as there is at most one item.
std::optional<std::filesystem::path> MarkdownImageInteraction::previewItem(ui::PreviewPanel&, int) {
    if (const auto target = quickLookTarget()) return target->file;
    return std::nullopt;
}

// The views know no screen position, and the panel opens without a zoom from the picture's place:
// it centres itself on the main screen.
ui::Rect MarkdownImageInteraction::sourceFrameOnScreen(ui::PreviewPanel&, const std::filesystem::path&) { return {}; }

// The panel decodes the item itself, off the main thread.
std::optional<ui::Image> MarkdownImageInteraction::transitionImage(ui::PreviewPanel&, const std::filesystem::path&) {
    return std::nullopt;
}

// Escape and the space bar close the panel and are reported as handled; other keys return false.
bool MarkdownImageInteraction::handleEvent(ui::PreviewPanel& panel, const ui::KeyEvent& event) {
    const bool closes = event.key == ui::Key::escape || (event.key == ui::Key::character && event.characters == u" ");
    if (closes) panel.orderOut();
    return closes;
}

}  // namespace tovu
