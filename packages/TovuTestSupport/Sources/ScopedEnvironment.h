#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu::testing {

// Sets environment variables for the life of the object and puts the previous values back
// afterwards, so a test can point HOME and the XDG folders at a temporary folder.
class ScopedEnvironment {
public:
    // A value of none unsets the variable.
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

}  // namespace tovu::testing
