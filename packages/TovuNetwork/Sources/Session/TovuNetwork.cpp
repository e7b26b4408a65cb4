#include "TovuNetwork/Session/TovuNetwork.h"

#include "TovuNetwork/Session/RefusedInTests.h"

#include <cstdlib>

// Defined by the test runner's main, absent from every program. Looking it up stands in for
// asking the runtime whether a test-case class is loaded.
extern "C" [[gnu::weak]] const bool tovu_test_runner_present;

namespace tovu::TovuNetwork {
namespace {

bool detectTestRunner() {
    for (const char* key : {"XCTestConfigurationFilePath", "XCTestSessionIdentifier", "XCTestBundlePath"}) {
        if (std::getenv(key) != nullptr) return true;
    }
    return &tovu_test_runner_present != nullptr;
}

}  // namespace

bool isRunningTests() {
    static const bool runningTests = detectTestRunner();
    return runningTests;
}

std::unique_ptr<platform::URLSession> session(platform::URLSessionConfiguration& configuration,
                                              std::shared_ptr<platform::URLSessionDelegate> delegate,
                                              platform::DelegateQueue delegateQueue) {
    if (isRunningTests()) {
        auto& classes = configuration.protocolClasses;
        classes.insert(classes.begin(), &platform::URLProtocolClass::of<RefusedInTests>());
    }
    return std::make_unique<platform::URLSession>(configuration, std::move(delegate), std::move(delegateQueue));
}

platform::URLSession& shared() {
    // Kept for the life of the process: tasks may still run on it while the process exits.
    static platform::URLSession* const session = [] {
        platform::URLSessionConfiguration configuration;
        return TovuNetwork::session(configuration).release();
    }();
    return *session;
}

std::vector<platform::URL> refusedRequests() { return RefusedInTests::refused(); }

}  // namespace tovu::TovuNetwork
