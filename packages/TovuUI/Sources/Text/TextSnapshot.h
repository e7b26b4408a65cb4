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
// - Taking one copies the units once, on the thread that takes it (a memcpy of the text: a few
//   milliseconds for ten megabytes, when a save starts rather than on the next key), so that the
//   storage keeps a single buffer and goes on changing it in place; the copy goes with the last
//   holder of the snapshot.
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
