#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {

// Undo and redo stacks of groups of actions. An action undoes one change; while it runs, what it
// registers goes to the redo stack (and the other way round), so undo and redo mirror each other.
// Actions hold their target weakly: once the target is gone they do nothing. Registration outside
// an open group makes a group of its own. One manager may serve several text views (a note and its
// table cells); groups undo in the order they were made, whichever view made them.
class UndoManager {
public:
    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Registers an action run on the target when the change is undone (or redone).
    template <typename T>
    void registerUndo(const std::shared_ptr<T>& target, std::function<void(T&)> action) {
        std::weak_ptr<T> weak = target;
        registerAction(target.get(), [weak, action = std::move(action)] {
            if (auto strong = weak.lock()) action(*strong);
        });
    }

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return static_cast<int>(open_.size()); }

    bool canUndo() const;
    bool canRedo() const { return !redo_.empty(); }
    // Undoing closes a group left open first.
    void undo();
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // The name of the group being made (or of the last one).
    void setActionName(std::string name);
    std::string undoActionName() const;
    std::string redoActionName() const;

    void removeAllActions();
    // Drops every action of one target; groups left empty go.
    void removeAllActions(const void* target);

    void disableUndoRegistration() { ++disabled_; }
    void enableUndoRegistration() {
        if (disabled_ > 0) --disabled_;
    }
    bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

    // Bumps with every registration, undo and redo: a text view extends its last typing step only
    // while nothing else (another view on the same manager) came after it.
    std::uint64_t generation() const { return generation_; }

    // Told after every change of the stacks, for menus and toolbars.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    struct Action {
        const void* target;
        std::function<void()> run;
    };
    struct Group {
        std::vector<Action> actions;
        std::string name;
    };

    void registerAction(const void* target, std::function<void()> run);
    void changed() {
        if (onChange_) onChange_();
    }
    void perform(std::vector<Group>& from, bool undoing);

    std::vector<Group> undo_, redo_;
    std::vector<Group> open_;  // nested groups being made
    bool undoing_ = false, redoing_ = false;
    int disabled_ = 0;
    std::uint64_t generation_ = 0;
    std::function<void()> onChange_;
};

}  // namespace tovu::ui
