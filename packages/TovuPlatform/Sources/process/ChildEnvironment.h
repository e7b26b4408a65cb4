#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// The environment to start a child program with: this process's own variables as they were when
// it was made, with some set or left out, in the NAME=VALUE form execve and posix_spawn take.
//
// Contract:
// - `set` puts the variable after the others, in place of any of that name; `remove` leaves
//   out every variable of that name.
// - `envp()` is the null-terminated array of the entries; it stays valid until the next change
//   or the end of the object. Nothing is allocated by reading it, so a child forked from a process
//   with other threads may hand it to execve: make it before the fork.
// - Not copyable or movable, since `envp()` points into it; one thread at a time.
class ChildEnvironment {
public:
    ChildEnvironment();
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    ChildEnvironment& set(std::string_view name, std::string_view value);
    ChildEnvironment& remove(std::string_view name);

    char* const* envp() const { return pointers_.data(); }

private:
    void point();

    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace tovu::platform
