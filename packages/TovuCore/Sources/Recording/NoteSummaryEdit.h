#pragma once

#include "TovuPlatform/text/Regex.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The edit that writes a recording's summary into its note, with the range the summary occupies
// once applied. Ranges count UTF-16 code units.
struct NoteSummaryEdit {
    platform::TextRange range;
    std::u16string replacement;
    platform::TextRange written;

    std::u16string applied(std::u16string_view note) const;

    // The summary after the note's content, behind a rule when the note has body text; nothing
    // for a blank summary.
    static std::optional<NoteSummaryEdit> appending(std::u16string_view summary, std::u16string_view note);
    // The note's "## Meeting Summary" section replaced or added; nothing for a blank summary.
    static std::optional<NoteSummaryEdit> replacingMeetingSummary(std::u16string_view note,
                                                                  std::u16string_view summary);

    friend bool operator==(const NoteSummaryEdit&, const NoteSummaryEdit&) = default;
};

}  // namespace tovu
