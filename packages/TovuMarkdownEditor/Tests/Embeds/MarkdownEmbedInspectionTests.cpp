/*
 * Checks how a media length is written as a clock and what inspecting an embedded file yields.
 * Real clips are made with ffmpeg in a temporary folder and inspected under a chosen kind, because
 * the kind decides the result as much as the file does. A file that cannot be read gives an empty
 * subtitle and no values.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedInspection.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tovu {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

using tovu::testing::ffmpeg;

TEST(MarkdownEmbedMetrics, ClockRoundsToWholeSecondsAndGrowsAnHourField) {
    struct Case {
        double seconds;
        const char* shown;
    };
    // Rounding comes before the split into fields, so a carry runs through them: 59.5 becomes 60
    // and shows 01:00, and 3599.5 becomes 3600, which brings in the hour field. -0.1 gives an
    // empty text although it would round to zero.
    const Case cases[] = {
        {0, "00:00"},
        {0.49, "00:00"},
        {0.5, "00:01"},
        {59.5, "01:00"},
        {125, "02:05"},
        {61.2, "01:01"},
        {3599.49, "59:59"},
        {3599.5, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {-0.1, ""},
        {std::nan(""), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {1e300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MarkdownEmbedMetrics::clock(c.seconds), c.shown);
    }
}

TEST(MarkdownEmbedInspection, AudioGivesItsLengthAndVideoAlsoItsUprightShape) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i sine=frequency=440:duration=125 -c:a aac", folder / "talk.m4a");
    ffmpeg("-f lavfi -i color=c=red:s=1920x1080:d=1.2 -f lavfi -i sine=duration=1.2 -shortest -c:v mpeg4 -c:a aac",
           folder / "flat.mp4");
    // The frames are copied as they are, 1920 × 1080, and only marked as turned by 90 degrees, so
    // the upright shape is 1080 / 1920 = 0.5625.
    ffmpeg("-i '" + (folder / "flat.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90", folder / "phone.mp4");

    const auto talk = MarkdownEmbedInspection::inspect(folder / "talk.m4a", MarkdownEmbedKind::audio);
    EXPECT_EQ(talk.subtitle, "02:05");
    ASSERT_TRUE(talk.duration.has_value());
    // AAC is stored in whole frames of samples, so the length may differ slightly from 125
    // seconds.
    EXPECT_NEAR(*talk.duration, 125, 0.1);
    EXPECT_FALSE(talk.contentAspect.has_value());

    const auto phone = MarkdownEmbedInspection::inspect(folder / "phone.mp4", MarkdownEmbedKind::video);
    EXPECT_EQ(phone.subtitle, "00:01");
    ASSERT_TRUE(phone.contentAspect.has_value());
    EXPECT_DOUBLE_EQ(*phone.contentAspect, 0.5625);

    // The same clip embedded as audio has no picture to shape the card.
    const auto heard = MarkdownEmbedInspection::inspect(folder / "phone.mp4", MarkdownEmbedKind::audio);
    EXPECT_EQ(heard.subtitle, "00:01");
    EXPECT_FALSE(heard.contentAspect.has_value());
}

TEST(MarkdownEmbedInspection, OtherKindsAndUnreadableFilesGiveNothing) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i sine=duration=2 -c:a aac", folder / "talk.m4a");
    writeFile(folder / "broken.mp4", "not a movie");
    struct Case {
        const char* name;
        MarkdownEmbedKind kind;
    };
    // talk.m4a is readable, so its three rows show that the kind alone can rule out a result; the
    // other two rows fail on the file.
    const Case cases[] = {
        {"talk.m4a", MarkdownEmbedKind::pdf},      {"talk.m4a", MarkdownEmbedKind::file},
        {"talk.m4a", MarkdownEmbedKind::image},    {"broken.mp4", MarkdownEmbedKind::video},
        {"missing.mp3", MarkdownEmbedKind::audio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = MarkdownEmbedInspection::inspect(folder / c.name, c.kind);
        EXPECT_EQ(result.subtitle, "");
        EXPECT_FALSE(result.duration.has_value());
        EXPECT_FALSE(result.contentAspect.has_value());
    }
}

}  // namespace
}  // namespace tovu
