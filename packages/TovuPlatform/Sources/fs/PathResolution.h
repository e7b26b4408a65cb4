#pragma once

#include <filesystem>
#include <string_view>

namespace tovu::platform {

// Places a relative path that came from outside (a synced file, an agent, a share manifest)
// beneath `root` and refuses it when it could lead elsewhere: an absolute path, a ".." component
// or a NUL is invalidPath; a component that exists as a symbolic link, wherever it points, is
// symbolicLink. Components that do not exist yet are fine, so the result may name something to
// be created. "" and "." components are dropped; an empty path gives the root itself.
std::filesystem::path resolveBeneath(const std::filesystem::path& root, std::string_view relative);

namespace detail {
// The component-by-component walk used when the kernel has no openat2; public for its tests.
std::filesystem::path resolveBeneathByWalking(const std::filesystem::path& root, std::string_view relative);
}  // namespace detail

}  // namespace tovu::platform
