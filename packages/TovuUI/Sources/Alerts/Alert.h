#pragma once

#include "TovuUI/TextView/TextField.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Label.h"
#include "TovuUI/Views/Sheet.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {

// A modal alert run as a sheet over a window: a message in bold, optional informative text,
// optional accessory content (labelled one-line text fields, or a view of the caller's) and one
// or more buttons, the first on the right.
//
// Keys: the first button is the default one, pressed by Return and Enter from anywhere in the
// sheet (also from a text field); a button titled "Cancel" is pressed by Escape (and by closing
// the sheet's window); Tab and Shift-Tab move between the fields. The keyboard starts in the
// initial first responder: the one set, else the first text field.
//
// Contract (besides the sheet's):
// - beginSheetModal refuses as beginSheet does, and the completion is then never called.
// - The completion is called exactly once per sheet, after the sheet has left the screen, with
//   the response of the pressed button (firstButtonReturn for the first, then counting up), or
//   with `abortResponse` when the window under it (its parent host) went first. The fields can
//   still be read in it.
class Alert : public Sheet {
public:
    using Response = long;
    static constexpr Response firstButtonReturn = 1000;
    static constexpr Response secondButtonReturn = 1001;
    static constexpr Response thirdButtonReturn = 1002;
    static constexpr Response abortResponse = -1001;

    // Geometry of the sheet and of the labelled fields.
    static constexpr double margin = 20;
    static constexpr double minimumContentWidth = 300;
    static constexpr double fieldWidth = 300;
    static constexpr double captionHeight = 17;
    static constexpr double captionSpacing = 4;  // between a caption and its field
    static constexpr double fieldSpacing = 10;   // after a field, before the next caption
    static constexpr double buttonHeight = 24;

    explicit Alert(platform::MainQueue* queue = nullptr);
    ~Alert() override;

    const std::u16string& messageText() const { return messageText_; }
    void setMessageText(std::u16string text);
    const std::u16string& informativeText() const { return informativeText_; }
    void setInformativeText(std::u16string text);

    // Buttons in the order they were added: the first is drawn rightmost and is the default.
    Button* addButton(std::u16string title);
    const std::vector<Button*>& buttons() const { return buttons_; }
    // What Escape presses: the shown button titled "Cancel", or null.
    Button* cancelButton() const;

    // A caption and a one-line field under it, below the earlier ones, fieldWidth wide.
    TextField* addTextField(const std::u16string& caption, const std::u16string& value,
                            std::u16string placeholder = {});
    const std::vector<TextField*>& textFields() const { return fields_; }
    // A caption as the fields have: the small system font, medium weight, secondary label colour.
    static std::unique_ptr<Label> caption(const std::u16string& text);
    // Content of the caller's below the text fields (or in their place).
    View* setAccessoryView(std::unique_ptr<View> view);
    View* accessoryView() const { return accessory_; }
    // Where the keyboard starts; null starts in the first text field.
    void setInitialFirstResponder(View* view) { initialFirstResponder_ = view; }

    // The sheet's size, laid out for its content.
    Size size() override;

    // Runs the alert as a sheet over the window that shows `view`.
    bool beginSheetModal(View& view, std::function<void(Response)> completion);
    // Ends a shown sheet as if the button of that response had been pressed (or the window went).
    void end(Response response);

    // The alert shown over a host, or null.
    static Alert* sheet(const ViewHost& parentHost) { return dynamic_cast<Alert*>(sheetOver(parentHost)); }

protected:
    void willBeginSheet() override { layout(); }
    void didEndSheet() override;
    void parentHostWillGo() override { end(abortResponse); }

private:
    class ContentView;
    void layout();

    platform::MainQueue* queue_;
    ContentView* content_ = nullptr;
    View* fieldsView_ = nullptr;
    View* accessory_ = nullptr;
    View* initialFirstResponder_ = nullptr;
    std::u16string messageText_, informativeText_;
    std::vector<Button*> buttons_;
    std::vector<TextField*> fields_;
    std::function<void(Response)> completion_;
    Response response_ = abortResponse;
};

}  // namespace tovu::ui
