#pragma once

#include "TovuPlatform/base/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace tovu::platform {

// Bounds for JSON that comes from outside. Deep nesting is refused before parsing, because
// printing, comparing and decoding a document all recurse through it.
struct JsonLimits {
    std::size_t maxBytes = 32 * 1024 * 1024;
    std::size_t maxDepth = 256;
};

enum class JsonErrorCode { tooLarge, tooDeep, malformed };

class JsonError : public CodedError<JsonErrorCode> {
public:
    using CodedError::CodedError;
};

// Parse JSON text (UTF-8, no comments) within the limits; throws JsonError otherwise.
nlohmann::json parseJson(std::string_view text, JsonLimits limits = {});
// The same, keeping object members in the order the text gives them.
nlohmann::ordered_json parseOrderedJson(std::string_view text, JsonLimits limits = {});

}  // namespace tovu::platform
