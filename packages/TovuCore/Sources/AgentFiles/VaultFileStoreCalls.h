#pragma once

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/NoteStore/NoteFileRoad.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileCalls.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the parts of VaultFileStore share of the file calls they make on places beneath the
// vault's root: a place's name for *at() calls, the identity and state of a file (a stamp),
// reading a whole file, opening a place read-only without following a link, syncing the folder
// of a place, and a refusal of the note store's road told as the store's own refusal.
namespace tovu::vault_file_calls {

// The pieces of a path between its slashes, empty ones included.
std::vector<std::string_view> split(std::string_view path);

// The place's name, or "." for the root itself.
const char* nameOrSelf(const platform::BeneathRoot::Place& place);

// A file's identity and state as one stat call gives them.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    mode_t mode = 0;
    bool regular = false;
};

Stamp stampOf(const struct stat& status);
// Throws FileError when the descriptor cannot be looked at.
Stamp stampOf(int descriptor, const std::filesystem::path& path);
// The entry `name` of the folder, not followed when it is a link; none when it cannot be looked at.
std::optional<Stamp> stampAt(int folder, const char* name);

// Every byte from the start of the file, resuming after short reads. Throws FileError.
std::string readAll(int descriptor, const std::filesystem::path& path);

// The place opened read-only, refusing a link: a missing file is StoreError missing, a link
// symbolicLink, anything else a FileError. `display` is the path as the caller gave it.
platform::FileDescriptor openFile(const platform::BeneathRoot::Place& place, const std::string& display);

void syncFolderOf(const platform::BeneathRoot::Place& place);

// The road's refusal as the store's own refusal of `display` (a taken name is `whenTaken`).
[[noreturn]] void throwRefusal(const NoteFileRoad::Refused& refused, const std::string& display,
                               VaultFileStore::StoreErrorCode whenTaken);

// What `step` answers, a refusal of the road in it told as throwRefusal tells it.
template <class Step>
decltype(auto) onRoad(const std::string& display, VaultFileStore::StoreErrorCode whenTaken, Step&& step) {
    try {
        return step();
    } catch (const NoteFileRoad::Refused& refused) {
        throwRefusal(refused, display, whenTaken);
    }
}

}  // namespace tovu::vault_file_calls
