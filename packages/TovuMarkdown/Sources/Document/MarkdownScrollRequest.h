#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <cstdint>
#include <limits>

namespace tovu {

// The host's request to move the editor to a place in the note; the token makes each request
// distinct, so asking twice for one place scrolls twice.
struct MarkdownScrollRequest {
    enum class Placement { visible, top };

    // The gap kept above a line placed at the top, in points.
    static constexpr double topMargin = 12;

    int64_t token = 0;
    platform::Utf16Range range;  // may lie partly or wholly outside the text
    Placement placement = Placement::visible;

    // The location clamped into 0...length, the length into what remains after it.
    platform::Utf16Range rangeClamped(int64_t length) const;
    // The end of the text, whatever its length.
    static MarkdownScrollRequest end(int64_t token) {
        return {token, {std::numeric_limits<int64_t>::max(), 0}, Placement::visible};
    }

    friend bool operator==(const MarkdownScrollRequest&, const MarkdownScrollRequest&) = default;
};

}  // namespace tovu
