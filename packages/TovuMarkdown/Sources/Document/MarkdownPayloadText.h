#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tovu {

// A UTF-8 text a span carries (a tag's name, a link's destination, a footnote's label) in 16
// bytes instead of a std::string's 32.
//
// Contract:
// - Holds any bytes; reads as a std::string_view (implicitly) or a std::string (str(), or
//   implicitly where a std::string is asked for). Equal to another text or a string_view of the
//   same bytes.
// - Up to 15 bytes are kept inside the object; a longer text is one heap copy. Copies are deep;
//   a moved-from text is empty.
// - A note can hold hundreds of thousands of tags, each a span of its own: every byte of a span
//   is paid for that many times over, in memory first touched while parsing.
class MarkdownPayloadText {
public:
    MarkdownPayloadText() { setSmallSize(0); }
    MarkdownPayloadText(std::string_view text) { assign(text); }
    MarkdownPayloadText(const std::string& text) : MarkdownPayloadText(std::string_view(text)) {}
    MarkdownPayloadText(const char* text) : MarkdownPayloadText(std::string_view(text)) {}
    MarkdownPayloadText(const MarkdownPayloadText& other) { assign(other.view()); }
    MarkdownPayloadText(MarkdownPayloadText&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.setSmallSize(0);
    }
    MarkdownPayloadText& operator=(const MarkdownPayloadText& other) {
        if (this != &other) {
            MarkdownPayloadText copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    MarkdownPayloadText& operator=(MarkdownPayloadText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(raw_, other.raw_, sizeof raw_);
            other.setSmallSize(0);
        }
        return *this;
    }
    ~MarkdownPayloadText() { release(); }

    std::string_view view() const {
        if (isOnHeap()) return {heapData(), heapSize()};
        return {raw_, static_cast<std::size_t>(static_cast<unsigned char>(raw_[marker]))};
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return size() == 0; }
    char operator[](std::size_t index) const { return view()[index]; }
    std::string_view::const_iterator begin() const { return view().begin(); }
    std::string_view::const_iterator end() const { return view().end(); }

    friend bool operator==(const MarkdownPayloadText& a, const MarkdownPayloadText& b) { return a.view() == b.view(); }
    friend bool operator==(const MarkdownPayloadText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const MarkdownPayloadText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const MarkdownPayloadText& a, const char* b) { return a.view() == b; }
    friend std::string operator+(std::string_view a, const MarkdownPayloadText& b) {
        return std::string(a).append(b.view());
    }
    friend std::string operator+(const MarkdownPayloadText& a, std::string_view b) { return a.str().append(b); }
    friend std::ostream& operator<<(std::ostream& out, const MarkdownPayloadText& text) { return out << text.view(); }

private:
    static constexpr std::size_t marker = 15;             // the byte that tells the two forms apart
    static constexpr unsigned char onHeap = 0xFF;         // in raw_[marker]: pointer and size in front
    static constexpr std::size_t smallCapacity = marker;  // bytes kept inline

    bool isOnHeap() const { return static_cast<unsigned char>(raw_[marker]) == onHeap; }
    const char* heapData() const {
        const char* pointer;
        std::memcpy(&pointer, raw_, sizeof pointer);
        return pointer;
    }
    std::size_t heapSize() const {
        uint64_t size = 0;
        std::memcpy(&size, raw_ + sizeof(char*), 7);
        return static_cast<std::size_t>(size);
    }
    void setSmallSize(std::size_t size) { raw_[marker] = static_cast<char>(size); }
    void assign(std::string_view text) {
        if (text.size() <= smallCapacity) {
            std::memcpy(raw_, text.data(), text.size());
            setSmallSize(text.size());
            return;
        }
        char* copy = new char[text.size()];
        std::memcpy(copy, text.data(), text.size());
        std::memcpy(raw_, &copy, sizeof copy);
        const uint64_t size = text.size();
        std::memcpy(raw_ + sizeof(char*), &size, 7);
        raw_[marker] = static_cast<char>(onHeap);
    }
    void release() {
        if (isOnHeap()) delete[] heapData();
        setSmallSize(0);
    }

    alignas(8) char raw_[16];
};

}  // namespace tovu
