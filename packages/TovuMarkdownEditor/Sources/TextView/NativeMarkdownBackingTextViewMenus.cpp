/*
 * Builds the context menu for the text of a note and carries out what is chosen from it. A right
 * click reaches menuForEvent, which lets attachmentMenu answer first and otherwise starts from
 * Cut, Copy and Paste, then adds the Markdown commands, templates, audio recording and the
 * dictionary item. That order matters, because later steps find their place by the titles or
 * actions of items added earlier. Optional items come from provider callbacks and are left out
 * when a provider is unset or returns nothing. Handlers are wrapped by action, so a menu that
 * outlives its view does nothing.
 */
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdownEditor/Places/MarkdownPlacePicker.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <unicode/uchar.h>
#include <cmath>

namespace tovu {
namespace {

using platform::Utf16Range;
using Case = MarkdownCommand::Case;
using ui::MenuItem;

MenuItem::State marked(bool on) { return on ? MenuItem::State::on : MenuItem::State::off; }

// A 12 × 12 swatch: an oval inset by one point, filled with the colour.
ui::Image swatch(const ui::Color& color) {
    // All bytes start at zero, so pixels outside the oval stay fully transparent.
    ui::Image image{12, 12, std::vector<std::uint8_t>(12 * 12 * 4, 0)};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // Measures from the pixel's centre to the image's centre in units of the radius, 5. In
            // row 5, dy is -0.1: column 0 has dx = -1.1, giving 1.22, and is skipped; column 1 has
            // dx = -0.9, giving 0.82, and is filled.
            const double dx = (x + 0.5 - 6) / 5, dy = (y + 0.5 - 6) / 5;
            if (dx * dx + dy * dy > 1) continue;
            std::uint8_t* p = &image.rgba[static_cast<std::size_t>((y * 12 + x) * 4)];
            // Components are taken to lie between 0 and 1 and are rounded, so 0.5 becomes 128.
            // Alpha is stored beside the colour and not multiplied into it.
            p[0] = static_cast<std::uint8_t>(std::lround(color.red * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(color.green * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(color.blue * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(color.alpha * 255));
        }
    return image;
}

}  // namespace

// Wraps a handler so that it can be kept by a menu for any length of time. The closure holds the
// view as a plain pointer and uses it only after the weak liveness token shows that the view still
// exists.
std::function<void(const MenuItem&)> NativeMarkdownBackingTextView::action(
    std::function<void(NativeMarkdownBackingTextView&, const MenuItem&)> body) {
    std::weak_ptr<void> alive = liveness();
    return [this, alive, body = std::move(body)](const MenuItem& item) {
        if (!alive.expired()) body(*this, item);
    };
}

// Shows the place picker and inserts the chosen place as a card. Both callbacks share a holder
// that is filled once present returns. The holder points to the sheet weakly, so callbacks owned
// by the sheet do not keep it alive.
void NativeMarkdownBackingTextView::insertLocation() {
    if (!isEditable()) return;
    // The picker closes itself through its presenter; the sheet is known only once it is shown.
    auto sheet = std::make_shared<std::weak_ptr<ui::Sheet>>();
    std::weak_ptr<void> alive = liveness();
    *sheet = MarkdownPlacePicker::present(
        *this, false,
        [this, alive, sheet](const MarkdownPlaceCandidate& candidate) {
            // The sheet is closed before the liveness test, so it goes away even when the view is
            // already gone.
            if (const auto shown = sheet->lock()) shown->endSheet();
            if (alive.expired()) return;
            if (auto* h = host()) h->makeFirstResponder(this);
            // The now hook supplies the time when set; otherwise the system clock does.
            const MarkdownRichLink card = candidate.card(now ? now() : Date::now(), platform::TimeZone::current());
            // Text and selection are read only now, because the note may have changed while the
            // picker was open.
            apply(MarkdownRichLink::editInserting(card, string(), selectedRange()));
        },
        [sheet] {
            if (const auto shown = sheet->lock()) shown->endSheet();
        });
}

// Builds the base menu. Each item sends its own selector through doCommand, and the same string
// names the item's action, which is how addMarkdownMenus finds Cut again.
std::shared_ptr<ui::Menu> NativeMarkdownBackingTextView::standardMenu() {
    auto menu = std::make_shared<ui::Menu>();
    auto command = [this](std::u16string title, const std::string& selector) {
        return MenuItem::command(
            std::move(title), selector,
            action([selector](NativeMarkdownBackingTextView& v, const MenuItem&) { v.doCommand(selector); }));
    };
    // Cut needs both an editable view and a selection, Copy only a selection. Paste depends on
    // editability alone and does not look at the pasteboard.
    menu->add(command(u"Cut", "cut:")).enabled = isEditable() && selectedRange().length > 0;
    menu->add(command(u"Copy", "copy:")).enabled = selectedRange().length > 0;
    menu->add(command(u"Paste", "paste:")).enabled = isEditable();
    // Turned off so that the enabled values set above are the ones that count.
    menu->autoenablesItems = false;
    return menu;
}

// Adds the Format, Paragraph and Insert submenus. The selection's state is worked out once from
// the text and its code blocks, and the check marks all come from it, so they show the state at
// the time the menu is built.
void NativeMarkdownBackingTextView::addMarkdownMenus(ui::Menu& menu) {
    const std::u16string_view text = string();
    const auto codeBlocks = MarkdownDocumentParser::codeBlocks(text);
    const MarkdownSelectionState state = MarkdownCommandEngine::selectionState(text, selectedRange(), codeBlocks);
    // Makes an item that carries its command as payload, so one handler serves them all.
    auto item = [this](std::u16string title, MarkdownCommand command, bool on = false) {
        MenuItem made = MenuItem::command(std::move(title), "applyMarkdownCommand:",
                                          action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                                              const auto* c = chosen.represented<MarkdownCommand>();
                                              if (!c) return;
                                              // Focus returns to the text before the command is
                                              // applied.
                                              if (auto* h = v.host()) h->makeFirstResponder(&v);
                                              v.apply(*c);
                                          }),
                                          command);
        made.state = marked(on);
        return made;
    };

    auto colours = std::make_shared<ui::Menu>(u"Highlight Colour");
    // Matched by position with MarkdownHighlightColors::allCases in the loop below. A colour added
    // or moved there must be added or moved here too, or names and swatches go to the wrong colour
    // or the index runs past the end.
    static const std::pair<const char16_t*, ui::DynamicColor (*)()> hues[] = {
        {u"Red", &ui::SystemColors::systemRed},       {u"Orange", &ui::SystemColors::systemOrange},
        {u"Yellow", &ui::SystemColors::systemYellow}, {u"Green", &ui::SystemColors::systemGreen},
        {u"Blue", &ui::SystemColors::systemBlue},     {u"Purple", &ui::SystemColors::systemPurple}};
    for (std::size_t i = 0; i < MarkdownHighlightColors::allCases.size(); ++i) {
        const auto colour = MarkdownHighlightColors::allCases[i];
        MenuItem& made = colours->add(
            item(hues[i].first, MarkdownCommand::toggleHighlightColor(colour), state.highlightColor == colour));
        // Always resolved for the light appearance, so the swatches look the same whatever
        // appearance the view has.
        made.image = swatch(hues[i].second().resolved(ui::Appearance(ui::Appearance::Name::light)));
    }
    auto format = std::make_shared<ui::Menu>(u"Format");
    format->add(item(u"Bold", Case::toggleStrong, state.isStrong));
    format->add(item(u"Italic", Case::toggleEmphasis, state.isEmphasis));
    format->add(item(u"Strikethrough", Case::toggleStrikethrough, state.isStrikethrough));
    format->add(item(u"Highlight", Case::toggleHighlight, state.isHighlight));
    format->add(MenuItem::parent(u"Highlight Colour", colours));
    format->addSeparator();
    format->add(item(u"Code", Case::toggleInlineCode, state.isInlineCode));
    format->add(item(u"Math", Case::toggleInlineMath, state.isInlineMath));
    format->add(item(u"Comment", Case::toggleComment, state.isComment));
    format->addSeparator();
    format->add(item(u"Clear Formatting", Case::clearFormatting));

    auto paragraph = std::make_shared<ui::Menu>(u"Paragraph");
    paragraph->add(item(u"Bullet List", Case::toggleBullet, state.isBullet));
    paragraph->add(item(u"Numbered List", Case::toggleNumberedList, state.isNumbered));
    paragraph->add(item(u"Task List", Case::toggleTaskList, state.isTask));
    paragraph->addSeparator();
    // The title's digit is made by adding the level to the character 0, which works only for
    // single digits. Level 0 is not a heading and appears as Body below.
    for (int level = 1; level <= 6; ++level)
        paragraph->add(item(u"Heading " + std::u16string(1, static_cast<char16_t>(u'0' + level)),
                            MarkdownCommand::setHeading(level), state.headingLevel == level));
    paragraph->add(item(u"Body", MarkdownCommand::setHeading(0), state.headingLevel == 0));
    paragraph->addSeparator();
    paragraph->add(item(u"Quote", Case::toggleBlockquote, state.isQuote));

    auto insert = std::make_shared<ui::Menu>(u"Insert");
    insert->add(item(u"Footnote", Case::insertFootnote));
    insert->add(item(u"Table", Case::insertTable));
    insert->add(item(u"Callout", Case::insertCallout));
    insert->add(item(u"Horizontal Rule", Case::insertHorizontalRule));
    MenuItem location = MenuItem::command(
        u"Location\u2026", "insertLocation:",
        isEditable() ? action([](NativeMarkdownBackingTextView& v, const MenuItem&) { v.insertLocation(); }) : nullptr);
    insert->add(location);
    insert->addSeparator();
    insert->add(item(u"Code Block", Case::insertCodeBlock));
    insert->add(item(u"Math Block", Case::insertMathBlock));

    std::size_t at = menu.size();
    // The submenus go directly before Cut. With Cut at 0 they take 0, 1 and 2, the separator takes
    // 3 and Cut moves to 4. Without a Cut item they go to the end, behind a separator of their
    // own.
    if (const auto cut = menu.indexOfAction("cut:")) {
        at = *cut;
    } else {
        menu.addSeparator();
        // Read again after the separator is added; the earlier size would put the submenus before
        // it.
        at = menu.size();
    }
    menu.insert(MenuItem::parent(u"Format", format), at);
    menu.insert(MenuItem::parent(u"Paragraph", paragraph), at + 1);
    menu.insert(MenuItem::parent(u"Insert", insert), at + 2);
    menu.insert(MenuItem::separator(), at + 3);
}

// Adds the templates the provider names, or nothing when it is unset or has none. menuForEvent
// calls this for read-only views as well, where no Insert submenu exists.
void NativeMarkdownBackingTextView::addTemplateMenu(ui::Menu& menu) {
    const auto templates =
        templateMenuItemsProvider ? templateMenuItemsProvider() : std::vector<MarkdownEditorMenuItem>{};
    if (templates.empty()) return;
    auto submenu = std::make_shared<ui::Menu>(u"Insert Template");
    for (const auto& entry : templates)
        submenu->add(MenuItem::command(
            entry.title, "insertTemplate:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                const auto* id = chosen.represented<std::string>();
                // The handler passes on the template's id and the selection at the time of
                // choosing.
                if (id && v.selectTemplateMenuItem) v.selectTemplateMenuItem(*id, v.selectedRange());
            }),
            entry.id));
    MenuItem parent = MenuItem::parent(u"Insert Template", submenu);
    // Goes right behind Insert: with Insert at 2 the template menu takes 3 and pushes the
    // separator to 4.
    if (const auto insert = menu.indexOfTitle(u"Insert")) {
        menu.insert(std::move(parent), *insert + 1);
    } else {
        menu.addSeparator();
        menu.add(std::move(parent));
    }
}

// Asks the provider while the menu is being built, and the handler keeps the function it returned.
// A null function means recording is not on offer, so no item is added.
void NativeMarkdownBackingTextView::addRecordAudioItem(ui::Menu& menu) {
    auto record = recordAudioProvider ? recordAudioProvider() : nullptr;
    if (!record) return;
    MenuItem item = MenuItem::command(
        u"Record Audio", "recordAudioAtCaret:", action([record](NativeMarkdownBackingTextView& v, const MenuItem&) {
            if (auto* h = v.host()) h->makeFirstResponder(&v);
            record(v.selectedRange());
        }));
    item.symbolName = "waveform";
    // Prefers the place after Insert Template, then after Insert, then the end. This relies on
    // addTemplateMenu having run before; otherwise the template menu would land between Insert and
    // this item.
    std::size_t at = menu.size();
    if (const auto templates = menu.indexOfTitle(u"Insert Template"))
        at = *templates + 1;
    else if (const auto insert = menu.indexOfTitle(u"Insert"))
        at = *insert + 1;
    menu.insert(std::move(item), at);
}

// Finds the character whose own rectangle holds the pointer. This is stricter than indexAt, which
// accepts an index for any point as long as it lies within the text.
std::optional<std::int64_t> NativeMarkdownBackingTextView::characterUnder(const ui::MouseEvent& event) const {
    const ui::Point local = convertFromRoot(event.location);
    const ui::Point inContainer{local.x - textContainerOrigin().x, local.y - textContainerOrigin().y};
    ui::LayoutManager& layout = layoutManager();
    const std::int64_t n = textStorage().length();
    if (n == 0) return std::nullopt;
    const std::int64_t index = layout.characterIndex(inContainer);
    if (index < 0 || index >= n) return std::nullopt;
    if (!layout.boundingRect({index, 1}).contains(inContainer)) return std::nullopt;
    return index;
}

// Gives the word under the pointer if the spell checker rejects it. No checker, no character under
// the pointer or an empty word each give nothing.
std::optional<Utf16Range> NativeMarkdownBackingTextView::misspelledWordRange(const ui::MouseEvent& event) const {
    const platform::SpellChecker* checker = spellChecker ? spellChecker() : nullptr;
    if (!checker) return std::nullopt;
    const auto index = characterUnder(event);
    if (!index) return std::nullopt;
    const Utf16Range word = selectionRange({*index, 0}, ui::SelectionGranularity::word);
    if (word.length <= 0) return std::nullopt;
    const std::u16string text = textStorage().substring(word);
    bool hasLetter = false;
    // A word without a single letter, such as a number, is never sent to the checker.
    for (char16_t unit : text) hasLetter = hasLetter || u_isalpha(unit);
    if (!hasLetter) return std::nullopt;
    // Only a word reported whole: a compound flagged in part is not offered.
    const Utf16Range found = checker->checkSpelling(text, 0);
    // The result must cover the word exactly. For a word of 9 units, {0, 9} passes while {0, 4} or
    // {5, 4} does not.
    if (found.location != 0 || found.length != static_cast<std::int64_t>(text.size())) return std::nullopt;
    return word;
}

// The word is copied into the item as text, so what gets added is the word that was clicked, even
// if the note changes before the choice.
void NativeMarkdownBackingTextView::addDictionaryItem(ui::Menu& menu, const ui::MouseEvent& event) {
    auto add = addWordToDictionaryProvider ? addWordToDictionaryProvider() : nullptr;
    if (!add) return;
    const auto word = misspelledWordRange(event);
    if (!word) return;
    menu.insert(MenuItem::command(u"Add to Dictionary", "addWordToVaultDictionary:",
                                  action([add](NativeMarkdownBackingTextView&, const MenuItem& chosen) {
                                      if (const auto* text = chosen.represented<std::u16string>()) add(*text);
                                  }),
                                  textStorage().substring(*word)),
                0);
    menu.insert(MenuItem::separator(), 1);
}

// A menu from attachmentMenu replaces the text menu entirely. Otherwise the steps run in the order
// their placement needs: Insert first, then the template menu that looks for it, then the audio
// item that looks for both. The dictionary item comes last and goes to the top.
std::shared_ptr<ui::Menu> NativeMarkdownBackingTextView::menuForEvent(const ui::MouseEvent& event) {
    if (auto special = attachmentMenu(event)) return special;
    auto menu = standardMenu();
    if (isEditable()) addMarkdownMenus(*menu);
    addTemplateMenu(*menu);
    if (isEditable()) addRecordAudioItem(*menu);
    if (isEditable()) addDictionaryItem(*menu, event);
    return menu;
}

void NativeMarkdownBackingTextView::rightMouseDown(const ui::MouseEvent& event) {
    popUpContextMenu(menuForEvent(event), convertFromRoot(event.location));
}

}  // namespace tovu
