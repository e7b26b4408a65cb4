/*
 * Supplies the prompt that sorts a spoken request and reads the model's one-word reply. The
 * reading is lenient: case, surrounding white space and punctuation, and anything after the
 * expected word are ignored, while a reply that starts otherwise gives no route and leaves the
 * choice to the caller.
 */
#include "TovuCore/Intelligence/SpokenRequestNote.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovu {

const std::string& SpokenRequestNote::routingInstructions() {
    // The string is never destroyed, so the reference stays valid even while other static objects
    // are torn down at exit.
    static const std::string& text = *new std::string(
        "A user spoke a request to the assistant in their notes app. Decide where the answer belongs and reply "
        "with exactly one word.\n\n"
        "note — they want a piece of writing produced and kept: an email, a message, a letter, a list, a plan, an "
        "outline, a draft, a document. The result is the thing itself.\n\n"
        "chat — anything else: a question to answer, finding something, or changing their notes — adding to one, "
        "editing, organizing, reminders, several steps.");
    return text;
}

namespace {

bool isTrimmed(UChar32 c) {
    return platform::isMember(static_cast<char32_t>(c), platform::CharacterClass::whitespaceAndNewlines) ||
           u_ispunct(c);
}

}  // namespace

std::optional<SpokenRequestRoute> SpokenRequestNote::route(std::string_view reply) {
    const std::string lower = platform::lowercased(reply);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    std::int32_t start = 0;
    auto end = static_cast<std::int32_t>(lower.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        // U8_NEXT gives a negative value for malformed UTF-8; trimming stops there and the bytes
        // stay in the word.
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        start = next;
    }
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        end = previous;
    }
    const std::string_view word(lower.data() + start, static_cast<std::size_t>(end - start));
    // A prefix is enough: "**Notes.**" trims to "notes" and counts as a note, while "a note" gives
    // none.
    if (word.starts_with("note")) {
        return SpokenRequestRoute::note;
    }
    if (word.starts_with("chat")) {
        return SpokenRequestRoute::chat;
    }
    return std::nullopt;
}

}  // namespace tovu
