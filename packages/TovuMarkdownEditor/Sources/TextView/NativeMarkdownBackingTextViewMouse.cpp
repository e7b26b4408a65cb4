/*
 * Turns mouse input over a note into actions: opening links, notes, tags and pictures, ticking
 * task boxes, copying code and naming its language. Text lookups take a point in view coordinates,
 * map it to a character and its attribute run, and then check that the run's rectangle holds the
 * point. mouseDown tries the targets in a fixed order and gives the click to the base text view
 * when none takes it, while cursorAt asks many of the same lookups to pick the pointer. Code block
 * buttons are either drawn by the layout manager or shown as a chip bar on hover, and both lead to
 * the same copy and language methods. Changes to the text go through apply, and delayed work
 * checks that the view still exists.
 */
#include "TovuMarkdown/Document/MarkdownCalloutScanner.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Document/MarkdownTaskState.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"
#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cctype>

namespace tovu {
namespace {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

// How long a copied code block shows its check mark.
constexpr auto copyFeedback = std::chrono::milliseconds(1400);

// Null when the view has another kind of layout manager. Callers then go without cards, code block
// buttons and the theme's hit width.
MarkdownLayoutManager* markdownLayout(const ui::TextView& view) {
    return dynamic_cast<MarkdownLayoutManager*>(&view.layoutManager());
}

// A copy: the looked-up value is a temporary.
std::optional<std::string> stringValue(const std::optional<ui::AttributeValue>& value) {
    // Gives nothing both for a missing value and for one that holds another type than a string.
    const auto* text = value ? std::get_if<std::string>(&value->storage()) : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string lowercased(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can have as plain char.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Opens a destination that parses as a URL and reports whether it was handled. Callers go on to
// their next choice on false, so an unset handler must not count as success.
bool NativeMarkdownBackingTextView::clickedOnLink(std::string_view destination) {
    const auto url = MarkdownLinkDestination::url(destination);
    if (!url) return false;
    // File URLs go to the file handler alone, and its answer is final: a refused file is not
    // passed on to openURL.
    if (lowercased(url->scheme()) == "file") return onOpenFileLink && onOpenFileLink(url->absoluteString());
    if (!openURL) return false;
    openURL(*url);
    return true;
}

// Maps a point in the view to an index that is sure to lie within the text; an empty note has
// none. It does not check that the point touches the character, which callers test with the run's
// rectangle where it matters.
std::optional<std::int64_t> NativeMarkdownBackingTextView::indexAt(ui::Point point) const {
    const std::int64_t n = textStorage().length();
    if (n == 0) return std::nullopt;
    const std::int64_t index =
        layoutManager().characterIndex({point.x - textContainerOrigin().x, point.y - textContainerOrigin().y});
    if (index < 0 || index >= n) return std::nullopt;
    return index;
}

// Shared lookup for links, wikilinks and tags: the value of the key at the point, provided the
// point lies on the run's glyphs and the run is not being edited.
std::optional<ui::AttributeValue> NativeMarkdownBackingTextView::referenceValue(ui::AttributeKey key,
                                                                                ui::Point point) const {
    const auto index = indexAt(point);
    if (!index) return std::nullopt;
    const ui::TextStorage& storage = textStorage();
    // The unit's own value first: off a link (most clicks) the run of the attribute's absence
    // would span the whole note.
    if (!storage.attribute(key, *index)) return std::nullopt;
    Utf16Range range;
    // The second lookup also fetches the full extent of the run, which both tests below need.
    auto value = storage.attribute(key, *index, &range, {0, storage.length()});
    // In Markdown mode a link holding the caret is being edited: a click there places the caret.
    const std::int64_t caret = selectedRange().location;
    // Both ends count: with a run at {10, 8}, a caret at 10 or at 18 already blocks the click. In
    // other editor modes, or without focus, the caret plays no part.
    if (editorMode == MarkdownEditorMode::markdown && isFirstResponder() && caret >= range.location &&
        caret <= range.end())
        return std::nullopt;
    const ui::Point inContainer{point.x - textContainerOrigin().x, point.y - textContainerOrigin().y};
    // Rejects points beside the text whose nearest index still falls in the run.
    if (!layoutManager().boundingRect(range).contains(inContainer)) return std::nullopt;
    return value;
}

// Names the note a click would open. A wikilink wins; otherwise an ordinary link counts if its
// destination is a note link.
std::optional<std::u16string> NativeMarkdownBackingTextView::noteTarget(ui::Point point) const {
    if (const auto target = stringValue(referenceValue(Keys::markdownWikilink(), point)))
        return platform::toUTF16(*target);
    if (const auto destination = stringValue(referenceValue(ui::AttributeKey::link(), point)))
        if (const auto note = MarkdownLinkDestination::noteLink(*destination)) return platform::toUTF16(*note);
    return std::nullopt;
}

// A link's value is either a MarkdownLinkURL object or a plain string, and both are reduced to a
// string here.
std::optional<std::string> NativeMarkdownBackingTextView::linkDestination(ui::Point point) const {
    const auto value = referenceValue(ui::AttributeKey::link(), point);
    if (!value) return std::nullopt;
    if (auto address = value->object<MarkdownLinkURL>()) return address->url();
    if (auto text = stringValue(value)) return text;
    return std::nullopt;
}

std::optional<std::string> NativeMarkdownBackingTextView::cardURL(ui::Point point) const {
    auto* layout = markdownLayout(*this);
    if (!layout) return std::nullopt;
    // richLink takes the container as non-const, so constness is cast away to call it from this
    // const method.
    auto& container = const_cast<NativeMarkdownBackingTextView*>(this)->textContainer();
    const auto hit = layout->richLink(point, container, textContainerOrigin());
    // A card whose address does not parse gives nothing, so it neither shows the hand nor opens on
    // a click.
    if (!hit || !MarkdownLinkDestination::url(hit->metadata.url)) return std::nullopt;
    return hit->metadata.url;
}

std::optional<std::u16string> NativeMarkdownBackingTextView::tagAt(ui::Point point) const {
    if (const auto tag = stringValue(referenceValue(Keys::markdownTag(), point))) return platform::toUTF16(*tag);
    return std::nullopt;
}

// Follows a wikilink, a note link or a tag, in that order. A kind without a handler is not even
// looked up, so the click stays free for other uses.
bool NativeMarkdownBackingTextView::followReference(ui::Point point) {
    if (onOpenWikilink)
        if (const auto target = noteTarget(point)) {
            onOpenWikilink(*target);
            return true;
        }
    if (onOpenTag)
        if (const auto tag = tagAt(point)) {
            onOpenTag(*tag);
            return true;
        }
    return false;
}

// Finds the task box under the point and returns its three units, brackets included. It walks
// through the whole paragraph instead of looking only at the clicked character, because the hit
// area can be wider than the box's glyphs and the click may map to another character.
std::optional<Utf16Range> NativeMarkdownBackingTextView::checkboxSourceRange(ui::Point point) const {
    const ui::TextStorage& storage = textStorage();
    const std::int64_t n = storage.length();
    const auto index = indexAt(point);
    if (!index || n < 3) return std::nullopt;
    const Utf16Range paragraph = storage.paragraphRange({*index, 0});
    const std::int64_t end = std::min(paragraph.end(), n);
    const std::u16string_view text = string();
    const ui::Point inContainer{point.x - textContainerOrigin().x, point.y - textContainerOrigin().y};
    auto* layout = markdownLayout(*this);
    const double hitWidth = layout ? layout->theme.checkboxHitWidth : 0;
    // The bound i + 3 <= end keeps the closing bracket's index within the text.
    for (std::int64_t i = paragraph.location; i + 3 <= end; ++i) {
        const auto at = [&](std::int64_t k) { return text[static_cast<std::size_t>(k)]; };
        if (at(i) != u'[' || at(i + 2) != u']' || !MarkdownTaskStates::fromMarker(at(i + 1))) continue;
        // Brackets with a valid marker can also occur in running text, so the token must pass this
        // check on its position too.
        if (!MarkdownCheckboxHitTest::isTaskToken(i, paragraph.location, text)) continue;
        // With a hit width of 24, a box reaching from 16 to 30 is tested as 6 to 30.
        ui::Rect box = layoutManager().boundingRect({i, 3});
        // A narrow box is widened leftwards to the theme's hit width, its right edge kept.
        if (hitWidth > box.width()) box = {box.maxX() - hitWidth, box.y(), hitWidth, box.height()};
        if (box.contains(inContainer)) return Utf16Range{i, 3};
    }
    return std::nullopt;
}

// Toggles the task box under the point. False means there was no box or the view is read-only, and
// mouseDown then goes on to its next target.
bool NativeMarkdownBackingTextView::toggleCheckbox(ui::Point point) {
    if (!isEditable()) return false;
    const auto box = checkboxSourceRange(point);
    if (!box) return false;
    // The marker is the middle of the three units, one after the box's start.
    const auto state = MarkdownTaskStates::fromMarker(string()[static_cast<std::size_t>(box->location + 1)]);
    if (!state) return false;
    // Any state that is not closed becomes x, and any closed one becomes a space, so other markers
    // are not brought back by a second click.
    const std::u16string marker = MarkdownTaskStates::isClosed(*state) ? u" " : u"x";
    // Only ticking can advance a reminder. Unticking skips this and just changes the marker.
    if (marker == u"x" && allowsReminders) {
        const std::u16string_view text = string();
        const Utf16Range line = platform::lineRange(text, *box);
        if (const auto advance = MarkdownReminder::advanceEdit(line, text, true, now ? now() : Date::now(),
                                                               platform::Calendar::current())) {
            // The box stays; the reminder's token takes the check. A caret after it moves with it.
            Utf16Range selection = selectedRange();
            // For a replaced range that ends at 50 and grows from 10 to 12 units, a caret at 55
            // moves to 57 and one at 49 stays.
            if (selection.location >= advance->range.end())
                selection.location += static_cast<std::int64_t>(advance->replacement.size()) - advance->range.length;
            return apply(MarkdownEdit{advance->range, advance->replacement, selection});
        }
    }
    // The styler, run over the line after the edit, sets the box's state and the marker's kern.
    return apply(MarkdownEdit{{box->location + 1, 1}, marker, selectedRange()});
}

// Collects the button and slab rectangles for the code block under the point. The run of the code
// block attribute gives the block's range. The last field tells whether the layout manager draws
// the buttons itself, which decides between pressCodeBlockChrome and the hover bar.
std::optional<NativeMarkdownBackingTextView::CodeChrome> NativeMarkdownBackingTextView::codeBlockChrome(
    ui::Point point) const {
    auto* layout = markdownLayout(*this);
    const auto index = indexAt(point);
    if (!layout || !index) return std::nullopt;
    const ui::TextStorage& storage = textStorage();
    Utf16Range block;
    if (!storage.attribute(Keys::markdownCodeBlock(), *index, &block, {0, storage.length()})) return std::nullopt;
    auto& container = const_cast<NativeMarkdownBackingTextView*>(this)->textContainer();
    const auto chrome = layout->codeBlockChrome(block, container, textContainerOrigin());
    if (!chrome) return std::nullopt;
    return CodeChrome{block, chrome->copy, chrome->picker, chrome->slab, layout->drawsCodeBlockChrome};
}

// A block's start serves as its identity for later lookups. If text before it has been inserted or
// removed, the old start may match no block, and the caller then does nothing.
std::optional<MarkdownCodeBlock> NativeMarkdownBackingTextView::codeBlockStarting(std::int64_t location) const {
    for (auto& block : currentCodeBlocks())
        if (block.range.location == location) return block;
    return std::nullopt;
}

bool NativeMarkdownBackingTextView::pressCodeBlockChrome(ui::Point point) {
    const auto chrome = codeBlockChrome(point);
    // When the buttons are not drawn, the chip bar is in charge, and the click falls through to
    // the text.
    if (!chrome || !chrome->drawn) return false;
    const auto block = codeBlockStarting(chrome->block.location);
    if (!block) return false;
    if (chrome->copy.contains(point)) {
        copyCodeBlock(*block);
        return true;
    }
    if (chrome->picker.contains(point)) {
        showLanguagePicker(*block, chrome->picker);
        return true;
    }
    return false;
}

// Shows the chip bar for the block under the pointer, or hides it. It runs on every mouse move, so
// the bar is made once and then refilled for whichever block is current.
void NativeMarkdownBackingTextView::updateCodeBlockChips(ui::Point point) {
    // While the pointer is over the bar itself nothing changes, so the bar cannot move or vanish
    // under a press.
    if (codeBlockChips_ && codeBlockChips_->isShown() && codeBlockChips_->frame().contains(point)) return;
    const auto chrome = codeBlockChrome(point);
    const auto block = chrome && !chrome->drawn && chrome->slab.contains(point)
                           ? codeBlockStarting(chrome->block.location)
                           : std::nullopt;
    if (!block) {
        if (codeBlockChips_) codeBlockChips_->setShown(false);
        return;
    }
    if (!codeBlockChips_) {
        auto bar = std::make_unique<MarkdownChipBar>(
            std::vector<MarkdownChipBar::Item>{{"chevron.down", std::string("Plain"), "Language"},
                                               {"doc", std::nullopt, "Copy"}},
            "Code block actions", MarkdownChipBar::Look::plain, *deferredQueue_);
        // addSubview takes over ownership; the member is only a plain pointer to the bar.
        codeBlockChips_ = static_cast<MarkdownChipBar*>(addSubview(std::move(bar)));
    }
    MarkdownChipBar& bar = *codeBlockChips_;
    // The bar's actions capture this start and not the block, whose ranges may be out of date by
    // the time a button is pressed.
    const std::int64_t start = block->range.location;
    std::weak_ptr<void> alive = liveness();
    // Pressed later: the block is looked up again by its start, and may be gone.
    bar.actions = {
        [this, alive, start] {
            if (alive.expired() || !codeBlockChips_) return;
            if (const auto current = codeBlockStarting(start))
                showLanguagePicker(*current, codeBlockChips_->frameOfButton(0));
        },
        [this, alive, start] {
            if (alive.expired()) return;
            if (const auto current = codeBlockStarting(start)) copyCodeBlock(*current);
        },
    };
    // Records which block the bar stands for, so that copyCodeBlock changes its symbol only when
    // the bar is on the copied block.
    codeBlockChipsBlock_ = start;
    bar.setTitle(platform::toUTF8(MarkdownLayoutManager::pickerLabel(block->language.value_or(""))), 0);
    auto* layout = markdownLayout(*this);
    // A bar that comes back while the copy feedback lasts shows the check mark again.
    bar.setSymbol(layout && layout->copiedBlock == start ? "checkmark" : "doc", 1);
    // Measured after the title is set, because the language's name affects the width.
    const ui::Size size = bar.barSize();
    const double m = bar.style().plainCornerOffset;
    // Places the bar in the slab's top right corner. With the slab's right edge at 500, its top at
    // 100, a bar 90 wide and an offset of 6, the bar starts at x = 404, y = 106.
    bar.setFrame({chrome->slab.maxX() - size.width - m, chrome->slab.minY() + m, size.width, size.height});
    bar.setShown(true);
}

// Copies the code without its fences and shows a check mark for a short while. Both forms of the
// buttons take part: the drawn one through copiedBlock, the chip bar through its symbol.
void NativeMarkdownBackingTextView::copyCodeBlock(const MarkdownCodeBlock& block) {
    ui::Pasteboard& board = pasteboard();
    board.clearContents();
    board.setString(platform::toUTF8(platform::substring(string(), block.contentRange)));
    auto* layout = markdownLayout(*this);
    // The text is already on the pasteboard at this point; without a Markdown layout manager only
    // the feedback is dropped.
    if (!layout) return;
    const std::int64_t start = block.range.location;
    layout->copiedBlock = start;
    setNeedsDisplay();
    if (codeBlockChips_ && codeBlockChipsBlock_ == start) codeBlockChips_->setSymbol("checkmark", 1);
    std::weak_ptr<void> alive = liveness();
    deferredQueue_->asyncAfter(copyFeedback, [this, alive, start] {
        if (alive.expired()) return;
        auto* current = markdownLayout(*this);
        if (!current || current->copiedBlock != start) return;  // a later copy owns the feedback
        current->copiedBlock.reset();
        setNeedsDisplay();
        // The bar may have moved to another block in the meantime, and its symbol then belongs to
        // that block.
        if (codeBlockChips_ && codeBlockChipsBlock_ == start) codeBlockChips_->setSymbol("doc", 1);
    });
}

// Lists the languages with the block's current one marked. The fence's name is lowercased first,
// so Python on a fence matches an entry named python.
std::shared_ptr<ui::Menu> NativeMarkdownBackingTextView::languageMenu(const MarkdownCodeBlock& block) {
    const std::string current = lowercased(block.language.value_or(""));
    auto menu = std::make_shared<ui::Menu>();
    auto item = [this](std::u16string title, const std::string& name, bool marked) {
        auto made = ui::MenuItem::command(std::move(title), "setCodeLanguage:",
                                          action([](NativeMarkdownBackingTextView& view, const ui::MenuItem& chosen) {
                                              if (const auto* language = chosen.represented<std::string>())
                                                  view.setCodeLanguage(*language);
                                          }),
                                          name);
        made.state = marked ? ui::MenuItem::State::on : ui::MenuItem::State::off;
        return made;
    };
    // Plain carries an empty name, which makes setCodeLanguage remove the info string.
    menu->add(item(u"Plain", "", current.empty()));
    menu->addSeparator();
    bool known = false;
    for (const auto& entry : MarkdownCodeLanguage::all()) {
        auto& added = menu->add(item(platform::toUTF16(entry.title), entry.name, entry.name == current));
        if (!entry.isHighlighted) added.toolTip = "Named on the fence; not coloured";
        known = known || entry.name == current;
    }
    // A name outside the list gets an item of its own, so the menu always shows what the fence
    // says as chosen.
    if (!current.empty() && !known) {
        menu->addSeparator();
        menu->add(item(platform::toUTF16(current), current, true));
    }
    return menu;
}

void NativeMarkdownBackingTextView::showLanguagePicker(const MarkdownCodeBlock& block, const ui::Rect& anchor) {
    auto menu = languageMenu(block);
    // The menu items carry only a language name, so the block they apply to is kept here until
    // setCodeLanguage takes it.
    pickingLanguageFor_ = block;
    std::weak_ptr<void> alive = liveness();
    // The menu opens from the queue and not inside the press that asked for it. By then the view
    // may be gone, hence the liveness test.
    deferredQueue_->async([this, alive, menu, anchor] {
        if (!alive.expired()) popUpContextMenu(menu, {anchor.minX(), anchor.maxY() + 3});
    });
}

void NativeMarkdownBackingTextView::setCodeLanguage(const std::string& language) {
    if (!pickingLanguageFor_) return;
    // Taking the block out clears the member, so one picker leads to at most one edit.
    const MarkdownCodeBlock block = *std::exchange(pickingLanguageFor_, std::nullopt);
    const std::u16string_view text = string();
    // Guards the reads below: the note may have become shorter than the remembered fence since the
    // picker opened.
    if (static_cast<std::int64_t>(text.size()) < block.openingFence.end()) return;
    const Utf16Range info = MarkdownDocumentParser::infoStringRange(block.openingFence, text);
    const std::u16string replacement = platform::toUTF16(language);
    Utf16Range selection = selectedRange();
    // Replacing an info string at {3, 6} by one of 1 unit gives a shift of -5. A caret at 20 moves
    // to 15, while one at 5, inside the old name, would reach 0 and is held at 3.
    const std::int64_t shift = static_cast<std::int64_t>(replacement.size()) - info.length;
    // A caret after the info string moves with it, never back before its start.
    if (info.location < selection.location) selection.location = std::max(info.location, selection.location + shift);
    apply(MarkdownEdit{info, replacement, selection});
}

// Tells whether the point is on a picture shown in place of its source, either a block image known
// to the layout manager or an inline one.
bool NativeMarkdownBackingTextView::foldedPicture(ui::Point point) const {
    auto* layout = markdownLayout(*this);
    if (!layout) return false;
    auto& container = const_cast<NativeMarkdownBackingTextView*>(this)->textContainer();
    if (layout->blockImage(point, container, textContainerOrigin())) return true;
    const auto index = indexAt(point);
    if (!index) return false;
    const ui::TextStorage& storage = textStorage();
    if (!stringValue(storage.attribute(Keys::markdownInlineImage(), *index))) return false;
    Utf16Range range;
    storage.attribute(Keys::markdownInlineImage(), *index, &range, {0, storage.length()});
    // A revealed embed shows its source, so the pointer is over text and not over a picture.
    if (storage.attribute(Keys::markdownEmbedRevealed(), range.location)) return false;
    // The rectangle comes from the run's last character: its glyph gives the left edge and width,
    // its line gives the top and height. The container's origin is added because the point is in
    // view coordinates.
    const std::int64_t last = range.end() - 1;
    const ui::Rect glyph = layoutManager().boundingRect({last, 1});
    const ui::Rect line = layoutManager().lineFragmentRect(last);
    const ui::Rect picture{glyph.x() + textContainerOrigin().x, line.y() + textContainerOrigin().y, glyph.width(),
                           line.height()};
    return picture.contains(point);
}

// Targets that take a click but are not text: task boxes, drawn code block buttons and pictures.
bool NativeMarkdownBackingTextView::isNonTextPointerTarget(ui::Point point) const {
    if (checkboxSourceRange(point)) return true;
    if (const auto chrome = codeBlockChrome(point);
        chrome && chrome->drawn && (chrome->copy.contains(point) || chrome->picker.contains(point)))
        return true;
    return foldedPicture(point);
}

ui::Cursor NativeMarkdownBackingTextView::cursorAt(ui::Point point) const {
    const auto destination = linkDestination(point);
    // References are asked before the other targets, so a linked picture shows the hand. Notes and
    // tags count only when a handler is set, matching what followReference would do.
    if (cardURL(point) || (destination && MarkdownLinkDestination::url(*destination)) ||
        (onOpenWikilink && noteTarget(point)) || (onOpenTag && tagAt(point)))
        return ui::Cursor::pointingHand;
    if (isNonTextPointerTarget(point)) return ui::Cursor::arrow;
    return ui::TextView::cursorAt(point);
}

void NativeMarkdownBackingTextView::mouseMoved(const ui::MouseEvent& event) {
    ui::TextView::mouseMoved(event);
    if (imageInteraction) imageInteraction->updateImageChips(event);
    updateCodeBlockChips(convertFromRoot(event.location));
}

void NativeMarkdownBackingTextView::mouseExited(const ui::MouseEvent& event) {
    ui::TextView::mouseExited(event);
    if (imageInteraction) imageInteraction->mouseExited();
    if (codeBlockChips_) codeBlockChips_->setShown(false);
}

// Tries the destination as a URL first, then as a file link. False when neither handler takes it.
bool NativeMarkdownBackingTextView::followLink(ui::Point point) {
    const auto destination = linkDestination(point);
    if (!destination) return false;
    if (clickedOnLink(*destination)) return true;
    const auto file = MarkdownLinkDestination::fileLink(*destination);
    return file && onOpenFileLink && onOpenFileLink(*file);
}

// Offers the press to each target in turn, the most specific first, and returns at the first that
// takes it. What remains goes to the base class, which handles the caret and selection.
void NativeMarkdownBackingTextView::mouseDown(const ui::MouseEvent& event) {
    const ui::Point point = convertFromRoot(event.location);
    // Only a single click opens things, so double and triple clicks on a link still reach the text
    // view. Task boxes and reminders are asked for every press.
    const bool single = event.clickCount == 1;
    if (single && pressCodeBlockChrome(point)) return;
    if (toggleCheckbox(point)) return;
    consumedMouseDownOnChip_ = isEditable() && reminders_->mouseDown(event);
    if (consumedMouseDownOnChip_) return;
    if (single) {
        if (const auto card = cardURL(point); card && clickedOnLink(*card)) return;
        if (followReference(point)) return;
        // Pictures come before plain links, so a picture inside a link is enlarged and the link is
        // not followed.
        if (imageInteraction)
            if (const auto picture = imageInteraction->imageContext(event))
                return imageInteraction->expandImage(*picture);
        if (followLink(point)) return;
    }
    ui::TextView::mouseDown(event);
}

void NativeMarkdownBackingTextView::otherMouseDown(const ui::MouseEvent& event) {
    // Buttons other than the middle one are left to the base class.
    if (event.buttonNumber != 2) return ui::TextView::otherMouseDown(event);
    const ui::Point point = convertFromRoot(event.location);
    // Cards and links only: a middle click on a tag or a picture is nothing special.
    if (const auto card = cardURL(point); card && clickedOnLink(*card)) return;
    // Uses noteTarget directly because followReference would open tags as well.
    if (onOpenWikilink)
        if (const auto target = noteTarget(point)) return onOpenWikilink(*target);
    if (followLink(point)) return;
    ui::TextView::otherMouseDown(event);
}

}  // namespace tovu
