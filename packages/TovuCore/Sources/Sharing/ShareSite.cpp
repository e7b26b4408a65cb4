/*
 * Returns the two build settings exactly as they were compiled in.
 */
#include "TovuCore/Sharing/ShareSite.h"

namespace tovu::ShareSite {

std::string_view host() { return TOVU_SHARE_SITE_HOST; }
std::string_view serviceBaseURL() { return TOVU_SHARE_SERVICE_URL; }

}  // namespace tovu::ShareSite
