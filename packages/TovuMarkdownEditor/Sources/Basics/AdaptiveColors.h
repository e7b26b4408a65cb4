#pragma once

#include "TovuUI/Appearance/Color.h"

#include <cstdint>
#include <functional>

// Every colour of the editor that differs between light and dark appearance: one dynamic colour
// resolved again for each appearance it is drawn in, so switching between light and dark needs
// no restyle.
namespace tovu {

// A dynamic colour; the provider gets true for an appearance whose best match between dark and
// light is dark (a high-contrast dark one counts as dark; one matching neither as light). The
// provider must be safe to call from any thread at any time: it may be resolved anywhere.
ui::DynamicColor tovuDynamic(std::function<ui::Color(bool isDark)> provider);

// A dynamic colour from two 0xRRGGBB values (each byte / 255) and one alpha for both.
ui::DynamicColor tovuAdaptive(uint32_t light, uint32_t dark, double alpha);

// The editor's fills with fixed light and dark values: inline code (also inside table cells) and
// the slab behind a code block.
const ui::DynamicColor& inlineCodeFillColor();
const ui::DynamicColor& codeSlabFillColor();

}  // namespace tovu
