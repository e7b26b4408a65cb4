/*
 * Builds menu items, searches them and runs the chosen one. Both forms of choosing end in the
 * index form, which checks that the item is enabled and then calls its handler. Searches skip
 * separators and take the first match in item order. The outline walks the same tree of shared
 * submenus and turns it into text.
 */
#include "TovuUI/Menus/Menu.h"

#include "TovuPlatform/text/Utf.h"

#include <utility>

namespace tovu::ui {

MenuItem MenuItem::separator() {
    MenuItem item;
    item.isSeparator = true;
    return item;
}

MenuItem MenuItem::command(std::u16string title, std::string action, std::function<void(const MenuItem&)> handler,
                           std::any representedObject) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.handler = std::move(handler);
    item.representedObject = std::move(representedObject);
    return item;
}

MenuItem MenuItem::parent(std::u16string title, std::shared_ptr<Menu> submenu) {
    MenuItem item;
    item.title = std::move(title);
    item.submenu = std::move(submenu);
    return item;
}

Menu::Menu(std::u16string title) : title(std::move(title)) {}

// The reference points into the vector, so a later add, insert or remove can leave it dangling.
MenuItem& Menu::add(MenuItem item) { return items_.emplace_back(std::move(item)); }

MenuItem& Menu::addSeparator() { return add(MenuItem::separator()); }

MenuItem& Menu::insert(MenuItem item, std::size_t index) {
    // Clamping comes before the iterator arithmetic, which would be undefined past the end.
    if (index > items_.size()) index = items_.size();
    return *items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void Menu::remove(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<std::size_t> Menu::indexOfAction(std::string_view action) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].isSeparator && items_[i].action == action) return i;
    return std::nullopt;
}

std::optional<std::size_t> Menu::indexOfTitle(std::u16string_view title) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].isSeparator && items_[i].title == title) return i;
    return std::nullopt;
}

const MenuItem* Menu::find(std::u16string_view title) const {
    for (const auto& item : items_) {
        if (item.isSeparator) continue;
        // An item is compared before its submenu, and its submenu before the next sibling, so a
        // nested match wins over a later one at this level. The result points into the menu that
        // holds it and lasts only until that menu's items change.
        if (item.title == title) return &item;
        if (item.submenu)
            if (const auto* found = item.submenu->find(title)) return found;
    }
    return nullptr;
}

bool Menu::isEnabled(const MenuItem& item) const {
    if (item.isSeparator) return false;
    // The item's own `enabled` flag is ignored here; it counts only with autoenabling off.
    if (autoenablesItems) return item.handler != nullptr || item.submenu != nullptr;
    return item.enabled;
}

bool Menu::choose(std::size_t index) const {
    if (index >= items_.size()) return false;
    const MenuItem& item = items_[index];
    // A parent item can be enabled by its submenu alone and still has nothing to run, hence the
    // separate handler test.
    if (!isEnabled(item) || !item.handler) return false;
    // The handler may drop this menu; it runs from copies.
    const MenuItem chosen = item;
    const auto handler = chosen.handler;
    handler(chosen);
    return true;
}

bool Menu::choose(const std::vector<std::u16string>& titlePath) const {
    const Menu* menu = this;
    // Holds the submenu being walked, so it stays alive even if the handler drops the menu tree
    // while it runs.
    std::shared_ptr<Menu> keep;
    for (std::size_t step = 0; step < titlePath.size(); ++step) {
        const auto index = menu->indexOfTitle(titlePath[step]);
        if (!index) return false;
        // Only the last title runs anything: {"Format", "Bold"} enters the submenu of "Format" at
        // step 0 and chooses "Bold" at step 1.
        if (step + 1 == titlePath.size()) return menu->choose(*index);
        const MenuItem& item = (*menu)[*index];
        // Every parent on the way must be enabled too. The first item with the title decides; a
        // later duplicate is not tried.
        if (!item.submenu || !menu->isEnabled(item)) return false;
        keep = item.submenu;
        menu = keep.get();
    }
    // Reached only for an empty path.
    return false;
}

namespace {

void appendOutline(const Menu& menu, int depth, std::string& out) {
    for (const auto& item : menu.items()) {
        // Indentation precedes the state mark, so a checked "Bold" one level down becomes "  [x]
        // Bold".
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        if (item.isSeparator) {
            out += "-\n";
            continue;
        }
        if (item.state == MenuItem::State::on) out += "[x] ";
        if (item.state == MenuItem::State::mixed) out += "[-] ";
        out += platform::toUTF8(item.title);
        out += '\n';
        if (item.submenu) appendOutline(*item.submenu, depth + 1, out);
    }
}

}  // namespace

std::string Menu::outline() const {
    std::string out;
    appendOutline(*this, 0, out);
    return out;
}

}  // namespace tovu::ui
