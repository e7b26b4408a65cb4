/*
 * Checks that the app group named in the bundle info decides where the inbox, the destination
 * board and the remembered choices live. The test goes through three states in order: no group, a
 * group name that is refused, and a usable group. The bundle info it sets is shared by the
 * process, so the later steps depend on the latest setInfo call.
 */
#include "TovuShareCapture/Capture/SharedCaptureInbox.h"
#include "TovuShareCapture/Destinations/CaptureChoice.h"
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// Matches the whole message within the "capture" category, so a reworded log line makes this
// return false.
bool logged(Date since, std::string_view text) {
    for (const auto& entry : platform::LogStore::shared().entries(TovuLog::subsystem, since)) {
        if (entry.category == "capture" && entry.message == text) return true;
    }
    return false;
}

TEST(AppGroupTests, theGroupContainerHoldsTheInboxBoardAndChoices) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment environment(
        {{"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});
    platform::MainBundle::setInfo({});
    EXPECT_EQ(SharedCaptureInbox::appGroup(), std::nullopt);
    EXPECT_EQ(SharedCaptureInbox::open(std::nullopt), std::nullopt);
    EXPECT_EQ(SharedCaptureDestinationBoard::open(std::nullopt), std::nullopt);
    EXPECT_EQ(CaptureChoiceMemory::shareSheet(), std::nullopt);

    // The window opens one second early, so an entry stamped just before this moment still counts.
    const auto since = Date::now().addingSeconds(-1);
    EXPECT_EQ(SharedCaptureInbox::open(std::string("a/b")), std::nullopt);
    EXPECT_TRUE(logged(since, "The Tovu app group a/b is not available to this process"));

    platform::MainBundle::setInfo({{"TovuAppGroup", "group.app.tovu"}});
    const auto inbox = SharedCaptureInbox::open(SharedCaptureInbox::appGroup());
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->directoryURL(), home / "data/group.app.tovu/ShareInbox");
    // Opening only works out the path; the directory must not appear on disk yet.
    EXPECT_FALSE(std::filesystem::exists(inbox->directoryURL()));
    EXPECT_EQ(SharedCaptureDestinationBoard::open(SharedCaptureInbox::appGroup())->fileURL(),
              home / "data/group.app.tovu/ShareDestinations.json");
    const auto memory = CaptureChoiceMemory::shareSheet();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->key(), "shareSheetCaptureChoice");
    EXPECT_EQ(CaptureChoiceMemory::quickCapture()->key(), "quickCaptureChoice");
    memory->save({CaptureMode::folder, "Work", std::nullopt, std::nullopt});
    EXPECT_EQ(CaptureChoiceMemory::shareSheet()->load(),
              (CaptureChoice{CaptureMode::folder, "Work", std::nullopt, std::nullopt}));
    // The two memories use different keys, so the choice saved for the share sheet must not show
    // up here.
    EXPECT_EQ(CaptureChoiceMemory::quickCapture()->load(), std::nullopt);
    // Clears the group again, since the bundle info outlives this test.
    platform::MainBundle::setInfo({});
}

}  // namespace
}  // namespace tovu
