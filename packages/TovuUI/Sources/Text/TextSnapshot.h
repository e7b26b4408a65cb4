#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {

// The units of a TextStorage as they stood when TextStorage::snapshot() took it, for reading
// elsewhere while the storage goes on changing: a save that writes the text out on another thread.
//
// Contract:
// - Taking one costs a pointer per chunk of the storage (a few hundred for a megabyte), not a copy
//   of the text: the snapshot shares the chunks, and the storage copies a shared chunk (a few
//   kilobytes) before it next changes it, so what a snapshot holds never changes.
// - Immutable once made: it may be read, copied and destroyed on any thread, at any time, apart
//   from the storage it came from and whatever that storage does meanwhile.
class TextSnapshot {
public:
    TextSnapshot() = default;

    std::int64_t length() const { return length_; }
    // The units of a range (clamped into the text), appended to `out`.
    void append(platform::Utf16Range range, std::u16string& out) const;
    std::u16string string() const;

private:
    struct Piece {
        std::shared_ptr<const char16_t[]> units;
        std::int64_t length = 0;
    };
    std::vector<Piece> pieces_;
    std::int64_t length_ = 0;

    friend class TextStorage;
};

}  // namespace tovu::ui
