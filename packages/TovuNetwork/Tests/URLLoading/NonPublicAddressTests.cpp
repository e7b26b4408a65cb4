/*
 * Checks which addresses count as non-public, first by asking the classifier directly and then by
 * loading through sessions that refuse such addresses. The fixture runs two loopback servers and
 * admits one of them by address and port. The other server's request count shows whether a refused
 * load reached it, directly or by a redirect.
 */
#include "TovuNetwork/URLLoading/NonPublicAddress.h"
#include "TovuNetwork/URLLoading/URLSession.h"

#include "../LoadingHelpers.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/Slowdown.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>

namespace tovu::platform {
namespace {

using tovu::testing::failureCode;
using tovu::testing::LoopbackServer;
using tovu::testing::requestFor;

bool nonPublic(const char* text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return isNonPublicAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    EXPECT_EQ(::inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
    return isNonPublicAddress(reinterpret_cast<const sockaddr*>(&v6));
}

TEST(NonPublicAddress, TellsThisDeviceAndPrivateNetworksFromThePublicInternet) {
    for (const char* address : {"127.0.0.1",
                                "127.255.0.9",
                                "0.0.0.0",
                                "10.0.0.1",
                                "10.255.255.255",
                                "172.16.0.1",
                                "172.31.255.254",
                                "192.168.1.1",
                                "100.64.0.1",
                                "100.127.255.254",
                                "169.254.169.254",
                                "224.0.0.1",
                                "239.1.2.3",
                                "255.255.255.255",
                                "::1",
                                "::",
                                "fe80::1",
                                "febf::1",
                                "fc00::1",
                                "fd12:3456::1",
                                "ff02::1",
                                "::ffff:127.0.0.1",
                                "::ffff:10.1.2.3",
                                "::ffff:169.254.169.254",
                                "::ffff:0.0.0.0",
                                "::127.0.0.1"}) {
        EXPECT_TRUE(nonPublic(address)) << address;
    }
    for (const char* address : {"8.8.8.8", "1.1.1.1", "172.15.255.255", "172.32.0.1", "100.63.255.255", "100.128.0.1",
                                "192.167.1.1", "169.253.0.1", "11.0.0.1", "223.255.255.255", "2606:4700::1111",
                                "fec0::1", "::ffff:8.8.8.8", "2001:db8::1"}) {
        EXPECT_FALSE(nonPublic(address)) << address;
    }
}

class RefusingSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        admitted.routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("public page", "text/plain");
        });
        // Captures the fixture because the target URL is built when a request arrives, by which
        // time the other server is running.
        admitted.routes().Get("/away", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other.url("/page"));
        });
        other.routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("local page", "text/plain");
        });
        admitted.start();
        other.start();
        configuration.refusesNonPublicAddresses = true;
        // Filled in after start(), so the port is that of the running server.
        configuration.admittedAddresses = {{"127.0.0.1", admitted.port()}};
    }

    LoopbackServer admitted;
    LoopbackServer other;
    URLSessionConfiguration configuration;
};

TEST_F(RefusingSessionTest, LoadsFromAnAdmittedAddressOnly) {
    URLSession session(configuration);
    EXPECT_EQ(session.data(requestFor(admitted.url("/page"))).first, "public page");
    EXPECT_EQ(failureCode(session, requestFor(other.url("/page"))), static_cast<int>(URLErrorCode::nonPublicAddress));
    EXPECT_EQ(other.requestCount(), 0);
    // The same port through another loopback address is not the admitted one.
    EXPECT_EQ(failureCode(session, requestFor(admitted.url("/page", "127.0.0.2"))),
              static_cast<int>(URLErrorCode::nonPublicAddress));
}

TEST_F(RefusingSessionTest, RefusesARedirectToAnAddressThatIsNotAdmitted) {
    URLSession session(configuration);
    EXPECT_EQ(failureCode(session, requestFor(admitted.url("/away"))),
              static_cast<int>(URLErrorCode::nonPublicAddress));
    // One request reached the admitted server, so the failure came from the second hop and not
    // from the first.
    EXPECT_EQ(admitted.requestCount(), 1);
    EXPECT_EQ(other.requestCount(), 0);

    // Without the refusal the same redirect is followed.
    URLSession open{URLSessionConfiguration{}};
    // Also shows that the route really leads to the other server, so the refusal above was not
    // caused by a broken redirect.
    EXPECT_EQ(open.data(requestFor(admitted.url("/away"))).first, "local page");
}

TEST_F(RefusingSessionTest, RefusesLiteralPrivateAddressesBeforeConnecting) {
    URLSession session(configuration);
    // None of these is tried: 10.0.0.1 and the metadata address would otherwise hang until the
    // idle time-out on a machine where they are not routed, longer than the bound below.
    const auto started = std::chrono::steady_clock::now();
    for (const char* url : {"http://10.0.0.1/", "http://169.254.169.254/latest/meta-data/", "http://[::1]:9/",
                            "http://[::ffff:127.0.0.1]:9/", "http://0.0.0.0:9/", "https://192.168.0.1/"}) {
        auto request = requestFor(url);
        // Far above the bound checked at the end, so even one attempt left hanging would fail the
        // test.
        request.timeoutInterval = 60;
        EXPECT_EQ(failureCode(session, request), static_cast<int>(URLErrorCode::nonPublicAddress)) << url;
    }
    // The bound covers all the loads together, not each one.
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace tovu::platform
