/*
 * Keeps a per-thread pointer to the innermost bound slot; each binding remembers the one before
 * it, so a note in a nested run reaches only that run's slot.
 */
#include "TovuCore/Intelligence/ServedModel.h"

namespace tovu::ServedModel {

namespace {
thread_local Slot* currentSlot = nullptr;
}

Slot* detail::boundSlot() { return currentSlot; }

detail::Binding::Binding(Slot& slot) : previous_(currentSlot) { currentSlot = &slot; }

// Bindings must end on their own thread, in reverse order.
detail::Binding::~Binding() { currentSlot = previous_; }

void note(std::optional<std::string_view> model) {
    if (!model || model->empty() || currentSlot == nullptr) {
        return;
    }
    currentSlot->store(std::string(*model));
}

}  // namespace tovu::ServedModel
