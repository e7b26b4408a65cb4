#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"

#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockMetrics.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/Font.h"

#include <algorithm>
#include <functional>

namespace tovu::MarkdownTableBlocks {
namespace {

using ui::Utf16Range;

constexpr char16_t objectReplacement = u'\uFFFC';

// Each stretch over which the key's value stays equal, null where absent.
using KeyRuns = std::function<void(const std::function<void(const ui::AttributeValue*, Utf16Range)>&)>;

std::u16string foldedText(const MarkdownTableBlockAttachment& attachment) {
    if (auto source = attachment.untouchedSource()) return std::move(*source);
    auto text = platform::toUTF16(attachment.grid().markdown());
    if (!text.ends_with(u'\n')) text.push_back(u'\n');
    return text;
}

void addVerbatim(std::vector<MarkdownSourceSegment>& segments, std::u16string_view text, std::int64_t from,
                 std::int64_t to) {
    std::int64_t start = from;
    for (std::int64_t i = from; i < to; ++i) {
        if (text[static_cast<std::size_t>(i)] != objectReplacement) continue;
        if (i > start) segments.push_back({{start, i - start}, std::nullopt});
        segments.push_back({{i, 1}, std::u16string()});
        start = i + 1;
    }
    if (to > start) segments.push_back({{start, to - start}, std::nullopt});
}

std::vector<MarkdownSourceSegment> segments(std::u16string_view text, const KeyRuns& runs) {
    std::vector<MarkdownSourceSegment> result;
    if (text.empty()) return result;
    std::int64_t cursor = 0;
    runs([&](const ui::AttributeValue* value, Utf16Range range) {
        const auto attachment = value ? value->object<MarkdownTableBlockAttachment>() : nullptr;
        if (!attachment) return;
        addVerbatim(result, text, cursor, range.location);
        result.push_back({range, foldedText(*attachment)});
        cursor = range.end();
    });
    addVerbatim(result, text, cursor, static_cast<std::int64_t>(text.size()));
    return result;
}

std::u16string joined(std::u16string_view text, const std::vector<MarkdownSourceSegment>& parts) {
    std::u16string source;
    source.reserve(text.size());
    for (const auto& part : parts) {
        if (part.folded) {
            source += *part.folded;
        } else {
            source += platform::substring(text, part.storageRange);
        }
    }
    return source;
}

KeyRuns storageRuns(const ui::TextStorage& storage) {
    return [&storage](const std::function<void(const ui::AttributeValue*, Utf16Range)>& body) {
        storage.enumerateAttribute(
            MarkdownAttributeKeys::markdownTableBlock(), {0, storage.length()},
            [&](const ui::AttributeValue* value, Utf16Range range, bool&) { body(value, range); });
    };
}

// Runs of equal values of the key over an attributed string, neighbours with the same value
// merged as a storage's enumeration merges them.
KeyRuns stringRuns(const ui::AttributedString& text) {
    return [&text](const std::function<void(const ui::AttributeValue*, Utf16Range)>& body) {
        const auto key = MarkdownAttributeKeys::markdownTableBlock();
        const ui::AttributeValue* current = nullptr;
        Utf16Range range{0, 0};
        std::int64_t location = 0;
        const auto same = [](const ui::AttributeValue* a, const ui::AttributeValue* b) {
            return a == b || (a && b && *a == *b);
        };
        for (const auto& run : text.runs()) {
            const ui::AttributeValue* value = run.attributes ? run.attributes->get(key) : nullptr;
            if (range.length > 0 && !same(value, current)) {
                body(current, range);
                range = {location, 0};
            }
            if (range.length == 0) range.location = location;
            current = value;
            range.length += run.length;
            location += run.length;
        }
        if (range.length > 0) body(current, range);
    };
}

}  // namespace

ui::AttributedString attributedBlock(const std::shared_ptr<MarkdownTableBlockAttachment>& attachment) {
    ui::ParagraphStyle style;
    style.minimumLineHeight = std::max(attachment->displaySize().height, MarkdownTableBlockMetrics::minRowHeight);
    style.paragraphSpacing = 0;
    const ui::Attributes attributes{
        {MarkdownAttributeKeys::markdownTableBlock(), attachment},
        {ui::AttributeKey::font(), ui::Font::system(0.001)},
        {ui::AttributeKey::foregroundColor(), ui::Color::clear()},
        {ui::AttributeKey::paragraphStyle(), style},
    };
    return ui::AttributedString(u"\u2003\n", attributes);
}

void scrubOrphanObjectReplacements(ui::TextStorage& storage) {
    const auto& text = storage.string();
    std::vector<std::int64_t> orphans;
    for (std::int64_t i = static_cast<std::int64_t>(text.size()) - 1; i >= 0; --i) {
        if (text[static_cast<std::size_t>(i)] != objectReplacement) continue;
        const auto value = storage.attribute(MarkdownAttributeKeys::markdownTableBlock(), i);
        if (!value || !value->object<MarkdownTableBlockAttachment>()) orphans.push_back(i);
    }
    if (orphans.empty()) return;
    storage.beginEditing();
    for (const auto index : orphans) storage.replaceCharacters({index, 1}, std::u16string_view());
    storage.endEditing();
}

void install(ui::TextStorage& storage) {
    scrubOrphanObjectReplacements(storage);
    const std::u16string text = storage.string();
    auto tables = MarkdownTableGrid::tables(text);
    if (tables.empty()) return;
    storage.beginEditing();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        auto attachment = std::make_shared<MarkdownTableBlockAttachment>(
            std::move(it->grid), std::u16string(platform::substring(text, it->range)));
        storage.replaceCharacters(it->range, attributedBlock(attachment));
    }
    storage.endEditing();
}

std::vector<MarkdownSourceSegment> sourceSegments(const ui::TextStorage& storage) {
    return segments(storage.string(), storageRuns(storage));
}

std::vector<MarkdownSourceSegment> sourceSegments(const ui::AttributedString& text) {
    return segments(text.string(), stringRuns(text));
}

std::u16string markdownSource(const ui::TextStorage& storage) {
    const auto& text = storage.string();
    return joined(text, segments(text, storageRuns(storage)));
}

std::u16string markdownSource(const ui::AttributedString& text) {
    return joined(text.string(), segments(text.string(), stringRuns(text)));
}

bool containsTableBlocks(const ui::TextStorage& storage) {
    bool found = false;
    if (storage.length() == 0) return false;
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownTableBlock(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, Utf16Range, bool& stop) {
                                   if (value && value->object<MarkdownTableBlockAttachment>()) found = stop = true;
                               });
    return found;
}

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
