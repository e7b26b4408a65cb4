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

// The text with every byte outside the characters a URL path allows written as "%XX": kept are
// the unreserved characters, "!$&'()*+,=", ":", "@" and "/", the set Foundation calls
// urlPathAllowed (RFC 3986's pchar and "/", less ";"), so a relative path stays a path and a
// quote, space, "?", "#" or "%" cannot end or escape it.
std::string addingPathPercentEncoding(std::string_view text);

}  // namespace tovu::platform
