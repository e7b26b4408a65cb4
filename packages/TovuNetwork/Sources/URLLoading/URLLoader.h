#pragma once

#include "TovuNetwork/URLLoading/CurlConnections.h"
#include "TovuNetwork/URLLoading/LoadCancellation.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLRequest.h"
#include "TovuNetwork/URLLoading/URLSessionConfiguration.h"

#include <optional>
#include <string_view>

namespace tovu::platform {

// Where a load's response and body go, on the loading thread, in order: at most one response,
// then its data. Nothing arrives once the load has returned.
class URLLoadingEvents {
public:
    virtual void didReceiveResponse(const HTTPURLResponse& response) = 0;
    virtual void didReceiveData(std::string_view data) = 0;

protected:
    ~URLLoadingEvents() = default;
};

// Loads one request to its end on the calling thread: through the first of the configuration's
// protocol classes that takes it, or else over HTTP. Redirects are followed to http and https
// URLs only, each one offered to the protocol classes again so that an interception also holds
// for where a server sends the client. Returns the failure, if any; a load that succeeds has
// delivered a response. HTTP transfers keep their connections in `connections` when given.
std::optional<URLError> loadURLRequest(const URLRequest& request, const URLSessionConfiguration& configuration,
                                       LoadCancellation& cancellation, URLLoadingEvents& events,
                                       const CurlConnections* connections = nullptr);

}  // namespace tovu::platform
