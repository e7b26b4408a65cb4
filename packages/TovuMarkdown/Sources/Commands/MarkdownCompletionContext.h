#pragma once

#include "TovuMarkdown/Document/MarkdownBlock.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovu {

// Which completion applies at a caret: a note name after "[[", a tag after "#", a language in
// the info string of an opening fence, a reminder after "@", or the steps of a closed reminder
// token; what has been typed (the query) and the range an accepted item replaces. It reads single
// code units of the caret's line only (the reminder matcher at most 41 before the caret), makes
// strings only once a trigger is found and runs no regular expression, since it runs on every
// selection change. Pure; any thread.
struct MarkdownCompletionContext {
    enum class Kind { wikilink, tag, fenceLanguage, reminder, reminderStep };

    struct Match {
        Kind kind = Kind::wikilink;
        std::u16string query;
        Utf16Range range;
        friend bool operator==(const Match&, const Match&) = default;
    };

    // `codeBlocks` are those the caller found on the caret's line (more do no harm). None for a
    // non-empty selection or a caret past the text.
    static std::optional<Match> match(std::u16string_view text, Utf16Range selection,
                                      std::span<const MarkdownCodeBlock> codeBlocks);
};

}  // namespace tovu
