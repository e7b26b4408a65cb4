#pragma once

#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/NoteStore/NoteWriteRecords.h"
#include "TovuPlatform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tovu {
class NoteHistory;
}

namespace tovu::testing {

// One version of a note's history: its text and cause.
struct Version {
    std::string text;
    VersionCause cause;
    friend bool operator==(const Version&, const Version&) = default;
    friend void PrintTo(const Version& version, std::ostream* out) {
        *out << "{" << ::testing::PrintToString(version.text) << ", " << rawValue(version.cause) << "}";
    }
};

// The versions the history keeps of the note, oldest first, once everything queued and pending
// has been written.
std::vector<Version> versions(NoteHistory& history, const std::string& path);

// Records every write notification posted while it lives.
class NoteWriteRecorder {
public:
    NoteWriteRecorder();
    ~NoteWriteRecorder();
    NoteWriteRecorder(const NoteWriteRecorder&) = delete;
    NoteWriteRecorder& operator=(const NoteWriteRecorder&) = delete;

    // The notification names in posting order.
    std::vector<std::string> names;
    std::vector<WrittenNote> written;
    std::vector<ReplacedNote> replaced;

private:
    platform::NotificationCenter::Token writeToken_;
    platform::NotificationCenter::Token replaceToken_;
};

}  // namespace tovu::testing
