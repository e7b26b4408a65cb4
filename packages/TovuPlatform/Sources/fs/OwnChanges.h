#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The changes this process makes to files, remembered for a short while so that a file event
// stream can leave them out, as the platform's watchers do for the observing process. Nothing is
// remembered while no stream asks for it, so writers pay one atomic load.
namespace tovu::platform {

// Marks paths as being changed by this process for as long as the mark lives; when it goes away,
// the state each path was left in is remembered. Writers wrap each system call that changes a
// path in one.
class OwnChangeMark {
public:
    explicit OwnChangeMark(const std::filesystem::path& path);
    OwnChangeMark(const std::filesystem::path& first, const std::filesystem::path& second);
    ~OwnChangeMark();
    OwnChangeMark(const OwnChangeMark&) = delete;
    OwnChangeMark& operator=(const OwnChangeMark&) = delete;

private:
    void begin();
    std::vector<std::string> paths_;  // empty when nothing is remembered
};

// Whether a change just reported at `path` is this process's own: a mark on the path is in force,
// or the path is still exactly as this process last left it (same item, and for a file the same
// size and modification time). A change another process made since then tells otherwise.
bool isOwnChange(const std::filesystem::path& path);

// Streams that leave out own changes hold one of these while they exist.
class OwnChangeObservation {
public:
    OwnChangeObservation();
    ~OwnChangeObservation();
    OwnChangeObservation(const OwnChangeObservation&) = delete;
    OwnChangeObservation& operator=(const OwnChangeObservation&) = delete;
};

}  // namespace tovu::platform
