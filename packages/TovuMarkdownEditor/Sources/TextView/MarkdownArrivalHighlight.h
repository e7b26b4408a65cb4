#pragma once

#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Views/Animator.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>

namespace tovu {

// Shows where the eye should land after the host sent the user to a place: the range is scrolled
// into view and a soft band in the find-highlight colour fades in over the text's full width
// (0.2 s), stays (1 s) and fades out (1.4 s). On a folded table the band lies over the table's
// grid view, and the show is retried every 0.15 s while that view is not placed yet.
//
// Contract: main thread only. The band never takes a click or the cursor. Bands are subviews of
// the text view and go with it; retries hold the view by its liveness handle. A range starting
// at or beyond the text's end shows nothing; one running past it is cut there.
namespace MarkdownArrivalHighlight {

inline constexpr double fadeIn = 0.2, hold = 1.0, fadeOut = 1.4, retryInterval = 0.15;

struct Context {
    platform::MainQueue& queue;
    ui::Animator& animator;
    // The placed grid view of a folded table, or null while there is none.
    std::function<ui::View*(const MarkdownTableBlockAttachment&)> tableView;
};

void show(platform::Utf16Range range, NativeMarkdownBackingTextView& view, int retries,
          const std::shared_ptr<Context>& context);

// The view a band is: it draws its colour and lets every event through.
class Band : public ui::View {
public:
    using ui::View::View;
    View* hitTest(ui::Point) override { return nullptr; }
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
};

}  // namespace MarkdownArrivalHighlight

}  // namespace tovu
