#include "TovuUI/TextView/UndoManager.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

// A value with undoable sets: each set registers the set back to the old value.
struct Counter : std::enable_shared_from_this<Counter> {
    UndoManager& undo;
    int value = 0;
    std::vector<std::pair<bool, bool>> flagsSeen;  // isUndoing, isRedoing inside actions
    explicit Counter(UndoManager& u) : undo(u) {}
    void set(int v) {
        const int old = value;
        value = v;
        undo.registerUndo<Counter>(shared_from_this(), [old](Counter& c) {
            c.flagsSeen.emplace_back(c.undo.isUndoing(), c.undo.isRedoing());
            c.set(old);
        });
    }
};

TEST(UndoManager, GroupsNamesFlagsAndTargets) {
    UndoManager undo;
    auto a = std::make_shared<Counter>(undo);
    auto b = std::make_shared<Counter>(undo);
    undo.beginUndoGrouping();
    a->set(1);
    undo.beginUndoGrouping();  // nested: folds into the outer group
    b->set(5);
    undo.endUndoGrouping();
    undo.setActionName("Both");
    undo.endUndoGrouping();
    a->set(2);
    undo.setActionName("Second");
    EXPECT_EQ(undo.undoActionName(), "Second");

    undo.undo();
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(undo.redoActionName(), "Second");
    undo.undo();
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(b->value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(b->value, 5);
    EXPECT_EQ(undo.undoActionName(), "Both");
    EXPECT_EQ(a->flagsSeen, (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}, {false, true}}));

    // Dropping one target's actions leaves the other's.
    undo.removeAllActions(a.get());
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(b->value, 0);
    EXPECT_EQ(a->value, 1);
    EXPECT_FALSE(undo.canUndo());

    // A new change clears what could be redone; disabled registration records nothing.
    a->set(7);
    EXPECT_FALSE(undo.canRedo());
    undo.disableUndoRegistration();
    a->set(8);
    undo.enableUndoRegistration();
    undo.undo();
    EXPECT_EQ(a->value, 1);
}

}  // namespace
}  // namespace tovu::ui
