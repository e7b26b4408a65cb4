#pragma once

#include "TovuNetwork/URLLoading/URLSession.h"

#include <memory>
#include <vector>

// The one factory of URL sessions in the system, and the flag that the code runs under a test
// runner, under which no session reaches a host other than loopback.
namespace tovu::TovuNetwork {

// Whether a test runner started this process; decided on first read, constant afterwards.
bool isRunningTests();

// A new session made from exactly these three. Under a test runner the configuration first gets
// RefusedInTests in front of its protocol classes; the caller's object itself is changed.
std::unique_ptr<platform::URLSession> session(platform::URLSessionConfiguration& configuration,
                                              std::shared_ptr<platform::URLSessionDelegate> delegate = nullptr,
                                              platform::DelegateQueue delegateQueue = nullptr);

// The process-wide session with the default configuration, made on first use.
platform::URLSession& shared();

// A copy of the URLs refused so far in this process.
std::vector<platform::URL> refusedRequests();

}  // namespace tovu::TovuNetwork
