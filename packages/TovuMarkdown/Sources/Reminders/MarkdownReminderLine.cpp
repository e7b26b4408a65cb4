/*
 * Lists a note's reminders and finds a listed one again after the text has changed. Listing
 * searches for "(@", skips lines that meet code blocks, and builds a title from what remains once
 * markers and tokens are taken off the line. Finding runs the same listing on candidate lines and
 * compares token, title and task, so any change to how titles are built also decides whether
 * earlier records still match. When several lines match, the recorded line number picks the
 * nearest. The JSON functions store a record with that number.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownTaskState.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {
namespace {

using platform::Utf16Range;
using Task = MarkdownReminderLine::Task;

bool isHorizontalSpace(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// Wider than the line terminators: the range also takes in vertical tab and form feed.
bool isLineEnding(char16_t unit) {
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

std::u16string_view trimmedLineEndings(std::u16string_view text) {
    while (!text.empty() && isLineEnding(text.front())) text.remove_prefix(1);
    while (!text.empty() && isLineEnding(text.back())) text.remove_suffix(1);
    return text;
}

// ASCII, most of any title, is answered without a table look-up: tab, the line breaks and space.
bool isWhitespace(char16_t unit) {
    if (unit < 0x80) return (unit >= 0x09 && unit <= 0x0D) || unit == u' ';
    return platform::isMember(unit, platform::CharacterClass::whitespaceAndNewlines);
}

// The pieces between runs of white space, joined with one space.
std::u16string collapsedWhitespace(std::u16string_view text) {
    // White space at either end vanishes, because a space is added only between two pieces: "  Pay
    // \t rent " gives "Pay rent". This also closes the gap a removed token leaves.
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isWhitespace(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isWhitespace(text[i])) ++i;
        if (i > start) {
            if (!out.empty()) out += u' ';
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

void removeAll(std::u16string& text, std::u16string_view piece) {
    // An empty piece would be found at the same position forever.
    if (piece.empty()) return;
    std::u16string out;
    std::size_t from = 0;
    // Copies the stretches between matches and never rescans the result, so text that comes
    // together where a piece was cut out is not matched.
    for (std::size_t at = text.find(piece); at != std::u16string::npos; at = text.find(piece, from)) {
        out.append(text, from, at - from);
        from = at + piece.size();
    }
    out.append(text, from, std::u16string::npos);
    text = std::move(out);
}

// A pipe-table row's cells joined with " · ".
std::u16string tableTitle(std::u16string_view title) {
    std::u16string out;
    std::size_t start = 0;
    // Runs one step past the end so the last cell is closed without a trailing pipe. Empty cells
    // are dropped: "| Milk | | 2 l |" gives "Milk · 2 l".
    for (std::size_t i = 0; i <= title.size(); ++i) {
        if (i < title.size() && title[i] != u'|') continue;
        std::u16string_view cell = title.substr(start, i - start);
        while (!cell.empty() && isHorizontalSpace(cell.front())) cell.remove_prefix(1);
        while (!cell.empty() && isHorizontalSpace(cell.back())) cell.remove_suffix(1);
        if (!cell.empty()) {
            if (!out.empty()) out += u" \u00B7 ";
            out.append(cell);
        }
        start = i + 1;
    }
    return out;
}

// Counts lines the way the listing numbers them: every terminator, CR LF as one.
class LineCounter {
public:
    // Keeps its place between calls, so numbering many hits costs one pass over the text. A
    // position lower than an earlier one would get the later one's count.
    explicit LineCounter(std::u16string_view text) : text_(text) {}
    // The number of the line that starts at or contains `position`; positions must not decrease.
    int64_t numberAt(std::size_t position) {
        const std::size_t end = std::min(position, text_.size());
        const char16_t* units = text_.data();
        // Branch-free so the compiler can count many units at a time; a CR before an LF is not
        // counted, the LF is. The last unit of the text has no successor and is done apart.
        if (text_.empty()) return count_;
        const std::size_t paired = std::min(end, text_.size() - 1);
        int64_t count = 0;
        for (std::size_t i = scanned_; i < paired; ++i) {
            const char16_t unit = units[i];
            // Single `|` and `&` are deliberate, since `||` and `&&` would bring branches back.
            // Setting the lowest bit makes U+2028 and U+2029 compare equal in one test.
            count += static_cast<int64_t>((unit == u'\n') | ((unit == u'\r') & (units[i + 1] != u'\n')) |
                                          (unit == 0x85) | (static_cast<char16_t>(unit | 1) == 0x2029));
        }
        // Reached when the position is the end of the text; the check on `scanned_` keeps a second
        // such call from counting the last unit twice.
        if (paired < end && scanned_ <= paired)
            count += static_cast<int64_t>(platform::isLineTerminator(units[paired]));
        if (scanned_ < end) scanned_ = end;
        count_ += count;
        return count_;
    }

private:
    std::u16string_view text_;
    std::size_t scanned_ = 0;
    int64_t count_ = 0;
};

// Every line's range, terminator included; `visit` returns false to stop.
template <typename Visit>
void forEachLine(std::u16string_view text, Visit visit) {
    int64_t start = 0, number = 0;
    const auto size = static_cast<int64_t>(text.size());
    while (start < size) {
        const auto bounds = platform::lineBounds(text, {start, 0});
        if (!visit(bounds.range(), number)) return;
        // Without progress the loop would never end, so it stops here.
        if (bounds.end <= start) return;
        start = bounds.end;
        ++number;
    }
}

// "(@" is rare in a note: its search finds the '@' bytes many at a time.
std::size_t findOpening(std::u16string_view text, std::size_t from) { return platform::findUnits(text, u"(@", from); }

bool sameTask(const std::optional<Task>& a, const std::optional<Task>& b) { return a == b; }

}  // namespace

std::string_view MarkdownReminderLine::rawValue(Task task) { return task == Task::open ? "open" : "done"; }

// "> - [x] Pay" gives done and " Pay"; the rest may keep leading spaces, which all() collapses
// later.
MarkdownReminderLine::MarkerSplit MarkdownReminderLine::splitMarker(std::u16string_view line) {
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < line.size() && isHorizontalSpace(line[i])) ++i;
    };
    skipSpaces();
    while (i < line.size() && line[i] == u'>') {
        ++i;
        skipSpaces();
    }
    const std::size_t afterQuotes = i;
    std::size_t marker = 0;
    // The marker needs a space after it, so "-5 degrees" and "*bold*" stay ordinary text.
    if (i + 1 < line.size() && (line[i] == u'-' || line[i] == u'*' || line[i] == u'+') && line[i + 1] == u' ') {
        marker = 2;
    } else {
        std::size_t digits = i;
        while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9') ++digits;
        if (digits > i && digits + 1 < line.size() && (line[digits] == u'.' || line[digits] == u')') &&
            line[digits + 1] == u' ') {
            // Digits, the dot or bracket, and one space: for "12. Call" that is 4 units, leaving
            // "Call".
            marker = digits + 2 - i;
        }
    }
    // A box counts only behind a list marker; "[x] Pay" on its own has no task and keeps its
    // brackets in the title.
    if (marker == 0) return {std::nullopt, line.substr(afterQuotes)};
    i += marker;
    skipSpaces();
    if (i + 2 < line.size() && line[i] == u'[' && line[i + 2] == u']') {
        // An unknown character between the brackets is no task state, and the box stays in the
        // rest.
        if (const auto state = MarkdownTaskStates::fromMarker(line[i + 1])) {
            return {MarkdownTaskStates::isClosed(*state) ? Task::done : Task::open, line.substr(i + 3)};
        }
    }
    return {std::nullopt, line.substr(i)};
}

// Lines are numbered from 0. A line with two reminders gives two records that share title, number
// and task and differ in token and reminder.
std::vector<MarkdownReminderLine> MarkdownReminderLine::all(std::u16string_view text) {
    std::vector<MarkdownReminderLine> records;
    // Parsing code blocks is the costly part, so a note without "(@" returns before it.
    if (findOpening(text, 0) == std::u16string_view::npos) return records;
    std::vector<Utf16Range> hidden;
    for (const auto& block : MarkdownDocumentParser::codeBlocks(text)) hidden.push_back(block.range);
    std::size_t nextHidden = 0;
    // Only lines that hold "(@" can list anything; the others are only counted.
    LineCounter counter(text);
    for (std::size_t hit = findOpening(text, 0); hit != std::u16string_view::npos;) {
        const Utf16Range line = platform::lineBounds(text, {static_cast<int64_t>(hit), 0}).range();
        // Moves on to the next line's hit before any `continue` below, which would otherwise loop
        // on the same line. It also means a line with several tokens is handled once.
        hit = findOpening(text, static_cast<std::size_t>(line.end()));
        while (nextHidden < hidden.size() && hidden[nextHidden].end() <= line.location) ++nextHidden;
        // `nextHidden` only moves forward, which relies on the blocks coming in text order, as the
        // lines do.
        if (nextHidden < hidden.size() && hidden[nextHidden].meets(line)) continue;
        const auto tokens = MarkdownReminder::tokens(text, line);
        if (tokens.empty()) continue;
        const int64_t number = counter.numberAt(static_cast<std::size_t>(line.location));
        const auto split = splitMarker(trimmedLineEndings(platform::substring(text, line)));
        std::u16string rest(split.rest);
        // Cuts out every token, including those that hold no reminder and are not listed below, so
        // none of their text ends up in the title.
        for (const auto& token : tokens) removeAll(rest, platform::substring(text, token.range));
        std::u16string title = collapsedWhitespace(rest);
        // Only a line without a task box is read as a table row; behind a box a leading pipe is
        // plain text.
        if (!split.task && title.starts_with(u'|')) title = tableTitle(title);
        const std::string titleText = platform::toUTF8(title);
        for (const auto& token : tokens) {
            if (!token.reminder) continue;
            records.push_back({*token.reminder, titleText, number,
                               platform::toUTF8(platform::substring(text, token.range)), split.task});
        }
    }
    return records;
}

// The exact token text is searched first, and the line around a hit is then listed on its own to
// compare title and task.
std::optional<Utf16Range> MarkdownReminderLine::locate(std::u16string_view text) const {
    if (text.empty() || token.empty()) return std::nullopt;
    const std::u16string needle = platform::toUTF16(token);
    LineCounter counter(text);
    std::optional<Utf16Range> best;
    int64_t bestDistance = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t hit = text.find(needle, from);
        if (hit == std::u16string_view::npos) break;
        const auto line = platform::lineRange(text, {static_cast<int64_t>(hit), 0});
        const auto listed = all(platform::substring(text, line));
        const bool matches = std::any_of(listed.begin(), listed.end(), [&](const MarkdownReminderLine& record) {
            return record.token == token && record.title == title && sameTask(record.task, task);
        });
        if (matches) {
            // The number must be counted in the whole text, because a record listed from a single
            // line always says 0.
            const int64_t number = counter.numberAt(static_cast<std::size_t>(line.location));
            const int64_t distance = number > this->line ? number - this->line : this->line - number;
            if (!best || distance < bestDistance) {
                best = line;
                bestDistance = distance;
            }
        }
        // The whole line has been compared, so further hits on it are skipped; `hit + 1`
        // guarantees progress.
        from = std::max(static_cast<std::size_t>(line.end()), hit + 1);
    }
    return best;
}

std::optional<MarkdownReminderLine::Located> MarkdownReminderLine::locateCurrent(std::u16string_view text) const {
    if (const auto range = locate(text)) return Located{*range, *this};
    // For a one-off, a changed token means the reminder is no longer there. Only a repeating one
    // is expected to have its token rewritten while remaining the same reminder.
    if (!reminder.recurrence) return std::nullopt;
    std::optional<MarkdownReminderLine> nearest;
    for (const auto& record : all(text)) {
        // Leaves out the done day and the snooze, the parts that ticking and putting off rewrite;
        // comparing them would defeat this second search.
        if (record.title != title || !sameTask(record.task, task) || record.reminder.day != reminder.day ||
            record.reminder.time != reminder.time || record.reminder.recurrence != reminder.recurrence) {
            continue;
        }
        const auto distance = [&](const MarkdownReminderLine& other) {
            return other.line > line ? other.line - line : line - other.line;
        };
        if (!nearest || distance(record) < distance(*nearest)) nearest = record;
    }
    if (!nearest) return std::nullopt;
    std::optional<Utf16Range> found;
    // Turns the record's number back into a range. This walk and `LineCounter` must agree on what
    // ends a line, or the range would belong to another line.
    forEachLine(text, [&](Utf16Range range, int64_t number) {
        if (number == nearest->line) found = range;
        return number < nearest->line;
    });
    if (!found) return std::nullopt;
    return Located{*found, *nearest};
}

std::optional<Utf16Range> MarkdownReminderLine::lineRange(std::u16string_view text) const {
    const auto located = locateCurrent(text);
    if (!located) return std::nullopt;
    Utf16Range range = located->range;
    // Takes off CR and LF only, so a line ended by U+2028, for example, keeps that unit. An empty
    // line gives a range of length 0, not none.
    while (range.length > 0) {
        const char16_t last = text[static_cast<std::size_t>(range.end() - 1)];
        if (last != u'\r' && last != u'\n') break;
        --range.length;
    }
    return range;
}

// JSON.

void to_json(nlohmann::json& json, const MarkdownReminderLine& line) {
    json =
        nlohmann::json{{"reminder", line.reminder}, {"title", line.title}, {"line", line.line}, {"token", line.token}};
    if (line.task) json["task"] = MarkdownReminderLine::rawValue(*line.task);
}

// Reads into a local value first, so a missing key or wrong type throws and leaves `line` as it
// was.
void from_json(const nlohmann::json& json, MarkdownReminderLine& line) {
    MarkdownReminderLine value;
    value.reminder = json.at("reminder").get<MarkdownReminder>();
    value.title = json.at("title").get<std::string>();
    value.line = MarkdownReminderJSON::wholeNumber(json.at("line"));
    value.token = json.at("token").get<std::string>();
    if (json.contains("task")) {
        const auto raw = json.at("task").get<std::string>();
        // A missing "task" means no box, but an unknown word is an error and is not read as open.
        if (raw != "open" && raw != "done") {
            throw nlohmann::json::other_error::create(501, "Cannot initialize Task from invalid String value " + raw,
                                                      &json);
        }
        value.task = raw == "open" ? MarkdownReminderLine::Task::open : MarkdownReminderLine::Task::done;
    }
    line = std::move(value);
}

}  // namespace tovu
