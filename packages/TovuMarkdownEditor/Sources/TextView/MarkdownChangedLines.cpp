#include "TovuMarkdownEditor/TextView/MarkdownChangedLines.h"

#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace tovu {
namespace {

using platform::Utf16Range;

// The text two lines are compared by. Units below U+0300 are already in NFC and compose with
// nothing before them, so most lines skip the normalizer.
std::u16string canonical(std::u16string_view text) {
    for (char16_t unit : text)
        if (unit >= 0x300) return platform::nfc(text);
    return std::u16string(text);
}

bool isBreak(char16_t unit, bool verticalForms) {
    switch (unit) {
        case 0x0A:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        case 0x0B:
        case 0x0C:
            return verticalForms;
        default:
            return false;
    }
}

struct SplitLine {
    std::u16string_view text;
    std::int64_t location = 0;
};

// Every line, empty ones included; with `finalEmpty` false no empty line follows a final break
// (the shown text's enumeration), and VT and FF break lines only with `verticalForms`.
std::vector<SplitLine> splitLines(std::u16string_view text, bool verticalForms, bool finalEmpty) {
    std::vector<SplitLine> lines;
    lines.reserve(text.size() / 32 + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if ((unit > 0x0D && unit < 0x85) || !isBreak(unit, verticalForms)) continue;
        lines.push_back({text.substr(start, i - start), static_cast<std::int64_t>(start)});
        if (text[i] == 0x0D && i + 1 < text.size() && text[i + 1] == 0x0A) ++i;
        start = i + 1;
    }
    if (finalEmpty || start < text.size()) lines.push_back({text.substr(start), static_cast<std::int64_t>(start)});
    return lines;
}

// A line is blank when every user-perceived character starts with a White_Space scalar; the
// scalars that continue a character (extenders, joiners) are not looked at.
bool isBlank(std::u16string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const char32_t scalar = platform::scalarAt(line, i);
        i += scalar > 0xFFFF ? 2 : 1;
        if (u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE)) continue;
        if (u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_EXTEND) || scalar == 0x200D) continue;
        return false;
    }
    return true;
}

// Spaces (Unicode space separators) and tabs off both ends; line breaks stay.
std::u16string_view trimmedSpaces(std::u16string_view text) {
    auto isSpace = [](char16_t unit) { return unit == u'\t' || u_charType(unit) == U_SPACE_SEPARATOR; };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

std::vector<MarkdownChangedLines::Line> limited(std::vector<MarkdownChangedLines::Line> lines) {
    std::size_t bytes = 0, kept = 0;
    for (; kept < lines.size() && kept < MarkdownChangedLines::maxLines; ++kept) {
        bytes += platform::toUTF8(lines[kept].text).size();
        if (bytes > MarkdownChangedLines::maxTextBytes) break;
    }
    lines.resize(kept);
    return lines;
}

}  // namespace

MarkdownChangedLines::MarkdownChangedLines(std::vector<Line> lines) : lines_(limited(std::move(lines))) {}

MarkdownChangedLines MarkdownChangedLines::between(std::optional<std::u16string_view> older,
                                                   std::optional<std::u16string_view> newer) {
    if (!newer) return {};
    const auto oldLines = splitLines(older.value_or(std::u16string_view{}), true, true);
    const auto newLines = splitLines(*newer, true, true);
    // Lines are compared by views: their own text when it is in NFC already (nearly always),
    // else their NFC form kept aside.
    std::deque<std::u16string> normalized;
    auto keys = [&normalized](const std::vector<SplitLine>& lines) {
        std::vector<std::u16string_view> out;
        out.reserve(lines.size());
        for (const auto& line : lines) {
            bool plain = true;
            for (char16_t unit : line.text) plain = plain && unit < 0x300;
            if (plain) {
                out.push_back(line.text);
            } else {
                out.push_back(normalized.emplace_back(platform::nfc(line.text)));
            }
        }
        return out;
    };
    const auto oldKeys = keys(oldLines);
    const auto newKeys = keys(newLines);

    const std::size_t oldCount = oldKeys.size(), newCount = newKeys.size();
    std::size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && oldKeys[prefix] == newKeys[prefix]) ++prefix;
    std::size_t suffix = 0;
    const std::size_t room = std::min(oldCount, newCount) - prefix;
    while (suffix < room && oldKeys[oldCount - 1 - suffix] == newKeys[newCount - 1 - suffix]) ++suffix;

    std::unordered_map<std::u16string_view, std::size_t> remaining;
    remaining.reserve(oldCount - suffix - prefix);
    for (std::size_t k = prefix; k < oldCount - suffix; ++k) ++remaining[oldKeys[k]];
    std::vector<Line> recorded;
    std::size_t bytes = 0;
    for (std::size_t k = prefix; k < newCount - suffix; ++k) {
        if (auto it = remaining.find(newKeys[k]); it != remaining.end() && it->second > 0) {
            --it->second;
            continue;
        }
        if (isBlank(newLines[k].text)) continue;
        recorded.push_back({static_cast<std::int64_t>(k), std::u16string(newLines[k].text)});
        // Nothing past the size limit survives: stop collecting once it is reached.
        bytes += platform::toUTF8(newLines[k].text).size();
        if (recorded.size() > maxLines || bytes > maxTextBytes) break;
    }
    return MarkdownChangedLines(std::move(recorded));
}

MarkdownChangedLines MarkdownChangedLines::adding(const MarkdownChangedLines& earlier) const {
    std::vector<Line> merged = lines_;
    struct Key {
        std::size_t operator()(const std::pair<std::int64_t, std::u16string>& key) const {
            return std::hash<std::u16string>{}(key.second) ^
                   (std::hash<std::int64_t>{}(key.first) * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_set<std::pair<std::int64_t, std::u16string>, Key> held;
    for (const auto& line : merged) held.insert({line.number, line.text});
    for (const auto& line : earlier.lines_)
        if (held.insert({line.number, line.text}).second) merged.push_back(line);
    merged = limited(std::move(merged));
    std::stable_sort(merged.begin(), merged.end(), [](const Line& a, const Line& b) { return a.number < b.number; });
    return MarkdownChangedLines(std::move(merged));
}

std::vector<Utf16Range> MarkdownChangedLines::landingRanges(const ui::AttributedString& shown) const {
    std::vector<Utf16Range> ranges;
    if (lines_.empty()) return ranges;
    struct Shown {
        std::int64_t number;
        Utf16Range range;
    };
    std::unordered_map<std::u16string, std::vector<Shown>> index;
    const auto shownLines = splitLines(shown.string(), false, false);
    for (std::size_t n = 0; n < shownLines.size(); ++n)
        index[canonical(shownLines[n].text)].push_back(
            {static_cast<std::int64_t>(n),
             {shownLines[n].location, static_cast<std::int64_t>(shownLines[n].text.size())}});

    std::vector<std::u16string> missing;
    for (const auto& line : lines_) {
        auto it = index.find(canonical(line.text));
        if (it == index.end() || it->second.empty()) {
            missing.push_back(canonical(trimmedSpaces(line.text)));
            continue;
        }
        auto& candidates = it->second;
        // Ascending numbers: the first of the smallest distance is the lower on a tie.
        std::size_t best = 0;
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (std::llabs(candidates[i].number - line.number) < std::llabs(candidates[best].number - line.number))
                best = i;
        ranges.push_back(candidates[best].range);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
    }

    if (!missing.empty()) {
        const std::unordered_set<std::u16string> wanted(missing.begin(), missing.end());
        // Stretches of one table block: neighbouring runs that carry the same attachment.
        struct Block {
            std::shared_ptr<MarkdownTableBlockAttachment> attachment;
            Utf16Range range;
        };
        std::vector<Block> blocks;
        std::int64_t location = 0;
        for (const auto& run : shown.runs()) {
            const auto* value = run.attributes->get(MarkdownAttributeKeys::markdownTableBlock());
            auto attachment = value ? value->object<MarkdownTableBlockAttachment>() : nullptr;
            if (attachment && !blocks.empty() && blocks.back().attachment == attachment &&
                blocks.back().range.end() == location)
                blocks.back().range.length += run.length;
            else if (attachment)
                blocks.push_back({std::move(attachment), {location, run.length}});
            location += run.length;
        }
        for (const auto& block : blocks) {
            ui::AttributedString folded;
            folded.append(ui::AttributedString(std::u16string(platform::substring(shown.string(), block.range)),
                                               {{MarkdownAttributeKeys::markdownTableBlock(), block.attachment}}));
            const std::u16string source = MarkdownTableBlocks::markdownSource(folded);
            for (const auto& sourceLine : splitLines(source, true, true)) {
                if (sourceLine.text.empty()) continue;
                if (wanted.count(canonical(trimmedSpaces(sourceLine.text)))) {
                    ranges.push_back(block.range);
                    break;
                }
            }
        }
    }

    std::stable_sort(ranges.begin(), ranges.end(), [](Utf16Range a, Utf16Range b) { return a.location < b.location; });
    std::vector<Utf16Range> joined;
    for (const auto& range : ranges) {
        if (!joined.empty() && range.location <= platform::saturatingAdd(joined.back().end(), 1)) {
            const std::int64_t end = std::max(joined.back().end(), range.end());
            joined.back().length = end - joined.back().location;
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

std::vector<Utf16Range> MarkdownChangedLines::landingRanges(const ui::TextStorage& shown) const {
    if (lines_.empty()) return {};
    return landingRanges(shown.attributedString());
}

std::string MarkdownChangedLines::json() const {
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : lines_) lines.push_back({{"number", line.number}, {"text", platform::toUTF8(line.text)}});
    return nlohmann::json{{"lines", std::move(lines)}}.dump();
}

MarkdownChangedLines MarkdownChangedLines::fromJSON(std::string_view text) {
    nlohmann::json document;
    try {
        document = platform::parseJson(text);
    } catch (const platform::JsonError& error) {
        throw MarkdownChangedLinesError(MarkdownChangedLinesErrorCode::malformed, error.what());
    }
    auto fail = [](const char* why) {
        return MarkdownChangedLinesError(MarkdownChangedLinesErrorCode::malformed, why);
    };
    if (!document.is_object() || !document.contains("lines") || !document["lines"].is_array())
        throw fail("a changed-lines record needs a \"lines\" array");
    MarkdownChangedLines record;
    for (const auto& item : document["lines"]) {
        if (!item.is_object() || !item.contains("number") || !item.contains("text") ||
            !item["number"].is_number_integer() || !item["text"].is_string())
            throw fail("a changed line needs an integer \"number\" and a string \"text\"");
        record.lines_.push_back(
            {item["number"].get<std::int64_t>(), platform::toUTF16(item["text"].get<std::string>())});
    }
    return record;
}

}  // namespace tovu
