#include "TovuPlatform/json/JsonParsing.h"

#include <algorithm>
#include <string>

namespace tovu::platform {
namespace {

// Measures container nesting the way the JSON grammar sees it: brackets inside strings do not
// count. On malformed text the figure may be off, but the parser refuses such text anyway.
std::size_t nestingDepth(std::string_view text, std::size_t stopAbove) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\') {
                ++index;
            } else if (character == '"') {
                inString = false;
            }
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > stopAbove) break;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

template <typename Json>
Json parse(std::string_view text, JsonLimits limits) {
    if (text.size() > limits.maxBytes) {
        throw JsonError(JsonErrorCode::tooLarge, "The JSON text is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    }
    if (nestingDepth(text, limits.maxDepth) > limits.maxDepth) {
        throw JsonError(JsonErrorCode::tooDeep, "The JSON text nests deeper than " + std::to_string(limits.maxDepth) + " levels.");
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // Syntax errors and numbers out of range alike.
        throw JsonError(JsonErrorCode::malformed, error.what());
    }
}

}  // namespace

nlohmann::json parseJson(std::string_view text, JsonLimits limits) { return parse<nlohmann::json>(text, limits); }

nlohmann::ordered_json parseOrderedJson(std::string_view text, JsonLimits limits) {
    return parse<nlohmann::ordered_json>(text, limits);
}

}  // namespace tovu::platform
