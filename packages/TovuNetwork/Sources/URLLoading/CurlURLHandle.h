#pragma once

#include "TovuNetwork/URLLoading/CurlLibrary.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace tovu::platform::curlurl {

// A curl URL handle that frees itself, and one part of it as a string (none when curl has none),
// for the readers of URLs in this library. A handle is had only once libcurl is loaded, so the
// calls on one find it there.
struct HandleDeleter {
    void operator()(CURLU* handle) const { detail::curl()->url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, HandleDeleter>;

// A new handle; none when libcurl cannot be had.
inline Handle make() {
    const detail::CurlFunctions* library = detail::curl();
    return Handle(library ? library->url() : nullptr);
}

inline CURLUcode set(CURLU* handle, CURLUPart which, const char* text, unsigned int flags) {
    return detail::curl()->url_set(handle, which, text, flags);
}

inline std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    const detail::CurlFunctions& library = *detail::curl();
    char* raw = nullptr;
    if (library.url_get(handle, which, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::string text(raw);
    library.free(raw);
    return text;
}

}  // namespace tovu::platform::curlurl
