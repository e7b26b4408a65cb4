#pragma once

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {

class Menu;

// A pop-up button: it shows the selected item's title with an up-and-down chevron, and a click
// pops up a Menu of its items just below it (the selected one checked, through the host's menu
// presenter). Choosing an item selects it and tells onSelect with its index, also when it was
// already selected; selectItem() from code does not. Main thread only.
class PopUpButton : public View {
public:
    explicit PopUpButton(Rect frame = {});

    const std::vector<std::u16string>& itemTitles() const { return titles_; }
    void setItems(std::vector<std::u16string> titles, std::size_t selected);
    std::size_t selectedIndex() const { return selected_; }
    void selectItem(std::size_t index);
    std::u16string selectedTitle() const;
    std::function<void(std::size_t)> onSelect;

    // The menu a click shows.
    std::shared_ptr<Menu> menu();
    double fittingWidth() const;

    void draw(GraphicsContext& context, const Rect& dirty) override;
    void mouseDown(const MouseEvent& event) override;

private:
    std::vector<std::u16string> titles_;
    std::size_t selected_ = 0;
    Font font_ = Font::system(Font::defaultSize);
};

}  // namespace tovu::ui
