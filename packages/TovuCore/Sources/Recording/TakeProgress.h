#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovu {

// The status text shown for a take while it is being made, by its audio file; one register for
// the process. Two spellings of one path (with "." or ".." components) share an entry. Safe to
// use from any thread.
class TakeProgress {
public:
    static TakeProgress& shared();

    std::optional<std::string> status(const std::filesystem::path& audio) const;
    // None removes the entry.
    void set(const std::optional<std::string>& status, const std::filesystem::path& audio);

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> statuses_;
};

}  // namespace tovu
