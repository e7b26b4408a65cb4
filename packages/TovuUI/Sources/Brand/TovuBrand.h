#pragma once

#include "TovuUI/Appearance/Color.h"

// The brand constants of the interface.
namespace tovu::TovuBrand {

// The accent colour: a lighter purple in dark appearances. Made once, on first use.
const ui::DynamicColor& purple();

}  // namespace tovu::TovuBrand
