/*
 * Collects what the store tests compare against: the history's versions as plain values, and the
 * write notifications in posting order. The recorder subscribes to the shared default center when
 * constructed and unsubscribes when destroyed.
 */
#include "NoteWriteRecorder.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"

#include <nlohmann/json.hpp>

namespace tovu::testing {

std::vector<Version> versions(NoteHistory& history, const std::string& path) {
    history.flush();
    std::vector<Version> versions;
    for (const auto& entry : history.listing(path).entries) {
        // Inserting at the front reverses the listing, which turns its newest-first order into
        // oldest first.
        versions.insert(versions.begin(), {history.text(entry), entry.cause});
    }
    return versions;
}

NoteWriteRecorder::NoteWriteRecorder()
    : writeToken_(platform::NotificationCenter::defaultCenter().addObserver(
          std::string(NoteStore::didWriteNote), nullptr,
          [this](const platform::Notification& notification) {
              // Both handlers append to the same names list, which preserves the order across the
              // two kinds of notification.
              names.push_back(notification.name);
              written.push_back(notification.userInfo.at(std::string(NoteStore::writtenNoteKey)).get<WrittenNote>());
          })),
      replaceToken_(platform::NotificationCenter::defaultCenter().addObserver(
          std::string(NoteStore::didReplaceNoteText), nullptr, [this](const platform::Notification& notification) {
              names.push_back(notification.name);
              replaced.push_back(notification.userInfo.at(std::string(NoteStore::replacedNoteKey)).get<ReplacedNote>());
          })) {}

NoteWriteRecorder::~NoteWriteRecorder() {
    // The handlers capture this, so they must be gone before the members they write to are
    // destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(writeToken_);
    platform::NotificationCenter::defaultCenter().removeObserver(replaceToken_);
}

}  // namespace tovu::testing
