#pragma once

#include "TovuUI/Views/PreviewPanel.h"

#include <memory>

namespace tovu::ui {

// A presenter that shows the preview panel in a window of its own (an ordinary top-level Qt
// window titled with the file's name), painting the panel's view and feeding it keys and the
// mouse. Closing the window by its title bar orders the panel out, which ends its control.
std::unique_ptr<PreviewPanel::Presenter> makeQtPreviewPresenter();

}  // namespace tovu::ui
