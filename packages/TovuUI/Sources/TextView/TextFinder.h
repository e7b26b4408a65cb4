#pragma once

#include "TovuUI/TextView/TextView.h"

#include <functional>
#include <string>
#include <vector>

namespace tovu::ui {

// Find and replace in one text view: the find string is searched under canonical equivalence
// (ignoring case unless told otherwise), next and previous wrap around the text, a replace
// changes the selected match, and replace all changes every match as one undoable edit. The host
// shows its own find bar from the interface flags.
//
// Contract: main thread only; the view must outlive the finder. Edits go through the view's
// change pair, so they are undoable and reach its delegate; a view that is not editable is never
// changed. Highlighting every match at once is not offered.
class TextFinder {
public:
    // The actions a key or menu item names (their values are the platform's).
    enum class Action {
        showFindInterface = 1,
        nextMatch = 2,
        previousMatch = 3,
        replaceAll = 4,
        replace = 5,
        replaceAndFind = 6,
        setSearchString = 7,
        hideFindInterface = 11,
        showReplaceInterface = 12,
        hideReplaceInterface = 13,
    };

    explicit TextFinder(TextView& view) : view_(view) {}

    std::u16string findString;
    std::u16string replaceString;
    bool ignoresCase = true;
    bool isFindInterfaceVisible() const { return findVisible_; }
    bool isReplaceInterfaceVisible() const { return replaceVisible_; }
    // Told when an interface appears or goes.
    std::function<void()> onInterfaceChange;

    // Whether the action did something (a match found, text replaced, an interface changed).
    bool performAction(Action action);
    // Every match, in order.
    std::vector<Utf16Range> matches() const;

private:
    bool select(bool forward);
    bool replaceSelection();
    bool replaceAll();
    void setInterface(bool find, bool replace);

    TextView& view_;
    bool findVisible_ = false;
    bool replaceVisible_ = false;
};

}  // namespace tovu::ui
