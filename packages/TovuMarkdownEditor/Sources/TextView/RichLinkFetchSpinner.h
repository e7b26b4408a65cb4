#pragma once

#include "TovuUI/Views/ProgressIndicator.h"

namespace tovu {

// The small spinner over a link card while its page's details are being fetched. It shows only
// while it spins and never takes a click: its hit test finds nothing, so a click on it reaches
// the text view below.
class RichLinkFetchSpinner : public ui::ProgressIndicator {
public:
    static constexpr double side = 16;
    static constexpr const char* label = "Fetching link details";

    explicit RichLinkFetchSpinner(ui::Rect frame, platform::MainQueue& queue = platform::MainQueue::shared());

    ui::View* hitTest(ui::Point) override { return nullptr; }
};

}  // namespace tovu
