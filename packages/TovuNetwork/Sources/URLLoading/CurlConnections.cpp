/*
 * Builds a libcurl share handle that pools only connections, with State holding both the handle
 * and the mutexes libcurl locks through callbacks. Any failed step leaves share() null, and
 * transfers then run without a pool.
 */
#include "TovuNetwork/URLLoading/CurlConnections.h"

#include "TovuNetwork/URLLoading/CurlLibrary.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace tovu::platform {

struct CurlConnections::State {
    CURLSH* share = nullptr;
    // libcurl locks each kind of shared data on its own.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

CurlConnections::CurlConnections() : state_(std::make_unique<State>()) {
    const detail::CurlFunctions* library = detail::curl();
    if (library == nullptr) return;
    CURLSH* share = library->share_init();
    if (share == nullptr) return;
    library->share_setopt(
        share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* state) {
            // The requested access kind is ignored: shared and exclusive requests both take the
            // plain mutex.
            static_cast<State*>(state)->locks[static_cast<std::size_t>(data)].lock();
        });
    library->share_setopt(
        share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* state) {
            static_cast<State*>(state)->locks[static_cast<std::size_t>(data)].unlock();
        });
    // The callbacks receive this State pointer, which stays valid because State lives on the heap
    // until after the destructor's cleanup.
    library->share_setopt(share, CURLSHOPT_USERDATA, state_.get());
    if (library->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
        library->share_cleanup(share);
        return;
    }
    state_->share = share;
}

CurlConnections::~CurlConnections() {
    if (state_->share != nullptr) detail::curl()->share_cleanup(state_->share);
}

void* CurlConnections::share() const { return state_->share; }

}  // namespace tovu::platform
