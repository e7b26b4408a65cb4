#pragma once

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuNetwork/URLLoading/URLSessionConfiguration.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

// What the fake hosted services of the account tests share: answers a test puts in place of the
// next reply to a path, and the services' error bodies.
namespace tovu::testing {

struct InjectedAnswer {
    int status = 500;
    std::string body;
};

// Answers with the injected reply for the request's path, once; false when there is none.
inline bool answerInjected(std::map<std::string, InjectedAnswer>& injected, const httplib::Request& request,
                           httplib::Response& response) {
    auto found = injected.find(request.path);
    if (found == injected.end()) {
        return false;
    }
    response.status = found->second.status;
    response.set_content(found->second.body, "application/json");
    injected.erase(found);
    return true;
}

inline void failWithCode(httplib::Response& response, int status, const std::string& code) {
    response.status = status;
    response.set_content(nlohmann::json{{"error", {{"code", code}}}}.dump(), "application/json");
}

// A URL session as the host makes them; under tests it reaches only loopback.
inline std::shared_ptr<platform::URLSession> loopbackSession() {
    platform::URLSessionConfiguration configuration;
    return std::shared_ptr<platform::URLSession>(TovuNetwork::session(configuration).release());
}

}  // namespace tovu::testing
