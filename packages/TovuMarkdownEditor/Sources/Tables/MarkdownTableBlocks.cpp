/*
 * Folds pipe tables into two-unit paragraphs carrying the table as an attribute, and rebuilds the
 * Markdown by putting each table's text back in their place. install() clears stray U+FFFC, parses
 * the text and swaps each table for an attributedBlock(). Reading runs the other way:
 * sourceSegments() takes the kept index, or reads the text whole when there is none, segments()
 * cuts the text at the tables and U+FFFC characters, and joined() strings the pieces together.
 * Segment ranges count units of the folded text, so they hold only until the next edit.
 */
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockIndex.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockMetrics.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/Font.h"

#include <algorithm>

namespace tovu::MarkdownTableBlocks {
namespace {

using ui::Utf16Range;

constexpr char16_t objectReplacement = u'\uFFFC';

// An untouched table gives back the source it was folded from, so its spacing and alignment
// survive; otherwise the grid is written out anew.
std::u16string foldedText(const MarkdownTableBlockAttachment& attachment) {
    if (auto source = attachment.untouchedSource()) return std::move(*source);
    auto text = platform::toUTF16(attachment.grid().markdown());
    // The folded paragraph's own LF is part of the table run and is replaced with it, so without
    // this LF the text after an edited table would join its last row.
    if (!text.ends_with(u'\n')) text.push_back(u'\n');
    return text;
}

// The segments of a text of `length` units whose tables and U+FFFC characters the index gives: a
// U+FFFC outside the tables stands alone, for nothing.
std::vector<MarkdownSourceSegment> segments(const MarkdownTableBlockIndex& index, std::int64_t length) {
    std::vector<MarkdownSourceSegment> result;
    if (length == 0) return result;
    const auto& objects = index.objectReplacements();
    auto object = objects.begin();
    std::int64_t cursor = 0;
    // Emits what lies between the cursor and `end`, cutting out each U+FFFC on the way. For length
    // 10, a table at {4, 2} and a U+FFFC at 1, the result is {0, 1} verbatim, {1, 1} empty, {2, 2}
    // verbatim, {4, 2} folded and {6, 4} verbatim. The object iterator is shared by the calls and
    // only moves forward, which relies on both index lists being in order.
    const auto verbatimTo = [&](std::int64_t end) {
        for (; object != objects.end() && *object < end; ++object) {
            // A U+FFFC behind the cursor lay inside the table just emitted, whose text already
            // stands for it.
            if (*object < cursor) continue;
            if (*object > cursor) result.push_back({{cursor, *object - cursor}, std::nullopt});
            result.push_back({{*object, 1}, std::u16string()});
            cursor = *object + 1;
        }
        if (end > cursor) result.push_back({{cursor, end - cursor}, std::nullopt});
        cursor = std::max(cursor, end);
    };
    for (const auto& table : index.tables()) {
        verbatimTo(table.range.location);
        result.push_back({table.range, foldedText(*table.attachment)});
        cursor = table.range.end();
    }
    verbatimTo(length);
    return result;
}

std::u16string joinedFrom(std::u16string_view text, const std::vector<MarkdownSourceSegment>& parts) {
    return joined(static_cast<std::int64_t>(text.size()), parts,
                  [&](Utf16Range range, std::u16string& out) { out += platform::substring(text, range); });
}

}  // namespace

// `length` only sizes the first reservation; the result may outgrow it, since a table's text is
// usually longer than its two-unit paragraph.
std::u16string joined(std::int64_t length, const std::vector<MarkdownSourceSegment>& parts,
                      const std::function<void(ui::Utf16Range, std::u16string&)>& appendUnits) {
    std::u16string source;
    source.reserve(static_cast<std::size_t>(length));
    for (const auto& part : parts) {
        // An empty `folded` is not the same as none: empty adds nothing and so drops the range,
        // none copies the range's own units.
        if (part.folded) {
            source += *part.folded;
        } else {
            appendUnits(part.storageRange, source);
        }
    }
    return source;
}

ui::AttributedString attributedBlock(const std::shared_ptr<MarkdownTableBlockAttachment>& attachment) {
    ui::ParagraphStyle style;
    // The line itself reserves the table's room: a display height of 90 gives 90, one of 10 gives
    // the minimum row height of 24. The height is read once, here.
    style.minimumLineHeight = std::max(attachment->displaySize().height, MarkdownTableBlockMetrics::minRowHeight);
    style.paragraphSpacing = 0;
    const ui::Attributes attributes{
        {MarkdownAttributeKeys::markdownTableBlock(), attachment},
        {ui::AttributeKey::font(), ui::Font::system(0.001)},
        {ui::AttributeKey::foregroundColor(), ui::Color::clear()},
        {ui::AttributeKey::paragraphStyle(), style},
    };
    // Both units get the same attributes, so the LF belongs to the table run and the block is read
    // back as one range of two units.
    return ui::AttributedString(u"\u2003\n", attributes);
}

void scrubOrphanObjectReplacements(ui::TextStorage& storage) {
    const auto& text = storage.string();
    std::vector<std::int64_t> orphans;
    // Walking from the end lists the orphans in descending order, so each deletion leaves the
    // indices still to come valid: with orphans at 7 and 3, removing 7 does not move 3. Collecting
    // them first also keeps the scan off a string that is being edited.
    for (std::int64_t i = static_cast<std::int64_t>(text.size()) - 1; i >= 0; --i) {
        if (text[static_cast<std::size_t>(i)] != objectReplacement) continue;
        const auto value = storage.attribute(MarkdownAttributeKeys::markdownTableBlock(), i);
        if (!value || !value->object<MarkdownTableBlockAttachment>()) orphans.push_back(i);
    }
    // With nothing to delete no batch is opened.
    if (orphans.empty()) return;
    storage.beginEditing();
    for (const auto index : orphans) storage.replaceCharacters({index, 1}, std::u16string_view());
    storage.endEditing();
}

void install(ui::TextStorage& storage) {
    // This must come before the copy below, as each deletion shifts the offsets the table ranges
    // are given in.
    scrubOrphanObjectReplacements(storage);
    // A copy, because the ranges and each table's source are still read from it while the storage
    // changes.
    const std::u16string text(storage.string());
    auto tables = MarkdownTableGrid::tables(text);
    if (tables.empty()) return;
    storage.beginEditing();
    // Last table first, so the ranges of earlier tables stay right. With tables at {10, 30} and
    // {60, 20}, folding the first one first would shrink the text by 28 units and move the second
    // to 32.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        // The exact text goes in beside the grid; foldedText() can only return an untouched table
        // unchanged if its source is available.
        auto attachment = std::make_shared<MarkdownTableBlockAttachment>(
            std::move(it->grid), std::u16string(platform::substring(text, it->range)));
        storage.replaceCharacters(it->range, attributedBlock(attachment));
    }
    storage.endEditing();
}

std::vector<MarkdownSourceSegment> sourceSegments(const ui::TextStorage& storage) {
    // The segments own their strings and ranges, so the result does not depend on the index after
    // this call.
    if (const auto* kept = MarkdownTableBlockIndex::kept(storage)) return segments(*kept, storage.length());
    return segments(MarkdownTableBlockIndex::in(storage), storage.length());
}

std::vector<MarkdownSourceSegment> sourceSegments(const ui::AttributedString& text) {
    return segments(MarkdownTableBlockIndex::in(text), text.length());
}

std::u16string markdownSource(const ui::TextStorage& storage) {
    return joinedFrom(storage.string(), sourceSegments(storage));
}

std::u16string markdownSource(const ui::AttributedString& text) {
    return joinedFrom(text.string(), sourceSegments(text));
}

bool containsTableBlocks(const ui::TextStorage& storage) {
    if (const auto* kept = MarkdownTableBlockIndex::kept(storage)) return !kept->tables().empty();
    bool found = false;
    if (storage.length() == 0) return false;
    // Without a kept index the attribute runs are walked, but only up to the first table; runs
    // without the key come with a null value.
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownTableBlock(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, Utf16Range, bool& stop) {
                                   if (value && value->object<MarkdownTableBlockAttachment>()) found = stop = true;
                               });
    return found;
}

// Changes the grid in place, with row and column passed on unclamped. Inserting below or after
// uses the next index: at row 2 of three rows, insertRowBelow inserts at 3, the end.
void apply(MarkdownTableBlockStructureAction action, MarkdownTableGrid& grid, std::int64_t row, std::int64_t column) {
    using Action = MarkdownTableBlockStructureAction;
    switch (action) {
        case Action::insertRowAbove:
            grid.insertRow(row);
            break;
        case Action::insertRowBelow:
            grid.insertRow(row + 1);
            break;
        case Action::deleteRow:
            if (grid.rowCount() > 1) grid.deleteRow(row);
            break;
        case Action::insertColumnBefore:
            grid.insertColumn(column);
            break;
        case Action::insertColumnAfter:
            grid.insertColumn(column + 1);
            break;
        case Action::deleteColumn:
            grid.deleteColumn(column);
            break;
    }
}

}  // namespace tovu::MarkdownTableBlocks
