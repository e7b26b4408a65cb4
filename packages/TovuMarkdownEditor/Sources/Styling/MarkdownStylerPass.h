#pragma once

#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <string_view>

// Inside the styler only: the state of one styling pass, and the colours and fonts every
// presentation shares. Each colour is made once, so a repeated pass writes equal attributes.
namespace tovu {

struct MarkdownStyler::Pass {
    ui::TextStorage& storage;
    std::u16string_view text;
    Utf16Range range;  // the widened range being restyled
    int64_t cursor = 0;
    ui::Font baseFont;
    bool breaksBegan = false;  // a layout manager looks for folded line breaks from this pass on

    void add(ui::AttributeKey key, const ui::AttributeValue& value, Utf16Range r) {
        if (auto clipped = r.intersection({0, static_cast<int64_t>(text.size())}); clipped && clipped->length > 0)
            storage.addAttribute(key, value, *clipped);
    }
    // Several keys over one range in one change of the runs: what an add of each in turn leaves.
    void add(const ui::Attributes& attributes, Utf16Range r) {
        if (auto clipped = r.intersection({0, static_cast<int64_t>(text.size())}); clipped && clipped->length > 0)
            storage.addAttributes(attributes, *clipped);
    }
    // The font set so far at a location, else the base font.
    ui::Font fontAt(int64_t location) const;
};

namespace MarkdownStylerStyle {

inline ui::ColorValue clear() { return ui::Color::clear(); }
// Hidden syntax: this font takes (almost) no width.
ui::Font hiddenFont();
ui::Font tinyFont();  // 0.1 points, for hidden text that keeps its place in runs
ui::ParagraphStyle paragraph(double lineSpacing, double firstHeadIndent, double headIndent, double before,
                             double after);

}  // namespace MarkdownStylerStyle

}  // namespace tovu
