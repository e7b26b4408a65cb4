#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// Where the answer to a spoken request belongs.
enum class SpokenRequestRoute { note, chat };

namespace SpokenRequestNote {

// The instructions for sorting a spoken request: reply with the one word "note" or "chat".
const std::string& routingInstructions();
// The reply lower-cased and trimmed of white space and punctuation: `note` when it starts with
// "note", else `chat` when it starts with "chat", else none.
std::optional<SpokenRequestRoute> route(std::string_view reply);

}  // namespace SpokenRequestNote

}  // namespace tovu
