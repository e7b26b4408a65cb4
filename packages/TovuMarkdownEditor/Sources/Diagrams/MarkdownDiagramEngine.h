#pragma once

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuUI/Graphics/Geometry.h"

#include <memory>
#include <string>
#include <variant>

namespace tovu {

// Turns the text of a fenced "mermaid" block into a laid-out drawing.
class MarkdownDiagramEngine {
public:
    // One successful render. Every render makes a new id, so holders tell a new layout by it.
    struct Layout {
        platform::Uuid id;
        std::shared_ptr<const ZezuDrawing> drawing;
        ui::Size size;  // points, as the renderer reports them
    };
    // A layout or the sentence that tells the user why there is none.
    using Result = std::variant<Layout, std::string>;
};

}  // namespace tovu
