#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::ui {

class Menu;

// One entry of a Menu: a titled command, a separator, or a parent of a submenu.
//
// An item names its action (the responder method it stands for, "copyRichLink:") so menus can be
// searched and compared by it, and carries what runs when it is chosen in `handler`. What the
// action acts on travels in `representedObject`, which the handler reads back with
// `represented<T>()`; a handler that finds the wrong kind does nothing. Key equivalents are text
// only: no menu here binds keys.
struct MenuItem {
    enum class State { off, on, mixed };

    std::u16string title;
    std::string action;
    std::function<void(const MenuItem&)> handler;
    std::any representedObject;
    std::u16string keyEquivalent;
    State state = State::off;
    bool enabled = true;
    std::int64_t tag = 0;
    // A built-in symbol image by name, or a picture of its own (a colour swatch); the picture wins.
    std::string symbolName;
    std::optional<Image> image;
    std::shared_ptr<Menu> submenu;
    bool isSeparator = false;
    // Shown while the pointer rests on the item; empty for none.
    std::string toolTip;

    static MenuItem separator();
    // An item that runs `handler` when chosen.
    static MenuItem command(std::u16string title, std::string action, std::function<void(const MenuItem&)> handler,
                            std::any representedObject = {});
    // An item without action that opens `submenu`.
    static MenuItem parent(std::u16string title, std::shared_ptr<Menu> submenu);

    // The represented object as a T, or null when it holds nothing or something else.
    template <typename T>
    const T* represented() const {
        return std::any_cast<T>(&representedObject);
    }
};

// A menu model: an ordered list of items, built anew for each request and then shown by a
// presenter (a QMenu in the Qt adapter) or driven directly by tests.
//
// Contract: main thread only. Items are values; `choose` runs a copy of the chosen item's handler,
// so a handler may rebuild or drop the menu that holds it. With `autoenablesItems` an item is
// enabled only when it has a handler or a submenu (as a menu whose items find no target greys
// them out); without it, `enabled` alone decides. Separators are never enabled.
class Menu {
public:
    explicit Menu(std::u16string title = {});

    std::u16string title;
    bool autoenablesItems = true;

    const std::vector<MenuItem>& items() const { return items_; }
    std::vector<MenuItem>& items() { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const MenuItem& operator[](std::size_t index) const { return items_[index]; }
    MenuItem& operator[](std::size_t index) { return items_[index]; }

    MenuItem& add(MenuItem item);
    MenuItem& addSeparator();
    // Inserts before `index`; an index beyond the end appends.
    MenuItem& insert(MenuItem item, std::size_t index);
    void remove(std::size_t index);

    // The first item with that action or title, or none.
    std::optional<std::size_t> indexOfAction(std::string_view action) const;
    std::optional<std::size_t> indexOfTitle(std::u16string_view title) const;
    // The first item with that title in this menu or, depth first, in its submenus.
    const MenuItem* find(std::u16string_view title) const;

    bool isEnabled(const MenuItem& item) const;
    // Runs the item's handler when it is enabled; false when nothing ran.
    bool choose(std::size_t index) const;
    // Follows a path of titles through submenus ("Format", "Bold") and chooses the last.
    bool choose(const std::vector<std::u16string>& titlePath) const;

    // The titles of the items, one per line, submenus indented by two spaces, separators as
    // "-", checked items prefixed with "[x] ", mixed with "[-] ": what a test compares.
    std::string outline() const;

private:
    std::vector<MenuItem> items_;
};

}  // namespace tovu::ui
