#include "NoteWriteRecorder.h"

#include "TovuCore/NoteStore/NoteStore.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace tovu::testing {

class NoteWriteRecorder::History : public NoteStoreHistory {
public:
    void recordBeforeChange(std::string_view text, std::string_view path) override {
        add({"recordBeforeChange", std::string(path), std::string(text), ""});
    }
    void willWrite(std::string_view path, std::optional<std::string_view> current, std::string_view expected) override {
        add({"willWrite", std::string(path), std::string(current.value_or("<none>")), std::string(expected)});
    }
    void didWrite(std::string_view path, std::string_view text, VersionCause cause) override {
        add({"didWrite", std::string(path), std::string(text), std::string(rawValue(cause))});
    }
    void notesMoved(const std::vector<std::pair<std::string, std::string>>& moves) override {
        for (const auto& [from, to] : moves) add({"notesMoved", from, to, ""});
    }

    std::vector<HistoryCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void add(HistoryCall call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<HistoryCall> calls_;
};

NoteWriteRecorder::NoteWriteRecorder()
    : history_(std::make_shared<History>()),
      writeToken_(platform::NotificationCenter::defaultCenter().addObserver(
          std::string(NoteStore::didWriteNote), nullptr,
          [this](const platform::Notification& notification) {
              names.push_back(notification.name);
              written.push_back(notification.userInfo.at(std::string(NoteStore::writtenNoteKey)).get<WrittenNote>());
          })),
      replaceToken_(platform::NotificationCenter::defaultCenter().addObserver(
          std::string(NoteStore::didReplaceNoteText), nullptr, [this](const platform::Notification& notification) {
              names.push_back(notification.name);
              replaced.push_back(notification.userInfo.at(std::string(NoteStore::replacedNoteKey)).get<ReplacedNote>());
          })) {
    NoteStoreHistory::install([history = history_](const std::filesystem::path&) { return history; },
                              [] { return true; });
}

NoteWriteRecorder::~NoteWriteRecorder() {
    NoteStoreHistory::install(nullptr, nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(writeToken_);
    platform::NotificationCenter::defaultCenter().removeObserver(replaceToken_);
}

std::vector<NoteWriteRecorder::HistoryCall> NoteWriteRecorder::history() const { return history_->calls(); }

}  // namespace tovu::testing
