#pragma once

#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu::testing {

// A home folder of the test's own, with its XDG folders inside, set for the life of the object:
// what the share program's host keeps (defaults, the application group's inbox) stays in it.
class PrivateHome {
public:
    PrivateHome()
        : environment_(
              std::make_unique<ScopedEnvironment>(std::vector<std::pair<std::string, std::optional<std::string>>>{
                  {"HOME", home_.path().string()},
                  {"XDG_DATA_HOME", (home_ / "data").string()},
                  {"XDG_CONFIG_HOME", (home_ / "config").string()},
                  {"XDG_CACHE_HOME", (home_ / "cache").string()},
                  {"XDG_STATE_HOME", (home_ / "state").string()}})) {}

    const std::filesystem::path& path() const { return home_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return home_ / relative; }

private:
    TemporaryDirectory home_;
    std::unique_ptr<ScopedEnvironment> environment_;
};

}  // namespace tovu::testing
