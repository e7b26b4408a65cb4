#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace tovu::platform::curlurl {

// A curl URL handle that frees itself, and one part of it as a string (none when curl has none),
// for the readers of URLs in this library.
struct HandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, HandleDeleter>;

inline std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

}  // namespace tovu::platform::curlurl
