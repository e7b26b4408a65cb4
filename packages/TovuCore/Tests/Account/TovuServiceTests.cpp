/*
 * Pins the service address to https with /v1 at its very end, and checks that repeated calls
 * return the same string object.
 */
#include "TovuCore/Account/TovuService.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(TovuService, baseURLIsAnHttpsAddressEndingInV1AndMadeOnce) {
    const std::string& url = TovuService::baseURL();
    EXPECT_EQ(url.rfind("https://", 0), 0U) << url;
    EXPECT_TRUE(url.ends_with("/v1")) << url;
    EXPECT_EQ(&TovuService::baseURL(), &url);
}

}  // namespace
}  // namespace tovu
