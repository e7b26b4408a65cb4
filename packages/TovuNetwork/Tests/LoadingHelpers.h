#pragma once

#include "TovuNetwork/URLLoading/URLSession.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::testing {

// A request for a URL the test knows to be valid.
inline platform::URLRequest requestFor(const std::string& text) {
    auto url = platform::URL::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url ? platform::URLRequest(*url) : platform::URLRequest();
}

// The failure code of a blocking load, or 0 when it succeeded.
inline int failureCode(const platform::URLSession& session, const platform::URLRequest& request) {
    try {
        session.data(request);
        return 0;
    } catch (const platform::URLError& error) {
        return error.errorCode();
    }
}

}  // namespace tovu::testing
