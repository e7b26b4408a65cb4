/*
 * Drives rich link cards directly, with no window, and checks what makes them request a redraw,
 * how large they want to be and when they read their map place again. Cards built on the same
 * images object share its picture store and map store, so one report from a store can reach
 * several cards. The fixture puts default service hosts in place for each test and restores the
 * earlier ones afterwards, because the hosts are shared by the whole process.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdownEditor/Links/MarkdownRichLinkCardView.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Size = MarkdownRichLinkSize;

MarkdownRichLink viewCard(std::string url, std::string title = "Title") {
    MarkdownRichLink link;
    link.url = std::move(url);
    link.title = std::move(title);
    return link;
}

class MarkdownRichLinkCardViewTests : public ::testing::Test {
protected:
    void SetUp() override {
        earlier_ = MarkdownServiceHosts::replace(MarkdownServiceHosts{});
        // Without a folder the map store can neither find pictures left by an earlier run nor
        // leave any behind.
        images_->maps.directory.reset();
    }
    void TearDown() override { MarkdownServiceHosts::replace(*earlier_); }

    std::shared_ptr<const MarkdownServiceHosts> earlier_;
    // Must be declared before the images, which are constructed with this queue and destroyed
    // before it.
    platform::MainQueue queue_;
    std::shared_ptr<MarkdownRichLinkCardImages> images_ = std::make_shared<MarkdownRichLinkCardImages>(queue_);
};

TEST_F(MarkdownRichLinkCardViewTests, loadReportsRedrawTheCardsShowingThatSource) {
    auto withImage = viewCard("https://a.example/");
    withImage.image = "https://a.example/picture.png";
    withImage.favicon = "https://a.example/icon.png";
    auto withPreview = viewCard("https://b.example/");
    withPreview.preview = std::string(MarkdownRichLink::linkPreview);
    withPreview.favicon = "https://a.example/icon.png";
    const auto place = viewCard("https://maps.apple.com/place?coordinate=1,2");
    MarkdownRichLinkCardView a(withImage, Size::medium, 320, images_, 2);
    MarkdownRichLinkCardView b(withPreview, Size::medium, 320, images_, 3);
    MarkdownRichLinkCardView c(place, Size::large, 320, images_, 3);
    EXPECT_EQ(images_->cards().size(), 3u);
    // The cards were given the scales 2, 3 and 3, and both shared stores end at 3.
    EXPECT_EQ(images_->store.screenScale(), 3);
    EXPECT_EQ(images_->maps.screenScale, 3);

    struct Report {
        std::optional<std::string> source;
        std::vector<int> redrawn;  // a, b, c after the report
    };
    // The counts add up from row to row. The icon is the favicon of both a and b, so it redraws
    // both; a has an image of its own, so a report for its link preview changes nothing; a report
    // without a source redraws all three.
    const Report reports[] = {
        {"https://a.example/picture.png", {1, 0, 0}},
        {"https://a.example/icon.png", {2, 1, 0}},
        {"linkpreview:https://b.example/", {2, 2, 0}},
        {"linkpreview:https://a.example/", {2, 2, 0}},
        {std::nullopt, {3, 3, 1}},
    };
    for (const auto& report : reports) {
        images_->store.onLoad(report.source);
        EXPECT_EQ((std::vector<int>{a.redrawRequests(), b.redrawRequests(), c.redrawRequests()}), report.redrawn)
            << report.source.value_or("<none>");
    }
    // A change in the map store concerns only the place card: c goes from 1 to 2 while a and b
    // stay at 3.
    images_->maps.onChange();
    EXPECT_EQ((std::vector<int>{a.redrawRequests(), b.redrawRequests(), c.redrawRequests()}),
              (std::vector<int>{3, 3, 2}));
    {
        // A card is listed while it lives: the count goes to 4 here and back to 3 when the block
        // ends.
        MarkdownRichLinkCardView gone(withImage, Size::small, 320, images_);
        EXPECT_EQ(images_->cards().size(), 4u);
    }
    EXPECT_EQ(images_->cards().size(), 3u);
}

TEST_F(MarkdownRichLinkCardViewTests, aCardRedrawsOnlyForAChangeAndTakesNoClicks) {
    MarkdownRichLinkCardView view(viewCard("https://example.com/a", ""), Size::medium, 300, images_);
    // With an empty title the address serves as the label, and the value is the host taken from
    // the address.
    EXPECT_EQ(view.accessibilityLabel(), "https://example.com/a");
    EXPECT_EQ(view.accessibilityValue(), "example.com");
    EXPECT_EQ(view.hitTest({1, 1}), nullptr);
    // An equal link and the same size are no change, so the redraw count stays at 0.
    view.setLink(viewCard("https://example.com/a", ""));
    view.setSize(Size::medium);
    EXPECT_EQ(view.redrawRequests(), 0);
    auto titled = viewCard("https://example.com/a", "Page");
    // A host given with the link wins over the one in the address. Title and host change together
    // and cost one redraw.
    titled.host = "Example Site";
    view.setLink(titled);
    EXPECT_EQ(view.redrawRequests(), 1);
    EXPECT_EQ(view.accessibilityLabel(), "Page");
    EXPECT_EQ(view.accessibilityValue(), "Example Site");
    EXPECT_FALSE(view.place());
    view.setLink(viewCard("https://maps.apple.com/?ll=3,4"));
    ASSERT_TRUE(view.place());
    EXPECT_EQ(view.place()->latitude, 3);

    // Sizes: a large card is `side` wide, a large place card square; the others as wide as offered.
    const std::tuple<Size, std::string, ui::Size> sizes[] = {
        {Size::large, "https://maps.apple.com/?ll=3,4", {300, 300}},
        {Size::large, "https://example.com/a", {300, 76 + 157}},
        {Size::medium, "https://example.com/a", {640, 88}},
        {Size::small, "https://maps.apple.com/?ll=3,4", {640, 36}},
    };
    // One view goes through all the rows, so a size or place left over from the row before would
    // show up here. The last row leaves a small place card of 640 by 36, the frame used for
    // drawing below.
    for (const auto& [size, url, expected] : sizes) {
        view.setLink(viewCard(url));
        view.setSize(size);
        EXPECT_EQ(view.fittingSize(640), expected) << url;
    }
    // Without its card images the card still draws, without pictures.
    images_.reset();
    ui::RecordingContext context;
    view.setFrame({0, 0, 640, 36});
    view.draw(context, view.bounds());
    EXPECT_FALSE(context.items().empty());
}

// The place is read from the address alone, so a card whose address stays keeps the place it has:
// here the map host moves meanwhile, and reading the same address again would find no place.
TEST_F(MarkdownRichLinkCardViewTests, aChangedTitleKeepsThePlaceAndAChangedAddressReadsItAgain) {
    MarkdownRichLinkCardView view(viewCard("https://maps.apple.com/?ll=3,4&q=Pier", "Pier"), Size::large, 300, images_);
    ASSERT_TRUE(view.place());
    MarkdownServiceHosts moved;
    moved.appleMapsWebHost = "maps.example.test";
    MarkdownServiceHosts::replace(moved);
    // Proves the setup: with the host moved, this very link no longer gives a place, so a place
    // the view still has afterwards was kept and not read again.
    ASSERT_FALSE(MarkdownMapPlace::make(view.link()));

    view.setLink(viewCard("https://maps.apple.com/?ll=3,4&q=Pier", "Pier at dusk"));
    EXPECT_EQ(view.redrawRequests(), 1);
    EXPECT_EQ(view.accessibilityLabel(), "Pier at dusk");
    ASSERT_TRUE(view.place());
    EXPECT_EQ(view.place()->latitude, 3);
    EXPECT_EQ(view.place()->longitude, 4);

    // A new address is read with the hosts now in force, so the old map host gives no place and
    // the moved one, below, does.
    view.setLink(viewCard("https://maps.apple.com/?ll=5,6&q=Pier", "Pier at dusk"));
    EXPECT_FALSE(view.place());
    view.setLink(viewCard("https://maps.example.test/?ll=5,6&q=Pier", "Pier at dusk"));
    ASSERT_TRUE(view.place());
    EXPECT_EQ(view.place()->latitude, 5);
}

}  // namespace
}  // namespace tovu
