/*
 * Configures the indicator once, at construction: small control size, hidden while stopped, and a
 * fixed label for assistive technology.
 */
#include "TovuMarkdownEditor/TextView/RichLinkFetchSpinner.h"

namespace tovu {

RichLinkFetchSpinner::RichLinkFetchSpinner(ui::Rect frame, platform::MainQueue& queue)
    : ui::ProgressIndicator(frame, queue) {
    setControlSize(ControlSize::small);
    setDisplayedWhenStopped(false);
    setAccessibilityLabel(label);
}

}  // namespace tovu
