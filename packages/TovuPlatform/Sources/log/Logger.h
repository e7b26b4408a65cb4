#pragma once

#include "TovuPlatform/log/LogStore.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>

namespace tovu::platform {

// Marks a value of a log message as shown in the log. Unmarked text and objects are redacted, as
// the platform's log does; unmarked numbers and Booleans are shown.
template <typename T>
struct PublicLogValue {
    const T& value;
};
template <typename T>
PublicLogValue<T> publicValue(const T& value) {
    return {value};
}

// Marks a value as redacted even where it would be shown, such as a number.
template <typename T>
struct PrivateLogValue {
    const T& value;
};
template <typename T>
PrivateLogValue<T> privateValue(const T& value) {
    return {value};
}

namespace detail {

// Stands in for a private value; prints "<private>" whatever the format spec asks.
struct RedactedLogValue {};

template <typename T>
const T& shownLogValue(const PublicLogValue<T>& marked) {
    return marked.value;
}
template <typename T>
RedactedLogValue shownLogValue(const PrivateLogValue<T>&) {
    return {};
}
template <typename T>
requires std::is_arithmetic_v<T>
const T& shownLogValue(const T& value) { return value; }
template <typename T>
RedactedLogValue shownLogValue(const T&) {
    return {};
}

template <typename T>
using ShownLogValue = std::remove_cvref_t<decltype(shownLogValue(std::declval<const T&>()))>;

}  // namespace detail

// Writes messages of one subsystem and category to a log store. Messages are fmt format strings,
// checked when compiled; values are composed only when the level is enabled.
//
//     logger.error("Save failed for {}: {}", publicValue(title), publicValue(description));
class Logger {
public:
    Logger(std::string subsystem, std::string category, LogStore& store = LogStore::shared())
        : subsystem_(std::move(subsystem)), category_(std::move(category)), store_(&store) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }
    bool isEnabled(LogLevel level) const { return store_->isEnabled(level); }

    template <typename... Args>
    void log(LogLevel level, fmt::format_string<detail::ShownLogValue<Args>...> format, const Args&... args) const {
        if (!store_->isEnabled(level)) {
            return;
        }
        store_->record(level, subsystem_, category_,
                       fmt::vformat(fmt::string_view(format), fmt::make_format_args(detail::shownLogValue(args)...)));
    }

    template <typename... Args>
    void debug(fmt::format_string<detail::ShownLogValue<Args>...> format, const Args&... args) const {
        log(LogLevel::debug, format, args...);
    }
    template <typename... Args>
    void info(fmt::format_string<detail::ShownLogValue<Args>...> format, const Args&... args) const {
        log(LogLevel::info, format, args...);
    }
    template <typename... Args>
    void notice(fmt::format_string<detail::ShownLogValue<Args>...> format, const Args&... args) const {
        log(LogLevel::notice, format, args...);
    }
    template <typename... Args>
    void error(fmt::format_string<detail::ShownLogValue<Args>...> format, const Args&... args) const {
        log(LogLevel::error, format, args...);
    }
    template <typename... Args>
    void fault(fmt::format_string<detail::ShownLogValue<Args>...> format, const Args&... args) const {
        log(LogLevel::fault, format, args...);
    }

private:
    std::string subsystem_;
    std::string category_;
    LogStore* store_;
};

}  // namespace tovu::platform

template <>
struct fmt::formatter<tovu::platform::detail::RedactedLogValue> {
    constexpr auto parse(format_parse_context& context) {
        auto it = context.begin();
        while (it != context.end() && *it != '}') {
            ++it;
        }
        return it;
    }
    auto format(tovu::platform::detail::RedactedLogValue, format_context& context) const {
        return fmt::format_to(context.out(), "<private>");
    }
};
