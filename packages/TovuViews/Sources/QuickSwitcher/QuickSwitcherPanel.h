#pragma once

#include "TovuCore/QuickSwitcher/QuickSwitcherController.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace tovu::platform {
class MainQueue;
}

namespace tovu::ui {

template <typename Row>
class RowListModel;

// The quick switcher as the user sees it: a card with the search field on top and, when there are
// rows, a divider and the list below (at most 600 wide, the list at most 420 tall). It shows one
// controller and forwards typing, keys, clicks and the pointer to it; all state but the keyboard
// focus is the controller's. It opens and closes nothing itself: showing it is up to the host.
//
// Keys, with Ctrl standing for Command, Alt for Option and the Super (Meta) key for Control:
// Down/Up and Super+N/Super+P move the highlight; Escape clears, then closes; Return opens here,
// Ctrl+Return in a new tab, Ctrl+Alt+Return in a new window, Shift+Return creates from the query;
// Ctrl+1-9 activate a row; holding Ctrl shows "⌘1"-"⌘9" on the first nine rows.
//
// Contract:
// - Main thread only. The panel takes the controller's will-change hook and re-reads the state
//   once per turn of `mainQueue` after changes (sync() does it at once).
// - Nothing animates; the list scrolls the highlighted row into view whenever the highlight moves.
class QuickSwitcherPanel : public QWidget {
public:
    static constexpr int maxWidth = 600;
    static constexpr int corner = 14;
    static constexpr int fieldHeight = 52;
    static constexpr int maxListHeight = 420;

    QuickSwitcherPanel(std::shared_ptr<QuickSwitcherController> switcher, platform::MainQueue& mainQueue,
                       QWidget* parent = nullptr);
    ~QuickSwitcherPanel() override;

    // Reads the controller's state into the widgets.
    void sync();
    // The hint at the right end of row `index`.
    std::optional<std::string> trailing(const QuickSwitcherRow& row, int index) const;

    // What the tests look at.
    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    QListView* list() const { return list_; }
    QFrame* divider() const { return divider_; }
    const QuickSwitcherController& switcher() const { return *switcher_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What assistive technology reads for a row: its title, folder and vault.
    QString accessibleText(const QuickSwitcherRow& row) const;

    class RowDelegate;
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& characters);
    void claimKeyboard();
    // The field's symbols in the palette's secondary and tertiary text colours.
    void paintSymbols();
    void scheduleSync();
    int listHeight() const;

    std::shared_ptr<QuickSwitcherController> switcher_;
    platform::MainQueue& mainQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool syncPending_ = false;
    int seenHighlight_ = -1;
    int seenFocusRequests_ = 0;
    QLabel* magnifier_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    QFrame* divider_ = nullptr;
    QListView* list_ = nullptr;
    RowListModel<QuickSwitcherRow>* model_ = nullptr;
    RowDelegate* delegate_ = nullptr;
};

}  // namespace tovu::ui
