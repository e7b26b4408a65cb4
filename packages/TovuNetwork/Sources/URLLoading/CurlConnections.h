#pragma once

#include <memory>

namespace tovu::platform {

// The connections one session keeps open between its transfers, so that a later request to the
// same server reuses one instead of connecting again. Only that session's transfers use it: a
// connection opened under one session's address rules (the refusal of non-public addresses) is
// never handed to a session with other rules. Any thread; destroyed only after every transfer
// that used it has ended, which closes the connections it still keeps.
class CurlConnections {
public:
    CurlConnections();
    ~CurlConnections();
    CurlConnections(const CurlConnections&) = delete;
    CurlConnections& operator=(const CurlConnections&) = delete;

    // libcurl's share handle (a CURLSH*), or null when libcurl could not make one.
    void* share() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tovu::platform
