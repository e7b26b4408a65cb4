/*
 * Turns one line from the host into a complete Request or nothing, refusing a value of the wrong
 * type instead of converting it.
 */
#include "VeskHelper/Request.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace tovu::vesk {

std::optional<Request> Request::decode(std::string_view line) {
    // The parser refuses invalid UTF-8, a second value and trailing text after the object.
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // A failed parse returns a discarded value, which is no object either, so this test also
    // covers bad syntax.
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto command = json.find("command");
    const auto directory = json.find("directory");
    if (command == json.end() || !command->is_string() || directory == json.end() || !directory->is_string()) {
        return std::nullopt;
    }
    Request request{command->get<std::string>(), directory->get<std::string>(), std::nullopt, std::nullopt};
    if (const auto prompt = json.find("prompt"); prompt != json.end() && !prompt->is_null()) {
        if (!prompt->is_string()) {
            return std::nullopt;
        }
        request.prompt = prompt->get<std::string>();
    }
    if (const auto maxTokens = json.find("maxTokens"); maxTokens != json.end() && !maxTokens->is_null()) {
        // The parser stores literals without a minus sign as unsigned: -3 is taken here and 8
        // below, while 9223372036854775808, one past the signed maximum, is refused, as is 8.0,
        // which is a float.
        if (maxTokens->is_number_integer() && !maxTokens->is_number_unsigned()) {
            request.maxTokens = maxTokens->get<std::int64_t>();
        } else if (maxTokens->is_number_unsigned() &&
                   maxTokens->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            request.maxTokens = std::int64_t(maxTokens->get<std::uint64_t>());
        } else {
            return std::nullopt;
        }
    }
    return request;
}

}  // namespace tovu::vesk
