/*
 * Registers two FTS5 auxiliary functions and builds the SQL that chooses between one of them and
 * FTS5's own snippet(). A snippet reads the row's matches twice, once to place the window and once
 * to mark its tokens, then has the column tokenized by gather, which records byte spans until the
 * window is passed. The output is cut from the column's text by those spans, so marks and spans
 * share one numbering that starts at window.first. An error from FTS5 stays in one result code
 * that turns the later steps off.
 */
#include "TovuCore/Search/FullTextSnippet.h"

#include "TovuCore/Search/FullTextRank.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace tovu::FullTextSnippet {
namespace {

// Tokens shown before the first match, so that it is read in its place.
constexpr int leadingTokens = 3;

// The byte spans of the window's tokens, gathered as the column is tokenized; the tokenizer is
// stopped at the first token past the window.
struct Window {
    // Both first and last are inclusive token numbers within the column, and index is the number
    // the next token will get. The span at place i belongs to token first + i.
    int first = 0;
    int last = 0;
    int index = 0;
    bool more = false;
    std::vector<std::pair<int, int>> spans;
};

int gather(void* context, int flags, const char*, int, int start, int end) {
    auto& window = *static_cast<Window*>(context);
    // A synonym at the same place is not a token of its own.
    if ((flags & FTS5_TOKEN_COLOCATED) != 0) return SQLITE_OK;
    const int index = window.index++;
    // A token past the window proves that the column goes on, hence the flag. SQLITE_DONE makes
    // xTokenize return early with that code, which snippet turns back into SQLITE_OK.
    if (index > window.last) {
        window.more = true;
        return SQLITE_DONE;
    }
    if (index >= window.first) window.spans.emplace_back(start, end);
    return SQLITE_OK;
}

std::string_view textOf(sqlite3_value* value) {
    // The text is asked for before its length: the call may convert the value to UTF-8, and the
    // byte count must be that of the converted form. The view borrows the value's memory, and SQL
    // NULL gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text == nullptr ? std::string_view()
                           : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

void instances(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**) {
    int count = 0;
    // The count covers every phrase of the query in all columns of the row, not just the column
    // shown.
    const int result = api->xInstCount(fts, &count);
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return;
    }
    sqlite3_result_int64(context, count);
}

void snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
             sqlite3_value** values) {
    if (count != 5) {
        sqlite3_result_error(context, "note_snippet needs a column, two markers, an ellipsis and a token count", -1);
        return;
    }
    const int column = sqlite3_value_int(values[0]);
    const auto open = textOf(values[1]);
    const auto close = textOf(values[2]);
    const auto ellipsis = textOf(values[3]);
    const int tokens = std::clamp(sqlite3_value_int(values[4]), 1, 64);
    int matches = 0;
    int result = api->xInstCount(fts, &matches);
    // The column's first match, then the window from a few tokens before it.
    int firstMatch = INT_MAX;
    for (int match = 0; result == SQLITE_OK && match < matches; ++match) {
        int phrase = 0, matchColumn = 0, offset = 0;
        result = api->xInst(fts, match, &phrase, &matchColumn, &offset);
        if (result == SQLITE_OK && matchColumn == column) firstMatch = std::min(firstMatch, offset);
    }
    Window window;
    // With the first match at token 10 and 12 tokens asked for, the window is tokens 7 to 18; with
    // it at token 1, the start is held at 0 and the window is 0 to 11.
    window.first = firstMatch == INT_MAX ? 0 : std::max(0, firstMatch - leadingTokens);
    window.last = window.first + tokens - 1;
    std::vector<bool> marked(static_cast<std::size_t>(tokens), false);
    for (int match = 0; result == SQLITE_OK && match < matches; ++match) {
        int phrase = 0, matchColumn = 0, offset = 0;
        result = api->xInst(fts, match, &phrase, &matchColumn, &offset);
        if (result != SQLITE_OK || matchColumn != column || offset > window.last) continue;
        const int size = api->xPhraseSize(fts, phrase);
        // A phrase running past the window is marked only up to its end: in the window 7 to 18, a
        // two-token phrase at 18 marks place 11 alone.
        for (int token = std::max(offset, window.first); token < offset + size && token <= window.last; ++token)
            marked[static_cast<std::size_t>(token - window.first)] = true;
    }
    const char* text = nullptr;
    int length = 0;
    if (result == SQLITE_OK) result = api->xColumnText(fts, column, &text, &length);
    if (result == SQLITE_OK && text != nullptr) result = api->xTokenize(fts, text, length, &window, gather);
    if (result == SQLITE_DONE) result = SQLITE_OK;
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return;
    }
    std::string shown;
    if (window.first > 0 && !window.spans.empty()) shown += ellipsis;
    for (std::size_t place = 0; place < window.spans.size(); ++place) {
        const auto [start, end] = window.spans[place];
        if (place > 0)
            shown.append(text + window.spans[place - 1].second,
                         static_cast<std::size_t>(start - window.spans[place - 1].second));
        // The gap before a token is added ahead of its opening marker, and markers go only at the
        // ends of a marked run. With the middle two of "a b c d" marked by brackets, this gives "a
        // [b c] d"; matches that touch share one pair.
        if (marked[place] && (place == 0 || !marked[place - 1])) shown += open;
        shown.append(text + start, static_cast<std::size_t>(end - start));
        if (marked[place] && (place + 1 == window.spans.size() || !marked[place + 1])) shown += close;
    }
    if (window.more) shown += ellipsis;
    // SQLite has to copy the bytes, since the string ends with this call.
    sqlite3_result_text(context, shown.data(), static_cast<int>(shown.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool install(sqlite3* handle) {
    fts5_api* api = FullTextRank::fullTextInterface(handle);
    if (api == nullptr || api->iVersion < 2) return false;
    // A string_view promises no terminating zero, which the C interface needs.
    const std::string name(functionName);
    const std::string counting(instancesFunctionName);
    return api->xCreateFunction(api, name.c_str(), nullptr, snippet, nullptr) == SQLITE_OK &&
           api->xCreateFunction(api, counting.c_str(), nullptr, instances, nullptr) == SQLITE_OK;
}

std::string expression(std::string_view arguments) {
    const std::string tail(arguments);
    // CASE runs only the branch it picks, so 1001 matches never reach snippet(). The arguments
    // appear twice, so parameters in them should be numbered: ?3 is one value in both places,
    // while a bare ? would count as two.
    return "CASE WHEN " + std::string(instancesFunctionName) + "(documents_fts) <= " + std::to_string(builtInBound) +
           " THEN snippet(documents_fts, " + tail + ") ELSE " + std::string(functionName) + "(documents_fts, " + tail +
           ") END";
}

}  // namespace tovu::FullTextSnippet
