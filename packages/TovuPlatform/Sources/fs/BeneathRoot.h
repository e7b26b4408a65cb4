#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tovu::platform {

// A folder that relative paths from outside (a synced file, a model, an outside agent, a share
// manifest) are used beneath, with each check made at the moment of use, so that what was checked
// is what is opened: a path checked once and opened later by its string would follow a folder
// swapped for a symbolic link meanwhile. Here nothing is opened again by its path string.
//
// Contract:
// - The root is opened once, by its path, when this is made (O_PATH), and held; everything beneath
//   it is reached from that descriptor only. Use one for a short task; a root renamed or replaced
//   meanwhile is not noticed.
// - A relative path is refused when it could lead elsewhere: absolute, a ".." component or a NUL
//   is invalidPath; a symbolic link anywhere on the way, the last component included, is
//   symbolicLink. "" and "." components are dropped.
// - Every operation first resolves the folders of the path to a descriptor of the parent folder,
//   in the kernel with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), or where that call is
//   missing by opening one component at a time with O_NOFOLLOW; then it acts on the last name
//   inside that folder with *at() calls. A folder swapped for a link after the check is either
//   the folder that was checked or a failure, never the link's target.
// - The last component is never followed either: reading or opening a link gives symbolicLink;
//   replacing, moving or removing one acts on the link itself.
// - Failures are FileErrors, with the path written out (root / relative) for messages only.
class BeneathRoot {
public:
    // A name inside a folder beneath the root, with the folder held open: the result of one
    // check, on which any number of operations may act. An empty name stands for the folder
    // itself (the root, for an empty path).
    class Place {
    public:
        // The folder that holds the name, as an O_PATH descriptor, for *at() calls of one's own.
        int folder() const { return folder_.get(); }
        const std::string& name() const { return name_; }
        // For messages and own-change marks; never opened.
        const std::filesystem::path& path() const { return path_; }

        // openat(folder, name) with O_NOFOLLOW | O_CLOEXEC added; `mode` for O_CREAT.
        FileDescriptor open(int flags, mode_t mode = 0) const;
        std::string readFile() const;
        // As readTextFile in Files.h: bytes that are not UTF-8 give unreadable.
        std::string readTextFile() const;
        // A temporary file in the held folder, synced and renamed over the name, then the
        // folder synced: a crash leaves the old content or the new.
        void writeFileAtomically(std::string_view bytes, mode_t mode = 0644) const;
        // alreadyExists when anything has the name.
        void createFileExclusively(std::string_view bytes, mode_t mode = 0644) const;
        // A folder of this name; an existing folder is fine, anything else is alreadyExists.
        void createDirectory(mode_t mode = 0755) const;
        // Removes a file, a link or an empty folder; noSuchFile when nothing is there.
        void remove() const;
        // Removes a file, a link or a folder with everything in it. Nothing inside is followed:
        // a link is removed as itself, and a folder replaced by a link meanwhile is refused
        // (symbolicLink), so nothing outside is ever removed.
        void removeAll() const;
        // Copies the file, link or folder tree here to `to` (of any root), which must be free:
        // alreadyExists otherwise. Links are copied as links, never followed; files and folders
        // keep their permission bits. On failure, what was copied so far stays for the caller.
        void copyTree(const Place& to) const;
        // Renames to `to` (of any root) unless something has that name: then false, nothing moved.
        bool moveIfFree(const Place& to) const;
        // Renames to `to` over whatever has that name.
        void replace(const Place& to) const;
        bool exists() const;
        // What is there; a symbolic link describes itself.
        ItemInfo info() const;
        // Makes the folder's entries (a rename, a new name) durable.
        void syncFolder() const;

    private:
        friend class BeneathRoot;
        Place(FileDescriptor folder, std::string name, std::filesystem::path path)
            : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)) {}
        const char* nameOrSelf() const { return name_.empty() ? "." : name_.c_str(); }

        FileDescriptor folder_;
        std::string name_;
        std::filesystem::path path_;
    };

    enum class Folders {
        mustExist,  // a missing folder on the way is noSuchFile
        create,     // missing folders are made, one at a time, never through a link
    };

    // Throws FileError when the root cannot be opened as a folder.
    explicit BeneathRoot(const std::filesystem::path& root);

    const std::filesystem::path& path() const { return root_; }
    int descriptor() const { return descriptor_.get(); }

    // Checks `relative` and holds its parent folder; the last name need not exist.
    // Missing folders made on the way get `folderMode`.
    Place place(std::string_view relative, Folders folders = Folders::mustExist, mode_t folderMode = 0755) const;

    // The folder `relative` itself, held open (O_PATH) for *at() calls and PendingFile; with
    // Folders::create it is made, with any missing folders on its way.
    FileDescriptor folder(std::string_view relative, Folders folders = Folders::mustExist,
                          mode_t folderMode = 0755) const;
    // The same with the calls folder() makes, but an empty descriptor rather than a failure when
    // nothing is at `relative` or on its way: for asking after folders that are mostly absent.
    FileDescriptor folderIfPresent(std::string_view relative) const;

    // One-step forms for the common cases.
    std::string readFile(std::string_view relative) const { return place(relative).readFile(); }
    std::string readTextFile(std::string_view relative) const { return place(relative).readTextFile(); }
    void writeFileAtomically(std::string_view relative, std::string_view bytes, mode_t mode = 0644) const {
        place(relative).writeFileAtomically(bytes, mode);
    }
    void createFileExclusively(std::string_view relative, std::string_view bytes, mode_t mode = 0644) const {
        place(relative).createFileExclusively(bytes, mode);
    }
    // The folder and any missing folders on its way.
    void createDirectories(std::string_view relative, mode_t mode = 0755) const;

private:
    std::filesystem::path root_;
    FileDescriptor descriptor_;
};

// A relative path checked as BeneathRoot checks it, without looking at the file system: absolute,
// a ".." component or a NUL is invalidPath; "" and "." components are dropped ("a//./b" gives
// "a/b", "" and "." give ""). For naming what a BeneathRoot then reaches, which refuses links at
// the moment of use; the answer says nothing about links.
std::string normalizedRelativePath(std::string_view relative);

namespace detail {
// Makes BeneathRoot walk one component at a time, as on kernels without openat2; for its tests.
void setBeneathRootWalks(bool walks);
}  // namespace detail

}  // namespace tovu::platform
