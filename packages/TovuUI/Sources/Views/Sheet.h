#pragma once

#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <string>

namespace tovu::platform {
class MainQueue;
}

namespace tovu::ui {

// Content that runs as a sheet over a window: its own tree of views, in a window modal to the
// window under it. A presenter (the Qt adapter's window-modal dialog) puts it on screen; without
// one the sheet is a model only, which tests drive through its host. Escape and closing the
// sheet's window from the window manager are one: the host hears Escape, and what the content does
// with it (a Cancel button) decides.
//
// Contract:
// - Main thread only. The sheet is held by a shared_ptr: while it is shown it keeps itself alive,
//   so its owner may let go of it at once.
// - beginSheet refuses (false) a view that is in no host, a host that already shows a sheet (one
//   sheet per window) and a sheet already shown.
// - endSheet ends a shown sheet once: it leaves the screen, the keyboard leaves its views, and
//   didEndSheet runs. Its views stay alive until the main queue's next turn, so the event that
//   ended the sheet (a button's action inside it) may finish.
// - The host the sheet is shown over going ends it first (parentHostWillGo, which ends it by
//   default).
class Sheet : public std::enable_shared_from_this<Sheet> {
public:
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void present(Sheet& sheet) = 0;
        virtual void dismiss(Sheet& sheet) = 0;
    };

    explicit Sheet(platform::MainQueue* queue = nullptr);
    virtual ~Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    ViewHost& host() { return host_; }
    // The window's size: the root view's, laid out for its content.
    virtual Size size();
    // How small the user may make the window; the size itself keeps it fixed.
    virtual Size minimumSize() { return size(); }
    // The title a window manager may show for the sheet's window.
    const std::u16string& windowTitle() const { return windowTitle_; }
    void setWindowTitle(std::u16string title) { windowTitle_ = std::move(title); }

    // Shows the sheet over the window that shows `view`, with the keyboard in `firstResponder`.
    bool beginSheet(View& view, View* firstResponder = nullptr);
    void endSheet();
    bool isShown() const { return shown_; }
    // The host the sheet is shown over while it is shown.
    const ViewHost* parentHost() const { return shown_ ? parent_ : nullptr; }

    // The sheet shown over a host, or null.
    static Sheet* sheetOver(const ViewHost& parentHost);
    // How a parent host's sheets reach the screen (the Qt adapter installs one); null, or no
    // factory, leaves the sheet a model.
    static void setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost& parentHost)> factory);

protected:
    // Before the sheet shows: lay the content out.
    virtual void willBeginSheet() {}
    virtual void didEndSheet() {}
    virtual void parentHostWillGo() { endSheet(); }

private:
    platform::MainQueue* queue_;
    ViewHost host_;
    std::u16string windowTitle_;
    bool shown_ = false;
    ViewHost* parent_ = nullptr;
    std::shared_ptr<void> parentWatch_;
    std::unique_ptr<Presenter> presenter_;
};

}  // namespace tovu::ui
