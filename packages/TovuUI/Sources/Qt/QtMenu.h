#pragma once

#include "TovuUI/Menus/Menu.h"

#include <QMenu>
#include <QPoint>
#include <QWidget>

#include <memory>

namespace tovu::ui {

// The Qt side of a Menu: a QMenu tree with one QAction per item. Titles, separators, submenus,
// check marks (an item whose state is not off is checkable), enabled states and images (the
// item's own picture, else its symbol drawn in the text colour) come from the model; choosing an
// action runs `Menu::choose` on the model, which the QMenu keeps alive. Key equivalents are not
// bound.
//
// Contract: main thread only; the model must not change while the QMenu shows it.
QMenu* makeQtMenu(const std::shared_ptr<Menu>& menu, QWidget* parent);

// Pops the menu up at a global position without blocking; the QMenu deletes itself once hidden.
// Returns it, so that tests can find its actions and trigger them.
QMenu* popUpQtMenu(const std::shared_ptr<Menu>& menu, QWidget* parent, QPoint globalPosition);

}  // namespace tovu::ui
