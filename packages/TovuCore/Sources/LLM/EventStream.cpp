#include "TovuCore/LLM/EventStream.h"

#include <utility>

namespace tovu::EventStream {

std::optional<Event> Decoder::consume(std::string_view line) {
    // A byte-order mark may open the stream; it is not part of the first line.
    if (!std::exchange(started_, true) && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.empty()) {
        if (data_.empty()) {
            type_.clear();
            return std::nullopt;
        }
        data_.pop_back();
        Event event;
        if (!type_.empty()) event.type = std::move(type_);
        event.data = std::move(data_);
        event.lastEventID = lastEventID_;
        data_.clear();
        type_.clear();
        return event;
    }
    if (line.front() == ':') return std::nullopt;
    std::string_view field = line;
    std::string_view value;
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "data") {
        data_.append(value);
        data_.push_back('\n');
    } else if (field == "event") {
        type_ = value;
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) lastEventID_ = value;
    }
    // "retry" and unknown fields change nothing a reader of one stream keeps.
    return std::nullopt;
}

}  // namespace tovu::EventStream
