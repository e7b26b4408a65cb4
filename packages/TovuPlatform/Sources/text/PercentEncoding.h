#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// The text with every "%XX" escape turned back into its byte. Nothing when a "%" is not followed
// by two hexadecimal digits or the decoded bytes are not well-formed UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

// The text with every byte but the unreserved characters of URLs (letters, digits, "-", ".",
// "_", "~") written as "%XX", so that it can stand as a query value or a path component.
std::string addingPercentEncoding(std::string_view text);

}  // namespace tovu::platform
