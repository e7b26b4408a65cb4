#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The text logic of @-mentions in the chat composer: the query being typed after "@", the notes
// suggested for it, the mention written in its place ("[[" title "]] "), the notes a question
// mentions and the hidden context sentence that names them to the agent. Pure; any thread.
//
// "Newest first" throughout: a later `modifiedAt` first, and for equal dates the note earlier in
// the input. Lengths count user-perceived characters.
namespace ChatMentions {

// The query typed at the end of the text: what follows its last "@", when that "@" starts the
// text or follows white space or "(", and the rest holds no line break, no "[[" and at most 60
// characters. May be empty (a text ending in "@"). None otherwise, so an e-mail address is no
// mention.
std::optional<std::string> query(std::string_view text);

// At most `limit` notes: those whose lower-cased title begins with the query (trimmed of spaces
// and tabs, lower-cased), newest first, then those whose title only contains it, newest first;
// for an empty query the `limit` newest notes. One pass, keeping at most `limit` per list.
std::vector<NoteFile> suggestions(std::string_view query, const std::vector<NoteFile>& notes, int limit);

// A note list prepared once for the suggestions of every keystroke: sorted newest first with
// each title lower-cased, the titles kept end to end in one text, so a keystroke is one substring
// search over it that stops once it has `limit` notes.
class Candidates {
public:
    struct Result {
        std::vector<NoteFile> notes;
        // How many entries were examined: the cost of this keystroke.
        std::size_t visited = 0;
    };

    explicit Candidates(const std::vector<NoteFile>& notes);

    bool isEmpty() const { return notes_.empty(); }

    // The same notes in the same order as ChatMentions::suggestions. The token is looked at
    // before every entry; once it is cancelled the result has no notes (a newer keystroke's
    // search has taken over), with the entries examined so far.
    Result suggestions(std::string_view query, int limit, const platform::CancellationToken& cancellation = {}) const;

private:
    // The scan as one search: the prefix matches and the first contains-only matches, with the
    // counts of entries each pass would have examined.
    Result search(const std::string& folded, std::size_t wanted, const platform::CancellationToken& cancellation) const;
    // Entry by entry, for a query that holds the separator.
    Result scan(const std::string& folded, std::size_t wanted, const platform::CancellationToken& cancellation) const;
    std::string_view folded(std::size_t index) const;

    std::vector<NoteFile> notes_;
    // Every lower-cased title followed by a NUL, newest first; starts_[i] is where title i begins,
    // with one more entry for the end.
    std::string titles_;
    std::vector<std::size_t> starts_;
    // How often each byte occurs in the titles: a search looks for the query's rarest byte.
    std::vector<std::size_t> byteCounts_ = std::vector<std::size_t>(256, 0);
};

// The text with the query (from its last "@" to the end) replaced by "[[" title "]] ", or with
// that mention appended when no query is being typed.
std::string inserting(const NoteFile& note, std::string_view text);

// The distinct notes that the text's "[[...]]" links resolve to (target before the first "|",
// empty pieces dropped; resolved as a wiki link without a source note), in the order of their
// first mention. A "[[" without a later "]]" ends the scan.
std::vector<NoteFile> mentioned(std::string_view text, const std::vector<NoteFile>& notes);

// The sentence that tells the agent which notes the question names, each as its title in curly
// quotes and `pathPrefix` + path in brackets; none when it names none.
std::optional<std::string> context(std::string_view text, const std::vector<NoteFile>& notes,
                                   std::string_view pathPrefix);

// The present parts (an empty text counts) joined with a blank line; none when none is present.
std::optional<std::string> combining(std::initializer_list<std::optional<std::string>> parts);

}  // namespace ChatMentions
}  // namespace tovu
