#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

// The system calls through which the file layer (and every writer that works on held folder
// descriptors) creates, writes, syncs, renames, links and removes files. They behave as the calls they
// name; they exist so that a test's FileFaultPlan (FileFaultPlan.h) can fail any one of them.
// With no plan armed, each costs one relaxed load of a flag that is false.
namespace tovu::platform {

enum class FileCall : std::uint8_t { openat, write, fsync, renameat2, linkat, unlinkat };
// How many kinds there are, for tables indexed by kind.
inline constexpr int fileCallKinds = static_cast<int>(FileCall::unlinkat) + 1;

namespace detail {
extern std::atomic<bool> fileFaultPlanArmed;
// The errno to fail this call with, or 0 to make it; counts the call in the armed plan.
int plannedFileFault(FileCall call) noexcept;

inline bool failsByPlan(FileCall call) noexcept {
    if (fileFaultPlanArmed.load(std::memory_order_relaxed)) [[unlikely]] {
        if (const int error = plannedFileFault(call); error != 0) {
            errno = error;
            return true;
        }
    }
    return false;
}
// Runs what the armed plan has to do right after the call just made (FileFaultPlan::afterEach),
// keeping the call's errno; returns the call's result.
void runPlannedMeddling() noexcept;
template <typename Result>
Result madeByPlan(Result result) noexcept {
    if (fileFaultPlanArmed.load(std::memory_order_relaxed)) [[unlikely]] {
        const int error = errno;
        runPlannedMeddling();
        errno = error;
    }
    return result;
}
}  // namespace detail

namespace calls {

inline int openat(int folder, const char* name, int flags, mode_t mode = 0) noexcept {
    return detail::failsByPlan(FileCall::openat) ? -1 : detail::madeByPlan(::openat(folder, name, flags, mode));
}
// open(2) is openat from the current folder, and counts as one.
inline int open(const char* path, int flags, mode_t mode = 0) noexcept {
    return calls::openat(AT_FDCWD, path, flags, mode);
}
// openat2(2) with `how` (a struct open_how of `size` bytes); counts as an openat.
int openat2(int folder, const char* name, const void* how, std::size_t size) noexcept;

inline ssize_t write(int file, const void* bytes, std::size_t count) noexcept {
    return detail::failsByPlan(FileCall::write) ? -1 : detail::madeByPlan(::write(file, bytes, count));
}

// fsync and fdatasync both count as an fsync.
inline int fsync(int file) noexcept {
    return detail::failsByPlan(FileCall::fsync) ? -1 : detail::madeByPlan(::fsync(file));
}
inline int fdatasync(int file) noexcept {
    return detail::failsByPlan(FileCall::fsync) ? -1 : detail::madeByPlan(::fdatasync(file));
}

// renameat and rename count as renameat2 without flags.
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept;
inline int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    return calls::renameat2(fromFolder, from, toFolder, to, 0);
}

inline int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    return detail::failsByPlan(FileCall::linkat) ? -1
                                                 : detail::madeByPlan(::linkat(fromFolder, from, toFolder, to, flags));
}

inline int unlinkat(int folder, const char* name, int flags) noexcept {
    return detail::failsByPlan(FileCall::unlinkat) ? -1 : detail::madeByPlan(::unlinkat(folder, name, flags));
}

}  // namespace calls
}  // namespace tovu::platform
