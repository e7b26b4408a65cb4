/*
 * Checks that an item's name and its hidden .icloud placeholder name convert into each other, and
 * that a download request reaches whatever handler is installed at that moment.
 */
#include "TovuPlatform/cloud/CloudPlaceholders.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu::platform {
namespace {

TEST(CloudPlaceholders, NamesPlaceholdersBothWays) {
    EXPECT_EQ(cloudPlaceholderName("Plan.md"), ".Plan.md.icloud");
    // ".icloud" is too short to hold both a leading dot and the suffix, and "..icloud" would stand
    // for an empty name, so neither is a placeholder.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {".Plan.md.icloud", "Plan.md"},
        {".a.icloud", "a"},
        {".icloud", std::nullopt},
        {"..icloud", std::nullopt},
        {"Plan.md.icloud", std::nullopt},
        {".Plan.md", std::nullopt},
        {".\u00E9.icloud", "\u00E9"},
        // A combining mark after the dot makes one character of the two: no leading dot.
        {".\u0301x.icloud", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(nameStandingFor(name), expected) << name;
}

TEST(CloudPlaceholders, DownloadRequestsReachTheInstalledHandlerOnly) {
    requestCloudDownload("/v/a.md");  // no handler: nothing happens
    std::vector<std::filesystem::path> requested;
    setCloudDownloadHandler([&](const std::filesystem::path& item) { requested.push_back(item); });
    requestCloudDownload("/v/b.md");
    // The handler holds a reference to the local vector, so it has to be removed before the test
    // returns.
    setCloudDownloadHandler(nullptr);
    requestCloudDownload("/v/c.md");
    EXPECT_EQ(requested, std::vector<std::filesystem::path>{"/v/b.md"});
}

}  // namespace
}  // namespace tovu::platform
