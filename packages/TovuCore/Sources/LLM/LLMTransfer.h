#pragma once

#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Loads of the OpenAI connection on a session, blocking the calling thread. A cancelled token
// cancels the transfer and the call throws CancellationError; a transport failure throws the
// session's URLError unchanged.
namespace tovu::LLMTransfer {

// A successful answer's body is capped: anything larger is refused as unreadable.
inline constexpr std::size_t maximumBodyBytes = 16 * 1024 * 1024;
// Of an unsuccessful answer only this much of the body is read.
inline constexpr std::size_t maximumErrorBodyBytes = 8192;
// One line of an event stream may be this long.
inline constexpr std::size_t maximumLineBytes = 4 * 1024 * 1024;

struct Answer {
    platform::HTTPURLResponse response;
    std::string body;  // for a status outside 200 ... 299 at most maximumErrorBodyBytes
};

// The whole answer. A successful (2xx) body past maximumBodyBytes stops the transfer and throws
// LLMError.invalidResponse.
Answer load(platform::URLSession& session, const platform::URLRequest& request,
            const platform::CancellationToken& cancellation);

// A streamed answer. With a status of 200 ... 299 every line of the body (empty ones included,
// without the CR LF, LF or CR that ends it) goes to onLine on the loading thread as it arrives, and reading waits while
// onLine runs; the body is then not kept. A line past maximumLineBytes stops the transfer and throws
// LLMError.invalidResponse; an exception thrown by onLine stops it and is rethrown here. With
// any other status the answer's first maximumErrorBodyBytes come back as its body, and onLine
// is never called. onResponse, when given, sees the status first.
Answer stream(platform::URLSession& session, const platform::URLRequest& request,
              const platform::CancellationToken& cancellation, const std::function<void(std::string_view)>& onLine,
              const std::function<void(const platform::HTTPURLResponse&)>& onResponse = nullptr);

}  // namespace tovu::LLMTransfer
