/*
 * Checks a relative path first as text, then on disk beneath the root, and gives back the joined
 * path, not a descriptor. The text check yields the components that every later step uses. The
 * disk check is one openat2 call that refuses links; when that call gives no verdict, a walk that
 * opens one component at a time decides instead. A missing component passes either way.
 */
#include "TovuPlatform/fs/PathResolution.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace tovu::platform {
namespace detail {

// The views point into the caller's text, which must outlive them. "a//./b/" gives "a" and "b":
// the empty pieces and the "." are dropped.
std::vector<std::string_view> checkedComponents(std::string_view relative) {
    auto refuse = [&](const char* why) {
        return FileError(FileErrorCode::invalidPath, std::string(relative), EINVAL,
                         std::string("The path “") + std::string(relative) + "” " + why + ".");
    };
    // System calls take C strings, which end at the first NUL, so the kernel would look up a
    // shorter name than the one checked.
    if (relative.find('\0') != std::string_view::npos) {
        throw refuse("contains a NUL character");
    }
    // Without this, the empty piece before the slash would be dropped and "/etc" would quietly
    // become "etc" beneath the root.
    if (relative.starts_with('/')) {
        throw refuse("is absolute");
    }
    std::vector<std::string_view> components;
    while (!relative.empty()) {
        std::size_t slash = relative.find('/');
        std::string_view component = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (component == "..") {
            throw refuse("leads out of its folder");
        }
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
    }
    return components;
}

FileError symbolicLinkError(const std::filesystem::path& path) {
    return FileError(FileErrorCode::symbolicLink, path, ELOOP,
                     "The path “" + path.string() + "” runs through a symbolic link.");
}

}  // namespace detail

namespace {

using detail::symbolicLinkError;

std::vector<std::string_view> componentsOf(std::string_view relative) { return detail::checkedComponents(relative); }

std::filesystem::path joined(const std::filesystem::path& root, const std::vector<std::string_view>& components) {
    std::filesystem::path path = root;
    for (std::string_view component : components) {
        // No component contains a slash, so this appends; an absolute operand would replace the
        // path.
        path /= component;
    }
    return path;
}

FileDescriptor openRoot(const std::filesystem::path& root) {
    // The root itself may be reached through a link: only what lies beneath it is held to the
    // rule.
    FileDescriptor folder(calls::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        throw FileError::fromErrno(errno, "open the folder", root, true);
    }
    return folder;
}

// Walks from the root one component at a time without following links. A missing component
// ends the walk: nothing beneath it exists, so nothing beneath it can be a link.
std::filesystem::path walk(const std::filesystem::path& root, const std::vector<std::string_view>& components) {
    FileDescriptor folder = openRoot(root);
    std::filesystem::path path = root;
    for (std::string_view component : components) {
        path /= component;
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing, which is why the type is
        // checked below.
        FileDescriptor next(
            calls::openat(folder.get(), std::string(component).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (errno == ENOENT || errno == ENOTDIR) {
                break;
            }
            throw FileError::fromErrno(errno, "open", path, true);
        }
        struct stat status {};
        if (::fstat(next.get(), &status) != 0) {
            throw FileError::fromErrno(errno, "open", path, true);
        }
        if (S_ISLNK(status.st_mode)) {
            throw symbolicLinkError(path);
        }
        // The next name is looked up in this descriptor, so renaming a folder already passed does
        // not redirect the walk.
        folder = std::move(next);
    }
    return joined(root, components);
}

}  // namespace

std::filesystem::path resolveBeneath(const std::filesystem::path& root, std::string_view relative) {
    std::vector<std::string_view> components = componentsOf(relative);
    // The root is returned without being opened, so a missing root goes unnoticed here.
    if (components.empty()) {
        return root;
    }
    std::filesystem::path path = joined(root, components);
    FileDescriptor folder = openRoot(root);
    // O_NOFOLLOW is left out on purpose: with O_PATH it would make openat2 open a final link
    // rather than refuse it with ELOOP.
    const detail::BeneathOpening opened =
        detail::openBeneath(folder.get(), joined({}, components), O_PATH | O_CLOEXEC, path);
    // Resolution stops at the first missing component, after every one before it passed.
    if (opened.descriptor || opened.error == ENOENT || opened.error == ENOTDIR) {
        return path;
    }
    // ENOSYS, EPERM and E2BIG end up here: they say nothing about the path.
    return walk(root, components);
}

// Returns a descriptor, or an errno the caller must interpret; every other failure throws. `path`
// serves error messages only.
detail::BeneathOpening detail::openBeneath(int root, const std::filesystem::path& inside, int flags,
                                           const std::filesystem::path& path) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        FileDescriptor opened(calls::openat2(root, inside.c_str(), &how, sizeof how));
        if (opened) {
            return {std::move(opened), 0};
        }
        switch (errno) {
            case EAGAIN:  // a rename elsewhere raced the kernel's check, which it then will not trust
                // Attempts 0 to 7 retry; the ninth failure is reported as ENOSYS, which sends
                // resolveBeneath to the walk.
                if (attempt < 8) continue;
                return {FileDescriptor(), ENOSYS};
            case ELOOP:
                throw symbolicLinkError(path);
            case EXDEV:
                throw FileError(FileErrorCode::invalidPath, path, EXDEV,
                                "The path “" + path.string() + "” leaves its folder.");
            case ENOENT:
            case ENOTDIR:
            case ENOSYS:
            case EPERM:  // a seccomp filter that does not know the call
            case E2BIG:
                return {FileDescriptor(), errno};
            default:
                throw FileError::fromErrno(errno, "open", path, true);
        }
    }
}

namespace detail {
// Unlike resolveBeneath, this opens the root even for an empty path, so a missing root throws.
std::filesystem::path resolveBeneathByWalking(const std::filesystem::path& root, std::string_view relative) {
    return walk(root, componentsOf(relative));
}
}  // namespace detail

}  // namespace tovu::platform
