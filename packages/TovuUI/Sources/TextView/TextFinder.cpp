/*
 * Searches a view's whole text anew for each action and turns the result into a selection or an
 * edit. matches feeds stepping and both kinds of replacement, so no match list can go stale
 * between calls. Replacements ask shouldChangeText, change the storage in one batch and then call
 * didChangeText, in that order, because the first call records the old text that the last one
 * registers for undo.
 */
#include "TovuUI/TextView/TextFinder.h"

#include "TovuPlatform/text/CanonicalSearch.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu::ui {

std::vector<Utf16Range> TextFinder::matches() const {
    std::vector<Utf16Range> found;
    if (findString.empty()) return found;
    const std::string text = platform::toUTF8(view_.string());
    const platform::CanonicalText searched(text, ignoresCase);
    const std::string key = searched.key(platform::toUTF8(findString));
    for (std::size_t from = 0;;) {
        // The search resumes at the end of the last match, so matches never overlap: "aa" is found
        // once in "aaa". A match of length zero would not advance, so it ends the loop.
        const auto match = searched.findKey(key, from);
        if (!match || match->length == 0) break;
        found.push_back(searched.utf16Range(*match));
        from = match->location + match->length;
    }
    return found;
}

bool TextFinder::select(bool forward) {
    const auto found = matches();
    if (found.empty()) return false;
    const Utf16Range s = view_.selectedRange();
    const Utf16Range* pick = nullptr;
    if (forward) {
        // With matches of length 2 at 0, 5 and 10 and the one at 5 selected, forward starts from 7
        // and takes 10, backward takes 0, which ends before 5. When none qualifies, the first or
        // last match is taken, so a lone match is selected again.
        for (const auto& m : found)
            if (m.location >= s.end() && !(m == s)) {
                pick = &m;
                break;
            }
        if (!pick) pick = &found.front();
    } else {
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            if (it->end() <= s.location && !(*it == s)) {
                pick = &*it;
                break;
            }
        if (!pick) pick = &found.back();
    }
    view_.setSelectedRange(*pick);
    view_.scrollRangeToVisible(*pick);
    return true;
}

bool TextFinder::replaceSelection() {
    const Utf16Range s = view_.selectedRange();
    bool selectedIsMatch = false;
    // The selection must equal a current match in both place and length; anything else selected is
    // left unchanged.
    for (const auto& m : matches()) selectedIsMatch = selectedIsMatch || m == s;
    if (!selectedIsMatch || !view_.shouldChangeText(s, replaceString)) return false;
    TextStorage& storage = view_.textStorage();
    storage.beginEditing();
    storage.replaceCharacters(s, replaceString);
    storage.endEditing();
    view_.didChangeText();
    // The caret goes behind the new text, so a following select(true) does not find a match inside
    // it, as when "a" is replaced with "aa".
    view_.setSelectedRange({s.location + static_cast<std::int64_t>(replaceString.size()), 0});
    return true;
}

bool TextFinder::replaceAll() {
    const auto found = matches();
    if (found.empty()) return false;
    // One edit from the first match to the end of the last: one undo step, one change.
    const Utf16Range span = platform::rangeFromBounds(found.front().location, found.back().end());
    const std::u16string_view text = view_.string();
    std::u16string rewritten;
    std::int64_t at = span.location;
    // Copies the text between matches and puts the replacement for each match. For "xabyabz" with
    // "ab" to "c", the span is {1, 5} and the rewritten text "cyc", giving "xcycz". The view of
    // the text is read to the end before the storage changes, as a change would invalidate it.
    for (const auto& m : found) {
        rewritten.append(text, static_cast<std::size_t>(at), static_cast<std::size_t>(m.location - at));
        rewritten += replaceString;
        at = m.end();
    }
    if (!view_.shouldChangeText(span, rewritten)) return false;
    TextStorage& storage = view_.textStorage();
    storage.beginEditing();
    storage.replaceCharacters(span, rewritten);
    storage.endEditing();
    view_.didChangeText();
    view_.setSelectedRange({span.location + static_cast<std::int64_t>(rewritten.size()), 0});
    return true;
}

void TextFinder::setInterface(bool find, bool replace) {
    if (find == findVisible_ && replace == replaceVisible_) return;
    findVisible_ = find;
    replaceVisible_ = replace;
    // Both flags are set before the callback, so it reads the new state; calls that change neither
    // flag do not reach it.
    if (onInterfaceChange) onInterfaceChange();
}

bool TextFinder::performAction(Action action) {
    switch (action) {
        case Action::showFindInterface:
            setInterface(true, false);
            return true;
        case Action::showReplaceInterface:
            setInterface(true, true);
            return true;
        case Action::hideFindInterface:
            setInterface(false, false);
            return true;
        case Action::hideReplaceInterface:
            setInterface(findVisible_, false);
            return true;
        case Action::nextMatch:
            return select(true);
        case Action::previousMatch:
            return select(false);
        case Action::setSearchString: {
            const Utf16Range s = view_.selectedRange();
            if (s.length == 0) return false;
            findString = view_.textStorage().substring(s);
            return true;
        }
        case Action::replace:
            return view_.isEditable() && replaceSelection();
        case Action::replaceAndFind:
            // The replacement alone makes the action a success, whatever the search after it
            // finds.
            return view_.isEditable() && replaceSelection() && (select(true) || true);
        case Action::replaceAll:
            return view_.isEditable() && replaceAll();
    }
    return false;
}

}  // namespace tovu::ui
