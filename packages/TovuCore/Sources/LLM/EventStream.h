#pragma once

#include <optional>
#include <string>
#include <string_view>

// Server-sent events, read as the event-stream format has them: a line ends at CR LF, LF or CR
// alone; a line beginning with a colon is a comment; "name:value" sets a field, one space after
// the colon dropped (a line without a colon names a field with an empty value); an empty line
// ends an event. Consecutive "data" lines join with one LF between them; an event without any
// "data" line is no event, and one the stream ends in before its empty line is dropped. Plain
// values for one reader at a time; any thread.
namespace tovu::EventStream {

struct Event {
    std::string type = "message";  // the "event" field
    std::string data;
    std::string lastEventID;  // the latest "id" field of the stream so far
};

// Cuts bytes into lines as they arrive, whatever line ends they use: a CR at the end of one
// piece and an LF at the start of the next are one line end. Line ends are not handed on.
class LineSplitter {
public:
    // Calls visit(line) for every line the bytes complete, in order.
    template <typename Visit>
    void feed(std::string_view bytes, Visit&& visit) {
        while (!bytes.empty()) {
            if (afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                if (bytes.front() == '\n') {
                    bytes.remove_prefix(1);
                    continue;
                }
            }
            const auto end = bytes.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                partial_.append(bytes);
                return;
            }
            afterCarriageReturn_ = bytes[end] == '\r';
            if (partial_.empty()) {
                visit(bytes.substr(0, end));
            } else {
                partial_.append(bytes.substr(0, end));
                const std::string line = std::move(partial_);
                partial_.clear();
                visit(std::string_view(line));
            }
            bytes.remove_prefix(end + 1);
        }
    }

    // The bytes have ended: a last line without its line end is handed on.
    template <typename Visit>
    void finish(Visit&& visit) {
        afterCarriageReturn_ = false;
        if (partial_.empty()) return;
        const std::string line = std::move(partial_);
        partial_.clear();
        visit(std::string_view(line));
    }

    // Bytes of a line not yet ended.
    std::size_t pendingBytes() const { return partial_.size(); }

private:
    std::string partial_;
    bool afterCarriageReturn_ = false;
};

// Gathers lines into events.
class Decoder {
public:
    // The event that `line` (without its line end) completes, or none.
    std::optional<Event> consume(std::string_view line);

private:
    std::string data_;  // each data line's value followed by LF
    std::string type_;
    std::string lastEventID_;
    bool started_ = false;
};

}  // namespace tovu::EventStream
