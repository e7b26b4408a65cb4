#pragma once

#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::testing {

// A message bus of the test's own standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS names it
// while the object lives), and on request a GeoClue2 location service on it: python3-dbusmock with
// the template testdata/geoclue/geoclue2.py, which says how the fake answers.
//
// Contract: `ready()` tells whether the bus is up (the tests fail with `problem()` otherwise);
// `serve` returns once the service owns its name, or false when it did not start. Destruction
// ends the service and the bus and restores the environment.
class FakeGeoClue {
public:
    struct Answers {
        std::optional<std::array<double, 3>> location;  // latitude, longitude, accuracy in metres
        bool refuse = false;
        int delayMs = 20;
    };

    FakeGeoClue();
    ~FakeGeoClue();
    FakeGeoClue(const FakeGeoClue&) = delete;
    FakeGeoClue& operator=(const FakeGeoClue&) = delete;

    bool ready() const { return daemonPid_ > 0; }
    const std::string& problem() const { return problem_; }
    const std::string& address() const { return address_; }

    bool serve(const Answers& answers);
    // What the service's client was asked, one line a call: "Start <DesktopId> <level>", "Stop".
    std::vector<std::string> calls() const;

private:
    TemporaryDirectory folder_;
    std::string address_;
    std::string problem_;
    long daemonPid_ = 0;
    long servicePid_ = 0;
    std::unique_ptr<ScopedEnvironment> environment_;
};

}  // namespace tovu::testing
