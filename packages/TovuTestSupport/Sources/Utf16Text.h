#pragma once

#include "TovuPlatform/text/Utf.h"

#include <string>
#include <string_view>

namespace tovu::testing {

// The UTF-16 form of UTF-8 `text`, so that tests of UTF-16 text models write their text as
// ordinary string literals.
inline std::u16string u(std::string_view text) { return platform::toUTF16(text); }

}  // namespace tovu::testing
