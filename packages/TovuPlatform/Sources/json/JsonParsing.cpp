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

// "Expected JSON, but byte 1 of the text ("<") cannot stand there."; `byte` counts from 1 and
// lies past the end when the text stopped short.
std::string syntaxErrorSentence(std::string_view text, std::size_t byte) {
    if (text.empty()) return "Expected JSON, but the text is empty.";
    if (byte == 0 || byte > text.size()) return "Expected JSON, but the text ends before its value does.";
    const unsigned char came = static_cast<unsigned char>(text[byte - 1]);
    std::string shown;
    if (came >= 0x21 && came < 0x7F) {
        shown = std::string("\u201C") + static_cast<char>(came) + "\u201D";
    } else {
        static constexpr char digits[] = "0123456789ABCDEF";
        shown = std::string("0x") + digits[came >> 4] + digits[came & 0xF];
    }
    return "Expected JSON, but byte " + std::to_string(byte) + " of the text (" + shown + ") cannot stand there.";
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
    } catch (const nlohmann::json::parse_error& error) {
        // The library's own text names its internals; a reader wants what came where.
        throw JsonError(JsonErrorCode::malformed, syntaxErrorSentence(text, error.byte));
    } catch (const nlohmann::json::exception&) {
        throw JsonError(JsonErrorCode::malformed, "Expected JSON, but the text holds a number too large to read.");
    }
}

}  // namespace

nlohmann::json parseJson(std::string_view text, JsonLimits limits) { return parse<nlohmann::json>(text, limits); }

nlohmann::ordered_json parseOrderedJson(std::string_view text, JsonLimits limits) {
    return parse<nlohmann::ordered_json>(text, limits);
}

std::string_view jsonKind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::string:
            return "text";
        case nlohmann::json::value_t::boolean:
            return "true or false";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "null";
}

JsonError unexpectedJson(std::string_view what, std::string_view wanted, std::string_view came) {
    return JsonError(JsonErrorCode::malformed, std::string(what) + " is not what was expected: wanted " +
                                                   std::string(wanted) + ", got " + std::string(came) + ".");
}

namespace {

// The library's name of a kind of value ("string", "number", …) as a sentence says it.
std::string kindNamed(std::string_view name) {
    if (name == "string") return "text";
    if (name == "boolean") return "true or false";
    if (name == "object" || name == "array") return "an " + std::string(name);
    if (name == "number") return "a number";
    return std::string(name);
}

// The text between the first pair of `open` and `close` after `after` in the library's message.
std::optional<std::string_view> between(std::string_view text, std::string_view after, char open, char close) {
    const auto from = text.find(after);
    if (from == std::string_view::npos) return std::nullopt;
    const auto start = text.find(open, from + after.size());
    if (start == std::string_view::npos) return std::nullopt;
    const auto end = text.find(close, start + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(start + 1, end - start - 1);
}

}  // namespace

JsonError unexpectedJson(std::string_view what, const nlohmann::json::exception& failure) {
    // Only the library's stable message shapes are read; anything else is said generally.
    const std::string_view message = failure.what();
    if (failure.id == 403) {
        if (const auto key = between(message, "key ", '\'', '\'')) {
            return unexpectedJson(what, "a member \"" + std::string(*key) + "\"", "none");
        }
    }
    if (failure.id == 302) {
        const auto wanted = message.find("type must be ");
        const auto came = message.find(", but is ");
        if (wanted != std::string_view::npos && came != std::string_view::npos && came > wanted) {
            const auto start = wanted + std::string_view("type must be ").size();
            return unexpectedJson(what, kindNamed(message.substr(start, came - start)),
                                  kindNamed(message.substr(came + std::string_view(", but is ").size())));
        }
    }
    if (failure.id == 304 || failure.id == 305 || failure.id == 306) {
        return unexpectedJson(what, "an object", "another kind of value");
    }
    if (failure.id >= 101 && failure.id <= 199) {
        return JsonError(JsonErrorCode::malformed, std::string(what) + " is not JSON.");
    }
    return JsonError(JsonErrorCode::malformed, std::string(what) + " is not what was expected.");
}

}  // namespace tovu::platform
