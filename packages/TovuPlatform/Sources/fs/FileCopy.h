#pragma once

#include <sys/types.h>

#include <filesystem>

// Copying a file's bytes without holding them: in bounded chunks, by the kernel where it can,
// with the file's holes kept, so that memory does not grow with the file and a sparse file stays
// sparse. Every failure is a FileError.
namespace tovu::platform {

// Copies a regular file (a link is followed) into a new file `to`, which gets `mode` (less the
// umask) whatever the source's permissions; alreadyExists when anything has that name. The bytes
// go in bounded chunks, by the kernel where it can (copy_file_range), and holes stay holes, so
// memory does not grow with the file and a sparse file stays sparse. The copy is synced. A
// failure to read names `from`, one to write names `to`; a partial copy is removed.
void copyFileExclusively(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode = 0644);

namespace detail {
// Copies every byte of the open file `from` into the open, empty file `to`, extent by extent
// (SEEK_DATA, SEEK_HOLE), each by copy_file_range or else through a buffer of at most a MiB, and
// sets `to`'s size last so that a trailing hole stays one. Read failures name `fromPath`, write
// failures `toPath`.
void copyContents(int from, int to, const std::filesystem::path& fromPath, const std::filesystem::path& toPath);
}  // namespace detail

}  // namespace tovu::platform
