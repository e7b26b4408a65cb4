#pragma once

#include "TovuPlatform/base/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>
#include <utility>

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

// Parse JSON text (UTF-8, no comments) within the limits; throws JsonError otherwise, whose
// sentence says what was wrong and where, never the parsing library's own text.
nlohmann::json parseJson(std::string_view text, JsonLimits limits = {});
// The same, keeping object members in the order the text gives them.
nlohmann::ordered_json parseOrderedJson(std::string_view text, JsonLimits limits = {});

// What kind of JSON value this is, as a sentence names it: "an object", "an array", "text", "a
// number", "true or false" or "null".
std::string_view jsonKind(const nlohmann::json& value);

// The error for JSON that parsed but is not what a reader wanted, naming both: "The share's info
// is not what was expected: wanted an object with a whole number "objects", got an array."
JsonError unexpectedJson(std::string_view what, std::string_view wanted, std::string_view came);

// The JSON library's failure while decoding a value (a member missing, a value of another kind)
// as such a sentence: "The account's answer is not what was expected: wanted a member "token",
// got none."
JsonError unexpectedJson(std::string_view what, const nlohmann::json::exception& failure);

// Runs `decode` over JSON that came from outside, so that what reaches a user or a log is a
// sentence about `what` and never the library's own text.
template <typename Decode>
decltype(auto) decodingJson(std::string_view what, Decode&& decode) {
    try {
        return std::forward<Decode>(decode)();
    } catch (const nlohmann::json::exception& failure) {
        throw unexpectedJson(what, failure);
    }
}

}  // namespace tovu::platform
