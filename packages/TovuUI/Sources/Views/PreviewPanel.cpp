/*
 * Previews the first item of a data source in a panel whose controller is found along the
 * responder chain. Showing the panel sets the controller, reloads the data and then presents.
 * reloadData() shows what is at hand immediately, then loads the full picture on a worker thread
 * and applies it on the main queue. A token that grows with each reload and each orderOut() tells
 * late results from current ones. PreviewPanelView draws the picture, or the title when there is
 * none.
 */
#include "TovuUI/Views/PreviewPanel.h"

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Views/Panel.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <mutex>

namespace tovu::ui {

namespace {

PreviewPanel* sharedPanel = nullptr;
// Every panel alive, so that a controller going away detaches from each (tests make their own).
std::vector<PreviewPanel*>& livePanels() {
    static std::vector<PreviewPanel*> panels;
    return panels;
}

std::mutex loaderMutex;
PreviewPanel::ContentLoader& loaderSlot() {
    static PreviewPanel::ContentLoader loader;
    return loader;
}

// Returns a copy, so the lock is not held while a picture loads and a new loader can be installed
// meanwhile.
PreviewPanel::ContentLoader currentLoader() {
    std::lock_guard lock(loaderMutex);
    return loaderSlot();
}

}  // namespace

PreviewPanelController::~PreviewPanelController() {
    // Walks a copy, because detaching calls out to presenters and the live list could change under
    // the loop.
    const std::vector<PreviewPanel*> panels = livePanels();
    for (PreviewPanel* panel : panels) panel->controllerGone(this);
}

PreviewPanel& PreviewPanel::shared() {
    // Lives for the process: controllers detach from it in their destructors, at any time.
    if (!sharedPanel) sharedPanel = new PreviewPanel();
    return *sharedPanel;
}

bool PreviewPanel::sharedPreviewPanelExists() { return sharedPanel != nullptr; }

void PreviewPanel::setContentLoader(ContentLoader loader) {
    std::lock_guard lock(loaderMutex);
    loaderSlot() = std::move(loader);
}

PreviewPanel::PreviewPanel() { livePanels().push_back(this); }

PreviewPanel::~PreviewPanel() {
    *alive_ = false;
    std::erase(livePanels(), this);
    // Lets shared() make a new panel rather than return a dangling one.
    if (sharedPanel == this) sharedPanel = nullptr;
}

// Climbs from the first responder through its superviews, and the nearest controller that accepts
// wins. When none does, the previous controller loses control and the panel reloads without one.
void PreviewPanel::updateController(ViewHost& keyWindow) {
    PreviewPanelController* found = nullptr;
    for (View* view = keyWindow.firstResponder(); view; view = view->superview()) {
        auto* candidate = dynamic_cast<PreviewPanelController*>(view);
        if (candidate && candidate->acceptsPreviewPanelControl(*this)) {
            found = candidate;
            break;
        }
    }
    setController(found);
    reloadData();
}

void PreviewPanel::setController(PreviewPanelController* controller) {
    // Keeping the same controller must not end and begin its control again.
    if (controller == controller_) return;
    if (auto* old = controller_) {
        // Cleared before the call, so that a nested setController(nullptr) finds nothing left to
        // end.
        controller_ = nullptr;
        old->endPreviewPanelControl(*this);
    }
    controller_ = controller;
    if (controller_) controller_->beginPreviewPanelControl(*this);
}

void PreviewPanel::makeKeyAndOrderFront(ViewHost& keyWindow) {
    updateController(keyWindow);
    visible_ = true;
    if (presenter_) presenter_->present(*this);
}

void PreviewPanel::makeKeyAndOrderFront(PreviewPanelController& controller) {
    // A controller that declines leaves the panel without one, yet the panel is still shown.
    setController(controller.acceptsPreviewPanelControl(*this) ? &controller : nullptr);
    reloadData();
    visible_ = true;
    if (presenter_) presenter_->present(*this);
}

void PreviewPanel::orderOut() {
    if (!visible_) return;
    visible_ = false;
    // Makes a load still under way stale, so its picture is dropped on arrival.
    ++loadToken_;
    if (presenter_) presenter_->dismiss(*this);
    setController(nullptr);
}

void PreviewPanel::reloadData() {
    // If a reload takes token 5 and another takes 6 before the first picture arrives, that picture
    // carries 5 and is discarded.
    const std::uint64_t token = ++loadToken_;
    item_.reset();
    picture_.reset();
    if (dataSource_ && dataSource_->numberOfPreviewItems(*this) > 0) item_ = dataSource_->previewItem(*this, 0);
    Rect source;
    if (item_ && delegate_) {
        source = delegate_->sourceFrameOnScreen(*this, *item_);
        // Stands in until the loaded picture replaces it, and remains if loading fails.
        picture_ = delegate_->transitionImage(*this, *item_);
    }
    placeFrame(source);
    changed();
    if (!item_) return;
    ContentLoader loader = currentLoader();
    if (!loader) return;
    std::weak_ptr<bool> alive = alive_;
    // The worker uses its captured loader and file. It only passes `this` along; the panel's state
    // is touched back on the main queue.
    platform::ThreadPool::shared().async([this, alive, token, loader = std::move(loader), file = *item_, source] {
        std::optional<Image> picture = loader(file, loadedPixels);
        if (!picture || picture->width <= 0 || picture->height <= 0) return;
        platform::MainQueue::shared().async([this, alive, token, source, picture = std::move(picture)]() mutable {
            // The order matters: loadToken_ may be read only once the panel is known to be alive.
            if (alive.expired() || token != loadToken_) return;
            picture_ = std::move(picture);
            placeFrame(source);
            changed();
        });
    });
}

bool PreviewPanel::handleKey(const KeyEvent& event) { return delegate_ && delegate_->handleEvent(*this, event); }

std::string PreviewPanel::title() const { return item_ ? item_->filename().string() : std::string(); }

// Centres the frame on the screen that holds the middle of the source, or on the first screen when
// the source is empty or on none. The source is matched against the whole screen frame, but the
// panel is placed in the visible part.
void PreviewPanel::placeFrame(const Rect& source) {
    const std::vector<Screen> screens = Panel::screens();
    Rect area{0, 0, 1280, 800};
    if (!screens.empty()) {
        area = screens.front().visibleFrame;
        const Point centre{source.midX(), source.midY()};
        if (source.width() > 0 && source.height() > 0) {
            for (const Screen& screen : screens) {
                if (screen.frame.contains(centre)) {
                    area = screen.visibleFrame;
                    break;
                }
            }
        }
    }
    double width = 480;
    double height = 360;
    if (picture_ && picture_->width > 0 && picture_->height > 0) {
        // Shrinks to 80% of the area and never enlarges. In 1280 by 800, a 4000 by 2000 picture
        // gets min(1, 0.256, 0.32) = 0.256, so 1024 by 512.
        const double scale =
            std::min({1.0, area.width() * 0.8 / picture_->width, area.height() * 0.8 / picture_->height});
        width = picture_->width * scale;
        height = picture_->height * scale;
    }
    // The minimum applies to the panel, not the picture: a 100 by 50 picture gets a 320 by 240
    // frame, and pictureRect() centres it there at its own size.
    width = std::max(width, 320.0);
    height = std::max(height, 240.0);
    frame_ = {area.midX() - width / 2, area.midY() - height / 2, width, height};
}

void PreviewPanel::changed() {
    if (presenter_) presenter_->contentChanged(*this);
}

void PreviewPanel::setPresenter(std::unique_ptr<Presenter> presenter) {
    if (presenter_ && visible_) presenter_->dismiss(*this);
    presenter_ = std::move(presenter);
    if (presenter_ && visible_) presenter_->present(*this);
}

// Runs from the controller's destructor, so it only compares pointers and calls nothing on the
// controller. A panel under another controller drops its links to this one but stays shown.
void PreviewPanel::controllerGone(PreviewPanelController* controller) {
    if (dataSource_ == controller) dataSource_ = nullptr;
    if (delegate_ == controller) delegate_ = nullptr;
    if (controller_ != controller) return;
    // Its end of control would run on a half-destroyed object: forget it instead.
    controller_ = nullptr;
    // controller_ is already null, so the setController(nullptr) in here returns without calling
    // anyone.
    orderOut();
}

// Keeps a reference, so the panel must outlive the view.
PreviewPanelView::PreviewPanelView(PreviewPanel& panel, Rect frame) : View(frame), panel_(panel) {}

// Fits the picture inside the bounds without enlarging it. In a 400 by 300 view, an 800 by 300
// picture is scaled by 0.5 to 400 by 150 at y = 75. An empty result tells draw() to fall back to
// the title.
Rect PreviewPanelView::pictureRect() const {
    const auto& picture = panel_.picture();
    const Rect b = bounds();
    if (!picture || picture->width <= 0 || picture->height <= 0 || b.width() <= 0 || b.height() <= 0) return {};
    const double scale = std::min({1.0, b.width() / picture->width, b.height() / picture->height});
    const double w = picture->width * scale;
    const double h = picture->height * scale;
    return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
}

void PreviewPanelView::draw(GraphicsContext& context, const Rect&) {
    context.setFillColor(SystemColors::textBackground());
    context.fill(bounds());
    if (const Rect r = pictureRect(); r.width() > 0) {
        context.drawImage(*panel_.picture(), r);
        return;
    }
    const std::string title = panel_.title();
    if (title.empty()) return;
    Attributes attributes;
    const Font font = Font::system(15);
    attributes.set(AttributeKey::font(), font);
    attributes.set(AttributeKey::foregroundColor(), ColorValue(SystemColors::secondaryLabel()));
    AttributedString text(platform::toUTF16(title), attributes);
    const Rect b = bounds();
    // Laid out once just to measure the line, cut to leave 16 on each side; the measured width
    // then centres the real drawing.
    const auto lines = layoutTextInRect(text, {b.width() - 32, 40}, TextRectBreaking::truncateTail, font);
    const double width = lines.empty() ? 0 : lines.front().line.width();
    // The extra unit of width keeps rounding from truncating a title that was just measured to
    // fit.
    drawTextInRect(context, text, {b.x() + (b.width() - width) / 2, b.midY() - 10, width + 1, 40},
                   TextRectBreaking::truncateTail, font);
}

bool PreviewPanelView::keyDown(const KeyEvent& event) { return panel_.handleKey(event); }

}  // namespace tovu::ui
