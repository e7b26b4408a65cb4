// Prints whether this process counts as running under a test runner, and how many protocol
// classes a fresh configuration holds after the session factory has seen it.
#include "TovuNetwork/Session/TovuNetwork.h"

#include <cstdio>

int main() {
    tovu::platform::URLSessionConfiguration configuration;
    const auto session = tovu::TovuNetwork::session(configuration);
    std::printf("isRunningTests=%s protocolClasses=%zu\n", tovu::TovuNetwork::isRunningTests() ? "true" : "false",
                configuration.protocolClasses.size());
    return 0;
}
