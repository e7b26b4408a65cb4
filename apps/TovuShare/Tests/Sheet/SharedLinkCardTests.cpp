/*
 * Tests the link card first through its static text and address helpers, then as a real widget
 * drawn into images whose pixels are read back. Pictures come from a loopback HTTP server and load
 * in the background, with their results handed over through the fixture's main queue. A test
 * therefore runs the queue until the card's count of finished loads reaches the number it expects,
 * and only then looks at a picture. Failed loads and loads for an address no longer shown count as
 * finished too.
 */
#include "TovuShare/Sheet/SharedLinkCard.h"

#include "TestApplication.h"
#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <QBuffer>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace tovu {
namespace {

// Leaves the host unset, which is different from an empty host: unset makes the card read it from
// the address.
MarkdownRichLink card(std::string url, std::string title = "") {
    MarkdownRichLink link;
    link.url = std::move(url);
    link.title = std::move(title);
    return link;
}

// Encodes a one-colour picture in memory. PNG is lossless, so tests can compare the decoded colour
// exactly.
std::string png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST(SharedLinkCardText, TitleHostAndPictureAddressesFollowTheCard) {
    struct Case {
        MarkdownRichLink link;
        std::string title;
        std::string host;
    };
    auto withHost = [](MarkdownRichLink link, std::string host) {
        link.host = std::move(host);
        return link;
    };
    // A missing title falls back to the address as written. A missing host is read from the
    // address with escapes decoded, so "ex%61mple.com" gives "example.com" because %61 is the
    // letter a. An address that has no host, such as a mailto one, is shown whole.
    const Case cases[] = {
        {card("https://example.com/page"), "https://example.com/page", "example.com"},
        {card("https://example.com/page", "A page"), "A page", "example.com"},
        // A host given by the card wins, even an empty one: the address is not read then.
        {withHost(card("https://example.com/page", "A page"), "Example News"), "A page", "Example News"},
        {withHost(card("https://example.com/page"), ""), "https://example.com/page", ""},
        {card("http://ex%61mple.com/x"), "http://ex%61mple.com/x", "example.com"},
        {card("not an address"), "not an address", "not an address"},
        {card("mailto:someone@example.com"), "mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& [link, title, host] : cases) {
        EXPECT_EQ(SharedLinkCard::displayedTitle(link), title) << link.url;
        EXPECT_EQ(SharedLinkCard::hostText(link), host) << link.url;
    }
    // No address and text that is not an address both give nothing, so the card has no picture to
    // ask for.
    EXPECT_EQ(SharedLinkCard::pictureAddress(std::nullopt), std::nullopt);
    EXPECT_EQ(SharedLinkCard::pictureAddress("not an address"), std::nullopt);
    EXPECT_EQ(SharedLinkCard::pictureAddress("https://example.com/a.png"), "https://example.com/a.png");
}

// Owns one card and the queue its loads report to. Members are built in the order written, and
// that order matters here.
class LinkCardTest : public ::testing::Test {
protected:
    // The tests read pixels at fixed positions, so the card gets a fixed width and its own
    // standard height.
    void SetUp() override { view.resize(440, SharedLinkCard::cardHeight); }

    // The count runs from the card's creation, not from the last wait: a test that has waited for
    // 1 waits for 2 to see one more load finish.
    bool waitForLoads(int count) {
        return testing::runMainQueueUntil(
            queue, [&] { return view.finishedLoads() >= count; }, std::chrono::seconds(30));
    }

    // The card as drawn over nothing, so its surface keeps its own opacity.
    QImage drawn() {
        // Drawing only the children flag leaves out the window background, so the pixels outside
        // and behind the card stay transparent.
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // Renders the card afresh on each call, so a pixel reflects its present state.
    QColor pixel(int x, int y) { return drawn().pixelColor(x, y); }

    // The card below is a member and is built before SetUp runs, so the application has to be made
    // here, as the first member, and not there.
    QApplication& application = testing::application();  // before any widget
    // Declared before the card, which takes its address, and so destroyed after it.
    platform::MainQueue queue;
    SharedLinkCard view{nullptr, &queue};
};

TEST_F(LinkCardTest, APlaceholderShowsItsAddressAndASpinnerAndNoPictures) {
    // The second argument says the card is still being resolved, which turns the spinner on.
    view.present(card("https://example.com/page"), true);
    EXPECT_TRUE(view.isResolving());
    EXPECT_FALSE(view.hasThumbnail());
    EXPECT_EQ(view.textColumn().left(), 14) << "without a thumbnail the text takes the whole width";
    // The spoken name joins the displayed title and the host. With no title yet, the address
    // stands in for it.
    EXPECT_EQ(view.accessibleName(), "Link to https://example.com/page on example.com");
    const auto resolving = drawn();

    view.present(card("https://example.com/page", "A page"), false);
    EXPECT_EQ(view.accessibleName(), "Link to A page on example.com");
    const auto done = drawn();
    // The spinner sits in the top-trailing corner, 10 points in; once resolved that corner is bare.
    const QRect corner(view.width() - 24, 10, 14, 14);
    // The same corner is cut from both drawings, so the difference is what the spinner drew.
    EXPECT_NE(resolving.copy(corner), done.copy(corner));
    // The middle of the corner is compared with a point to its left: at width 440 the corner
    // starts at x 416 and the reference lies at x 410. Equal colours mean nothing but the card's
    // surface is left there.
    EXPECT_EQ(done.copy(corner).pixelColor(7, 7), done.pixelColor(view.width() - 30, 4));
}

TEST_F(LinkCardTest, TheSurfaceIsThePalettesColourOfTheAccentInBothAppearances) {
    auto link = card("https://example.com/page", "A page");
    link.accent = "#3366ff";
    view.present(link, false);
    // The card is not told which appearance to use; it has to work it out from the palette, here a
    // dark window with white text or a light one with black.
    for (const bool dark : {false, true}) {
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        view.setPalette(palette);
        const auto expected = MarkdownRichLinkPalette::surface(link.accent, dark);
        // Four pixels from the right edge at half height, where the surface is drawn without text
        // or thumbnail over it.
        const QColor shown = pixel(view.width() - 4, view.height() / 2);
        // Compared as drawn (premultiplied), within a step of 8-bit rounding: the faint surface
        // leaves too little opacity to compare its colour unpremultiplied.
        const double step = 1.5 / 255;
        EXPECT_NEAR(shown.alphaF(), expected.opacity, step) << dark;
        EXPECT_NEAR(shown.redF() * shown.alphaF(), expected.red * expected.opacity, step) << dark;
        EXPECT_NEAR(shown.greenF() * shown.alphaF(), expected.green * expected.opacity, step) << dark;
        EXPECT_NEAR(shown.blueF() * shown.alphaF(), expected.blue * expected.opacity, step) << dark;
    }
}

TEST_F(LinkCardTest, PicturesLoadInTheBackgroundAndFillTheirFrames) {
    testing::LoopbackServer server;
    // Twice as wide as high, so filling the frame and fitting into it give different pixels.
    const auto thumbnail = png({200, 100}, Qt::red);
    const auto favicon = png({32, 32}, Qt::blue);
    server.routes().Get("/thumb.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(thumbnail, "image/png");
    });
    server.routes().Get("/icon.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(favicon, "image/png");
    });
    server.start();
    auto link = card("https://example.com/page", "A page");
    link.image = server.url("/thumb.png");
    link.favicon = server.url("/icon.png");
    view.present(link, false);
    EXPECT_TRUE(view.hasThumbnail());
    // The text moves right by the 92 pixel frame as soon as the card has an image address, before
    // the picture arrives, so it does not jump later.
    EXPECT_EQ(view.textColumn().left(), 92 + 14);
    // Two loads, one for the thumbnail and one for the icon.
    ASSERT_TRUE(waitForLoads(2));
    // The card keeps the pictures at their decoded size; scaling to the frame happens when it
    // draws.
    EXPECT_EQ(view.thumbnail().size(), QSize(200, 100));
    EXPECT_EQ(view.favicon().size(), QSize(32, 32));
    // Scaled to fill 92 × 96 and cut to it: red over the whole frame, nothing beyond.
    EXPECT_EQ(pixel(46, 48), QColor(Qt::red));
    // Filling scales 200 by 100 by 0.96 to 192 by 96 and cuts the sides. Fitting would give 92 by
    // 46 in the middle of the frame and leave this point near the bottom bare.
    EXPECT_EQ(pixel(10, 90), QColor(Qt::red));
    // The frame ends at x 92, so a picture that was not cut to it would colour this pixel red.
    EXPECT_NE(pixel(95, 48), QColor(Qt::red));

    // Presenting the same addresses again loads nothing again.
    view.present(link, false);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(LinkCardTest, PicturesThatAreRefusedTooLargeOrNotWebAddressesShowNothing) {
    testing::LoopbackServer server;
    // One byte over the limit, the smallest size that has to be refused.
    const std::string tooLarge(SharedLinkCard::maximumImageBytes + 1, 'x');
    const auto wide = png({5000, 50}, Qt::green);
    server.routes().Get("/large.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(tooLarge, "image/png");
    });
    server.routes().Get("/wide.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(wide, "image/png");
    });
    // The type claims a picture but the bytes do not decode, so the header alone must not be
    // enough.
    server.routes().Get("/text", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("not a picture", "image/png");
    });
    server.start();

    // loadPicture returns its result directly, so these calls need no queue. A null image stands
    // for each kind of failure.
    EXPECT_TRUE(SharedLinkCard::loadPicture(server.url("/large.png"), SharedLinkCard::maximumImageBytes).isNull());
    EXPECT_TRUE(SharedLinkCard::loadPicture(server.url("/missing.png"), SharedLinkCard::maximumImageBytes).isNull());
    EXPECT_TRUE(SharedLinkCard::loadPicture(server.url("/text"), SharedLinkCard::maximumImageBytes).isNull());
    // The same picture loads below under the full limit, so here it is the 16 byte bound that
    // refuses it.
    EXPECT_TRUE(SharedLinkCard::loadPicture(server.url("/wide.png"), 16).isNull()) << "a smaller bound";
    // Taken after the web requests above, so that the two addresses below must leave it unchanged.
    const int before = server.requestCount();
    EXPECT_TRUE(SharedLinkCard::loadPicture("file:///etc/hostname", SharedLinkCard::maximumImageBytes).isNull());
    EXPECT_TRUE(SharedLinkCard::loadPicture("ftp://127.0.0.1:" + std::to_string(server.port()) + "/wide.png",
                                            SharedLinkCard::maximumImageBytes)
                    .isNull());
    EXPECT_EQ(server.requestCount(), before) << "other kinds of address are never requested";

    // 5000 by 50 shrinks by 4096 / 5000 = 0.8192, which turns the height of 50 into 40.96, about
    // 41.
    const auto decoded = SharedLinkCard::loadPicture(server.url("/wide.png"), SharedLinkCard::maximumImageBytes);
    EXPECT_EQ(decoded.width(), 4096) << "decoded scaled down within 4096 × 4096";
    EXPECT_NEAR(decoded.height(), 41, 1);

    auto link = card("https://example.com/page", "A page");
    link.image = server.url("/large.png");
    view.present(link, false);
    // A refused picture still counts as a finished load; otherwise this wait would run into its
    // time limit.
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_TRUE(view.thumbnail().isNull());
    EXPECT_EQ(view.textColumn().left(), 92 + 14) << "the frame stays, clear, when its picture fails";
    EXPECT_NE(pixel(46, 48), QColor(Qt::red));
}

TEST_F(LinkCardTest, ALoadForAnAddressNoLongerShownIsDropped) {
    testing::LoopbackServer server;
    const auto first = png({40, 40}, Qt::red);
    const auto second = png({40, 40}, Qt::blue);
    server.routes().Get("/first.png", [&](const httplib::Request&, httplib::Response& response) {
        // Holds the first answer back until release(), so the second picture is sure to arrive
        // first whatever the timing.
        server.stallUntilReleased();
        response.set_content(first, "image/png");
    });
    server.routes().Get("/second.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(second, "image/png");
    });
    server.start();
    auto link = card("https://example.com/page", "A page");
    link.image = server.url("/first.png");
    // Starts the load that will be overtaken; the next present changes the address while it is
    // still waiting.
    view.present(link, true);
    link.image = server.url("/second.png");
    view.present(link, false);
    // The first load is still held, so the one that finishes here is the second.
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(view.thumbnail().pixelColor(0, 0), QColor(Qt::blue));
    server.release();
    // The late load raises the count but must not replace the picture, so waiting for it comes
    // before the final check.
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_EQ(view.thumbnail().pixelColor(0, 0), QColor(Qt::blue)) << "the earlier address's picture arrived last";
}

}  // namespace
}  // namespace tovu
