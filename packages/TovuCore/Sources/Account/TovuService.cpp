/*
 * Keeps the build's base address in one string, made on first call.
 */
#include "TovuCore/Account/TovuService.h"

namespace tovu {

const std::string& TovuService::baseURL() {
    static const std::string url = TOVU_SERVICE_BASE_URL;
    return url;
}

}  // namespace tovu
