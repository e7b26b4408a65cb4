#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Text/TextStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

enum class MarkdownChangedLinesErrorCode { malformed };
using MarkdownChangedLinesError = CodedError<MarkdownChangedLinesErrorCode>;

// Which lines of a newer version of a note are new against an older one, so the host can find
// and flash them in the shown text later, also from a record it stored as JSON.
//
// Contract:
// - Lines are compared under canonical equivalence (both sides keyed by NFC).
// - `between` numbers lines of the newer text from 0, splitting at LF, VT, FF, CR, NEL, LS, PS
//   (CR LF is one break); empty and whitespace-only lines are never recorded.
// - A record keeps a leading run of at most 40 lines and 16,384 UTF-8 bytes of line text; a
//   decoded record is kept as stored.
// - `landingRanges` gives ranges of the shown text, sorted and joined (ranges at most one unit
//   apart merge); a line inside a folded table lands on the table block's range.
// - JSON: {"lines": [{"number": n, "text": "..."}]}; every key is required and typed.
class MarkdownChangedLines {
public:
    struct Line {
        std::int64_t number = 0;
        std::u16string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    static constexpr std::size_t maxLines = 40;
    static constexpr std::size_t maxTextBytes = 16384;

    MarkdownChangedLines() = default;
    // Applies the size limit.
    explicit MarkdownChangedLines(std::vector<Line> lines);

    const std::vector<Line>& lines() const { return lines_; }
    bool isEmpty() const { return lines_.empty(); }

    static MarkdownChangedLines between(std::optional<std::u16string_view> older,
                                        std::optional<std::u16string_view> newer);
    // Called on the later record: its lines first, then the earlier one's not already held, cut
    // to size and sorted by number (stable).
    MarkdownChangedLines adding(const MarkdownChangedLines& earlier) const;

    std::vector<platform::Utf16Range> landingRanges(const ui::AttributedString& shown) const;
    std::vector<platform::Utf16Range> landingRanges(const ui::TextStorage& shown) const;

    std::string json() const;
    // Throws MarkdownChangedLinesError for anything but the JSON form above.
    static MarkdownChangedLines fromJSON(std::string_view json);

    friend bool operator==(const MarkdownChangedLines&, const MarkdownChangedLines&) = default;

private:
    std::vector<Line> lines_;
};

}  // namespace tovu
