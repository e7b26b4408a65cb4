/*
 * Checks that `MainBundle` answers with the values last set and with nothing for other keys.
 */
#include "TovuPlatform/bundle/MainBundle.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(MainBundle, holdsWhatTheProgramSetAndNothingElse) {
    MainBundle::setInfo({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}});
    EXPECT_EQ(MainBundle::object("CFBundleShortVersionString"), "1.4");
    EXPECT_EQ(MainBundle::object("CFBundleVersion"), "212");
    EXPECT_EQ(MainBundle::object("TovuAppGroup"), std::nullopt);
    // Setting replaces the whole table, so an empty one removes the earlier keys.
    MainBundle::setInfo({});
    EXPECT_EQ(MainBundle::object("CFBundleVersion"), std::nullopt);
}

}  // namespace
}  // namespace tovu::platform
