/*
 * Keeps fields in a flat vector searched from the front. Setting removes every match and appends,
 * adding merges into the first match, and a lookup copies the first match out, all through one
 * name comparison.
 */
#include "TovuNetwork/URLLoading/HTTPHeaderFields.h"

#include <strings.h>
#include <algorithm>

namespace tovu::platform {
namespace {

// The length check comes first because the views need not be null-terminated and strncasecmp reads
// up to that many bytes from both.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void HTTPHeaderFields::setValue(std::string value, std::string_view name) {
    // The replaced field moves to the end of the order.
    removeValue(name);
    fields_.emplace_back(std::string(name), std::move(value));
}

void HTTPHeaderFields::addValue(std::string_view value, std::string_view name) {
    const auto existing =
        std::find_if(fields_.begin(), fields_.end(), [&](const Field& field) { return sameName(field.first, name); });
    if (existing == fields_.end()) {
        fields_.emplace_back(std::string(name), std::string(value));
    } else {
        // The field keeps its first spelling and place: adding "b" to "a" gives "a, b".
        existing->second.append(", ").append(value);
    }
}

void HTTPHeaderFields::removeValue(std::string_view name) {
    std::erase_if(fields_, [&](const Field& field) { return sameName(field.first, name); });
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    const auto found =
        std::find_if(fields_.begin(), fields_.end(), [&](const Field& field) { return sameName(field.first, name); });
    if (found == fields_.end()) return std::nullopt;
    return found->second;
}

}  // namespace tovu::platform
