#pragma once

#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace tovu::ui {

// One display: its whole frame and the part that windows may use (without panels and docks), in
// screen coordinates that grow downward.
struct Screen {
    Rect frame;
    Rect visibleFrame;
    friend bool operator==(const Screen&, const Screen&) = default;
};

// A floating view host that never takes the keyboard: completion lists and other pop-ups that
// sit over an editor while keys keep going to its text view. It holds a tree of views drawn on a
// rounded material background; a presenter (the Qt adapter's frameless, non-activating tool
// window) puts it on screen. Without a presenter it is a model only, which tests read. Main thread.
class Panel {
public:
    // How the panel reaches the screen.
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void present(Panel& panel) = 0;       // show, above the parent, without activating
        virtual void frameChanged(Panel& panel) = 0;  // move or resize a shown panel
        virtual void dismiss(Panel& panel) = 0;
        virtual void contentChanged(Panel& panel) = 0;  // redraw
    };

    explicit Panel(Size size);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    ViewHost& host() { return host_; }
    const ViewHost& host() const { return host_; }

    // In screen coordinates (y grows downward). The root view always fills the panel.
    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& frame);

    bool isVisible() const { return visible_; }
    // Shows the panel above its parent window without making it the key window.
    void orderFront();
    void orderOut();

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    const DynamicColor& background() const { return background_; }

    void setPresenter(std::unique_ptr<Presenter> presenter);
    Presenter* presenter() const { return presenter_.get(); }
    // A presenter for a panel that belongs to what a host shows (the Qt adapter installs a
    // factory: a window transient for the host's widget); null when none is installed or the host
    // is on no screen, and the panel stays a model.
    static std::unique_ptr<Presenter> makePresenter(ViewHost& parentHost);
    static void setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost& parentHost)> factory);

    // The displays, in the platform's order (the first is the main one). The Qt adapter installs
    // its screens; tests install their own.
    static std::vector<Screen> screens();
    static void setScreenProvider(std::function<std::vector<Screen>()> provider);

private:
    ViewHost host_;
    Rect frame_;
    bool visible_ = false;
    double cornerRadius_ = 8;
    DynamicColor background_;
    std::unique_ptr<Presenter> presenter_;
};

}  // namespace tovu::ui
