#include "TovuPlatform/json/JsonParsing.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// The value nlohmann's parser makes of the same text. simdjson reads long texts (a shared article
// of megabytes) many times faster than nlohmann's character-at-a-time lexer; what it refuses
// (numbers beyond 64 bits, for one, and every malformed text) is left to nlohmann, so both accept
// the same texts and the errors stay nlohmann's. A container deeper than `maxDepth` (the outermost
// at `depth` 1) is left to the same path, which refuses it.
struct TooDeep {};

template <typename Json>
Json converted(simdjson::dom::element element, std::size_t depth, std::size_t maxDepth) {
    switch (element.type()) {
        case simdjson::dom::element_type::OBJECT: {
            if (depth > maxDepth) throw TooDeep{};
            Json object = Json::object();
            for (const auto field : simdjson::dom::object(element))
                object[std::string(field.key)] = converted<Json>(field.value, depth + 1, maxDepth);
            return object;
        }
        case simdjson::dom::element_type::ARRAY: {
            if (depth > maxDepth) throw TooDeep{};
            Json array = Json::array();
            for (const auto item : simdjson::dom::array(element))
                array.push_back(converted<Json>(item, depth + 1, maxDepth));
            return array;
        }
        case simdjson::dom::element_type::STRING:
            return Json(std::string(std::string_view(element)));
        case simdjson::dom::element_type::INT64: {
            // nlohmann keeps integers without a sign unsigned ("-0" alone becomes the unsigned 0
            // here, which compares, prints and converts as nlohmann's signed 0 does).
            const std::int64_t value(element);
            return value >= 0 ? Json(static_cast<std::uint64_t>(value)) : Json(value);
        }
        case simdjson::dom::element_type::UINT64:
            return Json(std::uint64_t(element));
        case simdjson::dom::element_type::DOUBLE:
            return Json(double(element));
        case simdjson::dom::element_type::BOOL:
            return Json(bool(element));
        case simdjson::dom::element_type::NULL_VALUE:
            return Json(nullptr);
    }
    return Json(nullptr);
}

template <typename Json>
std::optional<Json> quicklyParsed(std::string_view text, std::size_t maxDepth) {
    // A parser per call: one kept would hold the buffers of the longest text it ever read.
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    if (parser.allocate(text.size(), maxDepth + 1) != simdjson::SUCCESS) return std::nullopt;
    if (parser.parse(text.data(), text.size()).get(element) != simdjson::SUCCESS) return std::nullopt;
    try {
        return converted<Json>(element, 1, maxDepth);
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

template <typename Json>
Json parse(std::string_view text, JsonLimits limits) {
    if (text.size() > limits.maxBytes) {
        throw JsonError(JsonErrorCode::tooLarge,
                        "The JSON text is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    }
    // simdjson bounds its own depth, so the text is measured only for nlohmann's recursion.
    if (auto quick = quicklyParsed<Json>(text, limits.maxDepth)) return std::move(*quick);
    if (nestingDepth(text, limits.maxDepth) > limits.maxDepth) {
        throw JsonError(JsonErrorCode::tooDeep,
                        "The JSON text nests deeper than " + std::to_string(limits.maxDepth) + " levels.");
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
