/*
 * Checks that stored settings override the public map hosts one field at a time, and that the
 * shared set of hosts can be swapped and put back. The swap returns the set used before, which the
 * caller needs in order to restore it.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(MarkdownServiceHosts, settingsReplaceThePublicHostsOneByOne) {
    testing::TemporaryDirectory temporary;
    platform::UserDefaults defaults(temporary.path(), "hosts");
    const MarkdownServiceHosts publicHosts;
    EXPECT_EQ(MarkdownServiceHosts::reading(defaults), publicHosts);
    EXPECT_EQ(publicHosts.appleMapsWebHost, "maps.apple.com");
    EXPECT_EQ(publicHosts.googleConsentHostPrefix, "consent.google.");

    defaults.set("appleMapsWebHost", "Maps.Test");
    defaults.set("googleConsentHostPrefix", "consent.loopback.");
    defaults.set("googleWebHost", "");        // empty: ignored
    defaults.set("googleShortHost", 127001);  // not text: ignored
    auto expected = publicHosts;
    // Stored as "Maps.Test" but expected in lower case. Starting from the public set proves that
    // the two ignored settings kept their public values.
    expected.appleMapsWebHost = "maps.test";
    expected.googleConsentHostPrefix = "consent.loopback.";
    EXPECT_EQ(MarkdownServiceHosts::reading(defaults), expected);
}

TEST(MarkdownServiceHosts, replacedHostsAreInUseUntilPutBack) {
    const auto original = MarkdownServiceHosts::current();
    MarkdownServiceHosts loopback;
    loopback.googleMapsShortHost = "127.0.0.1";
    const auto earlier = MarkdownServiceHosts::replace(loopback);
    EXPECT_EQ(earlier, original);
    EXPECT_EQ(MarkdownServiceHosts::current()->googleMapsShortHost, "127.0.0.1");
    // What a caller holds does not change under it.
    EXPECT_EQ(original->googleMapsShortHost, "maps.app.goo.gl");
    // The set is shared, so leaving the loopback host in place would reach whatever test runs
    // next.
    MarkdownServiceHosts::replace(*earlier);
    EXPECT_EQ(*MarkdownServiceHosts::current(), *original);
}

}  // namespace
}  // namespace tovu
