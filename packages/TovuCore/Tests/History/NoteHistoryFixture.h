#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TovuCore/History/NoteHistory.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::testing {

// One clock for the dates a history stamps and for its queue's timers, moved by hand.
class HistoryTestClock {
public:
    explicit HistoryTestClock(Date start = Date::fromUnix(1741780800)) : start_(start) {}

    Date now() const { return start_.addingSeconds(offset_.load()); }
    NoteHistory::DateSource source() const {
        return [this] { return now(); };
    }
    const std::shared_ptr<platform::ManualClock>& queueClock() const { return queueClock_; }

    // Moves both; timers and delayed work that fall due run on their queues.
    void advance(double seconds) {
        offset_.store(offset_.load() + seconds);
        queueClock_->advance(
            std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    // Moves only the dates, as a wall clock set back or forward does.
    void setDateOffset(double seconds) { offset_.store(seconds); }

private:
    Date start_;
    std::atomic<double> offset_{0};
    std::shared_ptr<platform::ManualClock> queueClock_ = std::make_shared<platform::ManualClock>();
};

// A vault in a temporary folder with histories of named devices, each with its own local folder.
class HistoryVault {
public:
    std::filesystem::path root() const { return folder_ / "vault"; }
    std::filesystem::path local(const std::string& device) const { return folder_ / ("local-" + device) / "vault"; }
    HistoryTestClock& clock() { return clock_; }

    // The vault folder is made first: a history never makes the folder of its vault.
    std::unique_ptr<NoteHistory> history(const std::string& device, const std::string& deviceName = "") {
        std::filesystem::create_directories(root());
        return std::make_unique<NoteHistory>(root(), local(device), device,
                                             deviceName.empty() ? device + " Mac" : deviceName, clock_.source(),
                                             clock_.queueClock());
    }

    // The names of the files in a note's history folder, sorted.
    std::vector<std::string> files(const std::string& historyID) const {
        std::vector<std::string> names;
        std::error_code error;
        const auto folder = root() / ".tovu" / "history" / historyID.substr(0, 2) / historyID;
        for (std::filesystem::directory_iterator items(folder, error), end; !error && items != end;
             items.increment(error)) {
            names.push_back(items->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TemporaryDirectory folder_;
    HistoryTestClock clock_;
};

}  // namespace tovu::testing
