#pragma once

#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Label.h"
#include "TovuUI/Views/TextField.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
}

namespace tovu::ui {

// A modal alert run as a sheet over a window: a message in bold, optional informative text,
// optional accessory content (labelled one-line text fields, or a view of the caller's) and one
// or more buttons, the first on the right. It has its own tree of views, which a presenter (the Qt
// adapter's window-modal dialog over the parent window) puts on screen; without a presenter it is
// a model only, which tests drive through its host.
//
// Keys: the first button is the default one, pressed by Return and Enter from anywhere in the
// sheet (also from a text field); a button titled "Cancel" is pressed by Escape; Tab and Shift-Tab
// move between the fields. The keyboard starts in the initial first responder: the one set, else
// the first text field.
//
// Contract:
// - Main thread only. The alert is held by a shared_ptr: while it runs as a sheet the sheet keeps
//   it alive, so the caller may let go of it at once.
// - beginSheetModal refuses (false, and the completion is never called) a view that is in no host,
//   and a host that already shows a sheet: one sheet per window.
// - The completion is called exactly once per sheet, after the sheet has left the screen, with
//   the response of the pressed button (firstButtonReturn for the first, then counting up), or
//   with `abortResponse` when the window under it (its parent host) went first. The sheet's views
//   stay alive until the main queue's next turn, so a completion may read the fields and a
//   button's action may end the sheet that holds it.
class Alert : public std::enable_shared_from_this<Alert> {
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

    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void present(Alert& alert) = 0;
        virtual void dismiss(Alert& alert) = 0;
    };

    explicit Alert(platform::MainQueue* queue = nullptr);
    ~Alert();
    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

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
    TextField* addTextField(std::u16string caption, std::u16string value, std::u16string placeholder = {});
    const std::vector<TextField*>& textFields() const { return fields_; }
    // A caption as the fields have: the small system font, medium weight, secondary label colour.
    static std::unique_ptr<Label> caption(std::u16string text);
    // Content of the caller's below the text fields (or in their place).
    View* setAccessoryView(std::unique_ptr<View> view);
    View* accessoryView() const { return accessory_; }
    // Where the keyboard starts; null starts in the first text field.
    void setInitialFirstResponder(View* view) { initialFirstResponder_ = view; }

    ViewHost& host() { return host_; }
    // The sheet's size, laid out for its content.
    Size size();

    // Runs the alert as a sheet over the window that shows `view`.
    bool beginSheetModal(View& view, std::function<void(Response)> completion);
    bool isShown() const { return shown_; }
    // Ends a shown sheet as if the button of that response had been pressed (or the window went).
    void end(Response response);
    // The host the sheet is shown over while it is shown.
    const ViewHost* parentHost() const { return shown_ ? parent_ : nullptr; }

    // The sheet shown over a host, or null.
    static Alert* sheet(const ViewHost& parentHost);
    // How a parent host's sheets reach the screen (the Qt adapter installs one); null, or no
    // factory, leaves the alert a model.
    static void setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost& parentHost)> factory);

private:
    class ContentView;
    void layout();

    platform::MainQueue* queue_;
    ViewHost host_;
    ContentView* content_ = nullptr;
    View* fieldsView_ = nullptr;
    View* accessory_ = nullptr;
    View* initialFirstResponder_ = nullptr;
    std::u16string messageText_, informativeText_;
    std::vector<Button*> buttons_;
    std::vector<TextField*> fields_;
    bool shown_ = false;
    ViewHost* parent_ = nullptr;
    std::shared_ptr<void> parentWatch_;
    std::function<void(Response)> completion_;
    std::unique_ptr<Presenter> presenter_;
};

}  // namespace tovu::ui
