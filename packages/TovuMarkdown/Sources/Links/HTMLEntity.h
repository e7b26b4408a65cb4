#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::HTMLEntity {

// The text with its character references replaced: 146 common named references (letter case
// counting), decimal and hexadecimal references, the latter through the Windows-1252 table for
// 0x80 to 0x9F as browsers do. A reference must end in ";" within twelve characters of its "&";
// anything that does not expand is copied as it stands.
std::string decode(std::string_view text);

// The text of one reference body (what stands between "&" and ";"), or none.
std::optional<std::string> expand(std::string_view body);

}  // namespace tovu::HTMLEntity
