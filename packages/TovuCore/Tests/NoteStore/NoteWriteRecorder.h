#pragma once

#include "TovuCore/NoteStore/NoteStoreHistory.h"
#include "TovuCore/NoteStore/NoteWriteRecords.h"
#include "TovuPlatform/notifications/NotificationCenter.h"

#include <memory>
#include <string>
#include <vector>

namespace tovu::testing {

// Records every write notification posted while it lives, and what the note store tells the
// history (captured versions are on while it lives).
class NoteWriteRecorder {
public:
    struct HistoryCall {
        std::string kind;
        std::string path;
        std::string text;
        std::string detail;
        friend bool operator==(const HistoryCall&, const HistoryCall&) = default;
    };

    NoteWriteRecorder();
    ~NoteWriteRecorder();
    NoteWriteRecorder(const NoteWriteRecorder&) = delete;
    NoteWriteRecorder& operator=(const NoteWriteRecorder&) = delete;

    // The notification names in posting order.
    std::vector<std::string> names;
    std::vector<WrittenNote> written;
    std::vector<ReplacedNote> replaced;
    std::vector<HistoryCall> history() const;

private:
    class History;
    std::shared_ptr<History> history_;
    platform::NotificationCenter::Token writeToken_;
    platform::NotificationCenter::Token replaceToken_;
};

}  // namespace tovu::testing
