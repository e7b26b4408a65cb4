/*
 * Cuts the media type off at the first ";" and then walks the parameters with one index, which
 * moves past the next ";" or to the end of the value on each round. Only the charset parameter is
 * kept; the others are read just to find where they end.
 */
#include "TovuNetwork/URLLoading/MediaType.h"

#include "TovuPlatform/text/CaseMapping.h"

namespace tovu::platform {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<MediaType> MediaType::parse(std::string_view headerValue) {
    const std::size_t semicolon = headerValue.find(';');
    const std::string type = platform::lowercasedASCII(trimmed(headerValue.substr(0, semicolon)));
    if (type.empty()) return std::nullopt;
    MediaType mediaType{type, std::nullopt};
    std::size_t index = semicolon == std::string_view::npos ? headerValue.size() : semicolon + 1;
    while (index < headerValue.size()) {
        const std::size_t nameEnd = headerValue.find_first_of("=;", index);
        const std::string name = platform::lowercasedASCII(trimmed(headerValue.substr(index, nameEnd - index)));
        if (nameEnd == std::string_view::npos) break;
        // A name with no "=" before the next ";" is skipped, so "a/b; x; charset=y" still yields
        // y.
        if (headerValue[nameEnd] == ';') {
            index = nameEnd + 1;
            continue;
        }
        index = nameEnd + 1;
        while (index < headerValue.size() && (headerValue[index] == ' ' || headerValue[index] == '\t')) ++index;
        std::string value;
        if (index < headerValue.size() && headerValue[index] == '"') {
            for (++index; index < headerValue.size() && headerValue[index] != '"'; ++index) {
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value.
                if (headerValue[index] == '\\' && index + 1 < headerValue.size()) ++index;
                value.push_back(headerValue[index]);
            }
            // The search starts at the closing quote, so a ";" inside the quotes does not split
            // the value; text between the quote and the next ";" is dropped.
            const std::size_t next = headerValue.find(';', index);
            index = next == std::string_view::npos ? headerValue.size() : next + 1;
        } else {
            const std::size_t next = headerValue.find(';', index);
            value = std::string(trimmed(headerValue.substr(index, next - index)));
            index = next == std::string_view::npos ? headerValue.size() : next + 1;
        }
        // An empty value does not count as the first: "charset=; charset=x" gives x.
        if (name == "charset" && !mediaType.charset && !value.empty()) mediaType.charset = std::move(value);
    }
    return mediaType;
}

}  // namespace tovu::platform
