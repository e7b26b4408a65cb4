/*
 * Keeps a pop-up's frame, visibility and view tree, and passes changes on to a presenter while the
 * panel is visible. State is updated before the presenter is called, because the presenter gets
 * the panel itself and may read it. The screen provider and presenter factory are process-wide
 * slots, and both may be empty.
 */
#include "TovuUI/Views/Panel.h"

#include "TovuUI/Graphics/SystemColors.h"

namespace tovu::ui {

namespace {

// A local static exists from its first use, so a provider can be installed during static
// initialisation too.
std::function<std::vector<Screen>()>& screenProvider() {
    static std::function<std::vector<Screen>()> provider;
    return provider;
}

}  // namespace

Panel::Panel(Size size) : frame_({0, 0}, size), background_(SystemColors::menuBackground()) {
    host_.setRootView(std::make_unique<View>(Rect({0, 0}, size)));
    // The callback holds `this`, which stays valid because a panel cannot be copied and owns the
    // host.
    host_.onNeedsDisplay = [this](const Rect&) {
        if (presenter_ && visible_) presenter_->contentChanged(*this);
    };
}

Panel::~Panel() {
    if (visible_ && presenter_) presenter_->dismiss(*this);
}

void Panel::setFrame(const Rect& frame) {
    frame_ = frame;
    if (auto* root = host_.rootView()) root->setFrame({{0, 0}, frame.size});
    if (visible_ && presenter_) presenter_->frameChanged(*this);
}

void Panel::orderFront() {
    if (visible_) return;
    visible_ = true;
    if (presenter_) presenter_->present(*this);
}

void Panel::orderOut() {
    if (!visible_) return;
    visible_ = false;
    if (presenter_) presenter_->dismiss(*this);
}

// A visible panel changes presenters without changing visible_: the old one is dismissed before it
// is destroyed, then the new one presents.
void Panel::setPresenter(std::unique_ptr<Presenter> presenter) {
    if (visible_ && presenter_) presenter_->dismiss(*this);
    presenter_ = std::move(presenter);
    if (visible_ && presenter_) presenter_->present(*this);
}

std::vector<Screen> Panel::screens() {
    const auto& provider = screenProvider();
    return provider ? provider() : std::vector<Screen>{};
}

namespace {
std::function<std::unique_ptr<Panel::Presenter>(ViewHost&)>& panelPresenterFactory() {
    static std::function<std::unique_ptr<Panel::Presenter>(ViewHost&)> factory;
    return factory;
}
}  // namespace

std::unique_ptr<Panel::Presenter> Panel::makePresenter(ViewHost& parentHost) {
    const auto& factory = panelPresenterFactory();
    return factory ? factory(parentHost) : nullptr;
}

void Panel::setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost& parentHost)> factory) {
    panelPresenterFactory() = std::move(factory);
}

void Panel::setScreenProvider(std::function<std::vector<Screen>()> provider) { screenProvider() = std::move(provider); }

}  // namespace tovu::ui
