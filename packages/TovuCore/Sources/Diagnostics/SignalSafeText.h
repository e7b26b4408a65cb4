#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovu {

// Text built in a caller-owned buffer without allocating, locking or calling stdio, so that a
// signal handler may use it. Text that does not fit is cut off and `overflowed()` turns true.
class SignalSafeText {
public:
    SignalSafeText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    SignalSafeText& append(std::string_view text);
    SignalSafeText& append(char character);
    SignalSafeText& appendUnsigned(std::uint64_t value);
    SignalSafeText& appendSigned(std::int64_t value);
    // A JSON string literal with its quotes; control characters, quotes and backslashes escaped.
    SignalSafeText& appendJSONString(std::string_view text);
    // ISO 8601 in UTC with milliseconds, "2026-01-05T10:20:30.123Z".
    SignalSafeText& appendISO8601(std::int64_t unixSeconds, std::uint32_t nanoseconds);

    std::string_view view() const { return {buffer_, size_}; }
    // The text with a terminating NUL, for system calls that take a path.
    const char* c_str();
    std::size_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }
    void clear() {
        size_ = 0;
        overflowed_ = false;
    }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

}  // namespace tovu
