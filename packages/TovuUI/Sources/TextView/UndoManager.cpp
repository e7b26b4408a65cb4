/*
 * Collects registered actions into groups and moves those groups between the undo and redo stacks.
 * Groups being made wait on a stack of their own. Closing the outermost one files it by the
 * undoing and redoing flags, which perform sets around the actions it runs, so what they register
 * becomes the opposite step.
 */
#include "TovuUI/TextView/UndoManager.h"

#include <algorithm>

namespace tovu::ui {

void UndoManager::beginUndoGrouping() { open_.push_back({}); }

void UndoManager::endUndoGrouping() {
    if (open_.empty()) return;
    Group group = std::move(open_.back());
    open_.pop_back();
    // An empty group vanishes here, so it neither clears the redo stack nor calls the change
    // callback.
    if (group.actions.empty()) return;
    if (!open_.empty()) {
        // A nested group folds into its parent.
        auto& parent = open_.back();
        parent.actions.insert(parent.actions.end(), group.actions.begin(), group.actions.end());
        if (parent.name.empty()) parent.name = group.name;
        return;
    }
    if (undoing_)
        redo_.push_back(std::move(group));
    else {
        undo_.push_back(std::move(group));
        // A new change makes the redo steps stale. A redo also lands here but must keep them: with
        // two steps undone, redoing one leaves the other available.
        if (!redoing_) redo_.clear();
    }
    changed();
}

void UndoManager::registerAction(const void* target, std::function<void()> run) {
    if (disabled_ > 0) return;
    ++generation_;
    if (open_.empty()) {
        beginUndoGrouping();
        open_.back().actions.push_back({target, std::move(run)});
        endUndoGrouping();
        return;
    }
    open_.back().actions.push_back({target, std::move(run)});
}

bool UndoManager::canUndo() const {
    return !undo_.empty() || std::any_of(open_.begin(), open_.end(), [](const Group& g) { return !g.actions.empty(); });
}

// Closes groups left open first, so unfinished changes become the newest undo step and are what
// undo() takes.
void UndoManager::perform(std::vector<Group>& from, bool undoing) {
    while (!open_.empty()) endUndoGrouping();
    if (from.empty()) return;
    Group group = std::move(from.back());
    from.pop_back();
    ++generation_;
    (undoing ? undoing_ : redoing_) = true;
    // This group gathers the reverse actions under the same name. It must close before the flag is
    // reset, since the flag picks its stack.
    beginUndoGrouping();
    open_.back().name = group.name;
    // Actions undo in the reverse order of the changes they stand for.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) it->run();
    endUndoGrouping();
    (undoing ? undoing_ : redoing_) = false;
    changed();
}

void UndoManager::undo() { perform(undo_, true); }
void UndoManager::redo() { perform(redo_, false); }

void UndoManager::setActionName(std::string name) {
    if (!open_.empty())
        open_.back().name = std::move(name);
    else if (!undo_.empty())
        undo_.back().name = std::move(name);
}

std::string UndoManager::undoActionName() const { return undo_.empty() ? std::string() : undo_.back().name; }
std::string UndoManager::redoActionName() const { return redo_.empty() ? std::string() : redo_.back().name; }

void UndoManager::removeAllActions() {
    undo_.clear();
    redo_.clear();
    open_.clear();
    changed();
}

void UndoManager::removeAllActions(const void* target) {
    for (auto* stack : {&undo_, &redo_, &open_}) {
        for (auto& g : *stack) std::erase_if(g.actions, [&](const Action& a) { return a.target == target; });
        // Open groups stay even when emptied, because their endUndoGrouping calls are still to
        // come.
        if (stack != &open_) std::erase_if(*stack, [](const Group& g) { return g.actions.empty(); });
    }
    changed();
}

}  // namespace tovu::ui
