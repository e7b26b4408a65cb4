#pragma once

#include "TovuMarkdown/Document/MarkdownBlocks.h"
#include "TovuMarkdown/Document/MarkdownFootnotes.h"
#include "TovuMarkdown/Document/MarkdownHTMLStyle.h"
#include "TovuMarkdown/Document/MarkdownSpan.h"
#include "TovuMarkdown/Document/MarkdownTaskState.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdownEditor/Basics/MarkdownEditorTheme.h"
#include "TovuPlatform/base/Date.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Text/TextStorage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovu {

class MarkdownDiagramStore;
class MarkdownEmbedStore;
class MarkdownImageStore;
class MarkdownLinkURL;
class MarkdownMathStore;
struct MarkdownImageSizeHint;
enum class MarkdownEmbedKind;

// Turns the Markdown source in a text storage into what the editor shows, without changing a
// unit of the text: fonts, paragraph styles and colours, syntax markers hidden away from the
// caret and shown where it stands, and the editor attribute keys (MarkdownAttributeKeys.h) that
// tell the layout manager what to draw.
//
// Contract:
// - A pass restyles one range widened to whole constructs: the paragraphs it touches, a plain
//   paragraph of several lines whole, and any code or comment block, pipe table (as written now
//   or as styled before) and callout it meets. Everything else is left alone.
// - Inside that range every attribute is first reset to the base (body font, text colour, body
//   paragraph style); folded tables (markdownTableBlock) are kept. So no key of the family
//   survives a restyle where the new pass did not set it, and a second pass with the same text
//   and caret writes equal attributes (every colour and object value written is equal by value).
// - All changes of one pass are one editing batch of the storage. Layout managers of the storage
//   are invalidated over the range only when list bullets or folded line breaks came or went.
// - Main thread only. No errors: an empty storage or a range outside the text styles nothing.
//
// The caret rules (paragraphRange, reveals..., holdsRevealableToken, touchesFence) are pure
// functions of their arguments; the editor's coordinator uses paragraphRange and
// holdsRevealableToken to choose what a caret move restyles.
class MarkdownStyler final {
public:
    // What the host knows, each optional: decoded images, the notes and files links and embeds
    // name, laid-out diagrams and rendered formulas. Each must outlive the styler. Without one,
    // what it would draw stays source.
    struct Stores {
        MarkdownImageStore* images = nullptr;
        MarkdownEmbedStore* embeds = nullptr;
        MarkdownDiagramStore* diagrams = nullptr;
        MarkdownMathStore* math = nullptr;
    };

    explicit MarkdownStyler(MarkdownEditorTheme theme = {});
    MarkdownStyler(MarkdownEditorTheme theme, Stores stores);

    const MarkdownEditorTheme& theme() const { return theme_; }
    // The width added to a task's box characters so they take the theme's token width; none
    // when they already come within half a point of it.
    std::optional<double> checkboxPadding() const { return checkboxPadding_; }

    // When true, every hidden marker is also tagged for rich-text editing.
    bool marksSyntax = false;
    // A location: the reminder token holding it (ends included) shows as source, not a chip.
    std::optional<int64_t> revealedReminder;
    // When false, task boxes of repeating reminders are never shown as done.
    bool drawsRepeatProgress = true;
    // Told the moment a repeating task shown as done turns open again.
    std::function<void(Date)> onRepeatProgressChange;
    // The clock of reminder chips and repeat progress.
    std::function<Date()> now = [] { return Date::now(); };

    // --- List items ---
    struct ListMarker {
        Utf16Range symbol;       // the marker token
        std::u16string display;  // what is measured: the token ("•" for - + *) and the blanks after it
        bool isUnordered = false;
        int depth = 0;  // a tab or four spaces per level
        friend bool operator==(const ListMarker&, const ListMarker&) = default;
    };
    struct TaskBox {
        Utf16Range range;  // "[", the state character, "]"
        MarkdownTaskState state = MarkdownTaskState::open;
        friend bool operator==(const TaskBox&, const TaskBox&) = default;
    };
    // The marker of a bullet span; none when its first marker range is empty or blank.
    static std::optional<ListMarker> listMarker(const MarkdownSpan& span, std::u16string_view text);
    // The box at the start of a bullet span's content.
    static std::optional<TaskBox> taskBox(const MarkdownSpan& span, std::u16string_view text);
    // The kern that makes a state character as wide as a space in the font.
    static double stateKern(char16_t character, const ui::Font& font);

    // --- Callouts ---
    static ui::DynamicColor calloutTint(std::string_view kind);
    static std::string calloutSymbol(std::string_view kind);

    // --- Links ---
    // The height of a folded link card's line: the card and 8 points around it.
    static double cardLineHeight(MarkdownRichLinkSize size, bool isPlace, std::optional<double> availableWidth);
    // The paragraphs whose link or embed marking no longer matches what the store knows, in the
    // order found, each once.
    static std::vector<Utf16Range> paragraphsWithStaleLinks(const ui::TextStorage& storage, MarkdownEmbedStore& store);

    // --- Inline HTML ---
    // A CSS colour as the styler writes it; a named fill is translucent (alpha 0.28).
    static ui::ColorValue htmlColor(const MarkdownHTMLColor& color, bool isFill);

    // The three entry points. `blocks` are the whole text's code, comment and footnote blocks
    // when the caller keeps them; null makes the pass scan the text itself.
    void applyFullStyling(ui::TextStorage& storage, int64_t cursorLocation, const MarkdownBlocks* blocks = nullptr);
    void applyParagraphStyling(ui::TextStorage& storage, Utf16Range paragraphRange, int64_t cursorLocation,
                               const MarkdownBlocks* blocks = nullptr);
    void applyViewportStyling(ui::TextStorage& storage, Utf16Range characterRange, int64_t cursorLocation,
                              const MarkdownBlocks* blocks = nullptr);

    // A table cell's own storage styled whole as running text, with only the inline constructs
    // a cell holds (links, wikilinks, highlights, tags, reminders, HTML, emphasis, code,
    // strikethrough, comments). A caret outside the cell's text hides every marker. No syntax
    // tags, no folded breaks, no relayout.
    void applyInlineCellStyling(ui::TextStorage& storage, int64_t cursorLocation);
    // What that styling gives a cell's plain text: as a cell's typing attributes, a letter typed
    // is restyled to what it already has, so that only the line it changed is drawn again.
    ui::Attributes cellTextAttributes() const;

    // The footnote table of the latest pass.
    const MarkdownFootnotes& footnotes() const { return footnotes_; }

    // --- Caret rules ---
    // The paragraph (with its terminator) holding the caret; a caret at the end of the text
    // belongs to the last paragraph; (0, 0) for an empty text.
    static Utf16Range paragraphRange(std::u16string_view text, int64_t cursorLocation);
    // The caret in the range, both ends included.
    static bool revealsToken(Utf16Range range, int64_t cursor);
    // The caret in the range less its trailing line ends, both ends included.
    static bool revealsBlock(Utf16Range range, int64_t cursor, std::u16string_view text);
    // The range starts in the caret's paragraph.
    static bool revealsLine(Utf16Range range, int64_t cursor, std::u16string_view text);
    // Whether the caret shows the span's syntax; `text` null for the token rule only.
    static bool reveals(const MarkdownSpan& span, int64_t cursor, const std::u16string_view* text);
    static bool reveals(const MarkdownSpan& span, int64_t cursor, std::u16string_view text) {
        return reveals(span, cursor, &text);
    }
    // Whether the paragraph holds a unit that may start revealable syntax (# $ * < = [ _ ` ~ |).
    static bool holdsRevealableToken(std::u16string_view text, Utf16Range paragraph);
    // Whether the paragraph of the range holds "```" or "~~~".
    static bool touchesFence(std::u16string_view text, Utf16Range range);
    // Whether everything of the paragraph outside the range is blank (space, tab, LF, CR).
    static bool isAlone(Utf16Range range, Utf16Range paragraph, std::u16string_view text);
    // The footnote entry a span folds into and the range folded, or none (the caret on the fold,
    // or no entry of that kind at the span's location).
    std::optional<std::pair<MarkdownFootnotes::Entry, Utf16Range>> foldedFootnote(const MarkdownSpan& span,
                                                                                  int64_t cursor) const;

    // Point size factor of a heading level (clamped to 1...6).
    static double headingScale(int level);
    // The font of a heading's text at a level.
    ui::Font headingFont(int level) const;
    // The fill of a highlight colour (opaque), and the one the styler writes: at alpha 0.28, made
    // once per colour.
    static ui::DynamicColor highlightSwatch(MarkdownHighlightColor color);
    static ui::DynamicColor highlightFill(MarkdownHighlightColor color);
    // Line spacing that brings a line of the font to the target height, never below 0.
    static double lineSpacing(const ui::Font& font, double target);

private:
    struct Pass;

    void style(ui::TextStorage& storage, Utf16Range range, int64_t cursor, const MarkdownBlocks* blocks);
    void applyPresentation(Pass& pass, const MarkdownSpan& span);
    void applyHeading(Pass& pass, const MarkdownSpan& span, int level);
    void applyTrait(Pass& pass, const MarkdownSpan& span, bool bold);
    void applyHorizontalRule(Pass& pass, const MarkdownSpan& span);
    void applyFrontMatter(Pass& pass, const MarkdownSpan& span);
    void applyBlockquote(Pass& pass, const MarkdownSpan& span);
    void applyTableRow(Pass& pass, const MarkdownSpan& span, MarkdownTableRole role);
    void applyCodeBlock(Pass& pass, const MarkdownSpan& span, const std::optional<std::string>& language);
    // A mermaid fence drawn as its diagram; false leaves it to be styled as code.
    bool applyDiagram(Pass& pass, const MarkdownSpan& span);
    void applyGenericMarkers(Pass& pass, const MarkdownSpan& span);
    void applyBullet(Pass& pass, const MarkdownSpan& span);
    TaskBox repeatProgress(const TaskBox& box, std::u16string_view text) const;
    void applyCallout(Pass& pass, const MarkdownSpan& span, const MarkdownSpanKind::Callout& callout);
    void applyInlineCellPresentation(const MarkdownSpan& span, ui::TextStorage& storage,
                                     const ui::Font& baseFont) const;
    void applyMath(Pass& pass, const MarkdownSpan& span, bool display);
    void applyMathBlock(Pass& pass, const MarkdownSpan& span);
    void applyImage(Pass& pass, const MarkdownSpan& span, const std::string& source,
                    const std::optional<MarkdownImageSizeHint>& hint);
    void applyAttachment(Pass& pass, const MarkdownSpan& span, const std::string& source, MarkdownEmbedKind kind);
    void applyEmbedMarkers(Pass& pass, const MarkdownSpan& span);
    void applyLinkInk(Pass& pass, const std::optional<std::string>& noteName, const MarkdownSpan& span);
    void applyLink(Pass& pass, const MarkdownSpan& span, const std::string& destination);
    void applyWikilink(Pass& pass, const MarkdownSpan& span, const MarkdownSpanKind::Wikilink& link);
    void applyRichLink(Pass& pass, const MarkdownSpan& span, const MarkdownRichLink& card);
    void applyFootnote(Pass& pass, const MarkdownSpan& span);
    void applyTagPresentation(ui::TextStorage& storage, const std::string& name, Utf16Range range) const;
    void applyReminderPresentation(ui::TextStorage& storage, bool isValid, Utf16Range range) const;
    bool foldReminder(ui::TextStorage& storage, Utf16Range range, const ui::Font& baseFont) const;
    void applyHTML(const MarkdownHTMLStyle& style, ui::TextStorage& storage, Utf16Range range, const ui::Font& baseFont,
                   bool chip) const;
    ui::ParagraphStyle bodyParagraphStyle() const;
    double bodyLineSpacing() const;
    // The link value of a web address: one object per address while any text holds it, so that
    // the runs of links to one address share their attributes rather than holding a set each.
    std::shared_ptr<MarkdownLinkURL> linkURL(const std::string& address) const;

    MarkdownEditorTheme theme_;
    Stores stores_;
    std::optional<double> checkboxPadding_;
    MarkdownFootnotes footnotes_;
    mutable std::unordered_map<std::string, std::weak_ptr<MarkdownLinkURL>> linkURLs_;
    mutable std::size_t linkURLsSweepAt_ = 1024;
};

}  // namespace tovu
