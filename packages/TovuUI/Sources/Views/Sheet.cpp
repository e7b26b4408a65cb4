/*
 * Puts a sheet over a window's host and takes it down again. The process-wide list of shown sheets
 * does two jobs: its shared pointers keep a shown sheet alive, and sheetOver() searches it to hold
 * each host to one sheet.
 */
#include "TovuUI/Views/Sheet.h"

#include "TovuPlatform/queues/MainQueue.h"

#include <vector>

namespace tovu::ui {
namespace {

std::vector<std::shared_ptr<Sheet>>& shownSheets() {
    static std::vector<std::shared_ptr<Sheet>> sheets;
    return sheets;
}

std::function<std::unique_ptr<Sheet::Presenter>(ViewHost&)>& sheetPresenterFactory() {
    static std::function<std::unique_ptr<Sheet::Presenter>(ViewHost&)> factory;
    return factory;
}

}  // namespace

Sheet::Sheet(platform::MainQueue* queue) : queue_(queue) {}

// The presenter goes before the host its window shows.
Sheet::~Sheet() { presenter_.reset(); }

Size Sheet::size() {
    const View* root = host_.rootView();
    return root ? root->frame().size : Size{};
}

bool Sheet::beginSheet(View& view, View* firstResponder) {
    ViewHost* parent = view.host();
    if (shown_ || !parent || sheetOver(*parent)) return false;
    // The content is laid out before the presenter is made, as size() reads the root view's frame.
    willBeginSheet();
    shown_ = true;
    parent_ = parent;
    shownSheets().push_back(shared_from_this());
    // The watch holds the sheet weakly, so it does not prolong its life.
    parentWatch_ = parent->observeDestruction([weak = weak_from_this()] {
        if (const auto sheet = weak.lock(); sheet && sheet->shown_) sheet->parentHostWillGo();
    });
    host_.setAppearance(parent->appearance());
    host_.makeFirstResponder(firstResponder);
    if (sheetPresenterFactory()) presenter_ = sheetPresenterFactory()(*parent);
    if (presenter_) presenter_->present(*this);
    return true;
}

void Sheet::endSheet() {
    if (!shown_) return;
    // Cleared first, so that a call to endSheet() from dismiss() or didEndSheet() returns at once.
    shown_ = false;
    // The list may hold the last reference: without this one, erasing would destroy the sheet in
    // the middle of this method.
    const std::shared_ptr<Sheet> self = shared_from_this();
    std::erase(shownSheets(), self);
    parentWatch_.reset();
    if (presenter_) presenter_->dismiss(*this);
    // The caret stops blinking in a sheet that is gone.
    host_.makeFirstResponder(nullptr);
    didEndSheet();
    (queue_ ? *queue_ : platform::MainQueue::shared()).async([self] {});
}

Sheet* Sheet::sheetOver(const ViewHost& parentHost) {
    for (const auto& sheet : shownSheets())
        if (sheet->parent_ == &parentHost) return sheet.get();
    return nullptr;
}

void Sheet::setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost& parentHost)> factory) {
    sheetPresenterFactory() = std::move(factory);
}

}  // namespace tovu::ui
