#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// The bytes as a raw DEFLATE stream (RFC 1951: no zlib header, no checksum), at zlib's default
// level, as zip entries hold them. None when zlib fails (out of memory). Inputs of any size; the
// result is built in memory.
std::optional<std::string> rawDeflated(std::string_view bytes);

}  // namespace tovu::platform
