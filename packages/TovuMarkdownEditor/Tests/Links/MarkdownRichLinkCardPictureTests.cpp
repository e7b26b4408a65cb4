#include "TovuMarkdownEditor/Links/MarkdownRichLinkCardView.h"

#include <QImage>
#include <QPainter>
#include "../QtTestApplication.h"
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Size = MarkdownRichLinkSize;
using ui::Rect;

// Every size of card, for a web page and for places (a map that came, one still loading, a Google
// place without its preview), drawn light and dark for a person to look at.
TEST(MarkdownRichLinkCardPicture, EverySizeOfLinkAndPlaceCardLightAndDark) {
    testing::ensureQtApplication();
    const auto earlierHosts = MarkdownServiceHosts::replace(MarkdownServiceHosts{});
    testing::TemporaryDirectory folder;
    {
        QImage picture(480, 300, QImage::Format_RGB32);
        picture.fill(QColor(40, 110, 190));
        QPainter painter(&picture);
        painter.fillRect(0, 200, 480, 100, QColor(230, 180, 60));
        painter.end();
        ASSERT_TRUE(picture.save(QString::fromStdString((folder / "harbour.png").string())));
        QImage icon(32, 32, QImage::Format_RGB32);
        icon.fill(QColor(200, 60, 60));
        ASSERT_TRUE(icon.save(QString::fromStdString((folder / "icon.png").string())));
    }
    platform::MainQueue& queue = platform::MainQueue::shared();
    // Cards whose maps come (a green 64 × 64 map), and cards whose maps never do.
    auto images = std::make_shared<MarkdownRichLinkCardImages>(queue);
    auto loading = std::make_shared<MarkdownRichLinkCardImages>(queue);
    for (auto* set : {images.get(), loading.get()}) {
        set->maps.directory.reset();
        set->store.resolve = [&folder](const std::string& source) -> std::optional<std::filesystem::path> {
            return folder / source;
        };
        set->maps.preview = [](const platform::URL&, MarkdownMapSnapshotStore::Answer answer) { answer(nullptr); };
    }
    images->maps.snapshot = [](const MarkdownMapSnapshotStore::Key&, MarkdownMapSnapshotStore::Answer answer) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {150, 200, 140, 255});
        answer(std::make_shared<const platform::Image>(platform::Image{64, 64, std::move(rgba)}));
    };
    loading->maps.snapshot = [](const MarkdownMapSnapshotStore::Key&, MarkdownMapSnapshotStore::Answer) {};

    MarkdownRichLink page;
    page.url = "https://harbour.example/evening";
    page.title = "Evening at the harbour";
    page.description = "The boats come in as the light goes; a walk along the quay to the old lighthouse.";
    page.image = "harbour.png";
    page.favicon = "icon.png";
    const MarkdownMapPlace cafe{48.2082, 16.3738, "Café Central", std::nullopt, MarkdownMapPlace::Provider::apple,
                                true};
    const auto place = MarkdownRichLink::place(cafe, "Café Central", "Herrengasse 14, 1010 Wien", std::nullopt,
                                               platform::TimeZone::named("Europe/Vienna"));
    MarkdownRichLink google;
    google.url = "https://www.google.com/maps/place/Caf%C3%A9+Central/@48.2104,16.3655,17z";
    google.title = "Café Central";
    google.description = "Coffee shop";

    struct Made {
        MarkdownRichLink link;
        Size size;
        const std::shared_ptr<MarkdownRichLinkCardImages>* set;
        Rect frame;
    };
    const double side = 320;
    const Made made[] = {
        {page, Size::small, &images, {20, 20, 360, 40}},       {place, Size::small, &images, {400, 20, 360, 40}},
        {page, Size::medium, &images, {20, 80, 360, 96}},      {place, Size::medium, &images, {400, 80, 360, 96}},
        {place, Size::medium, &loading, {20, 196, 360, 96}},   {google, Size::medium, &images, {400, 196, 360, 96}},
        {page, Size::large, &images, {20, 312, side, 252}},    {place, Size::large, &images, {400, 312, side, side}},
        {place, Size::large, &loading, {20, 652, side, side}}, {google, Size::large, &images, {400, 652, side, side}},
    };
    ui::ViewHost host;
    host.setRootView(std::make_unique<ui::View>(Rect{0, 0, 780, 992}));
    std::vector<MarkdownRichLinkCardView*> cards;
    for (const Made& m : made) {
        auto card = std::make_unique<MarkdownRichLinkCardView>(m.link, m.size, side, *m.set, 1);
        card->setFrame(m.frame);
        cards.push_back(static_cast<MarkdownRichLinkCardView*>(host.rootView()->addSubview(std::move(card))));
    }
    const auto draw = [&](ui::Appearance appearance) {
        host.setAppearance(appearance);
        return testing::pictureOnTextBackground(780, 992, appearance, [&](ui::GraphicsContext& context) {
            host.display(context, {0, 0, 780, 992});
        });
    };
    // A first drawing asks for the pictures and maps; they arrive through the main queue.
    draw(ui::Appearance(ui::Appearance::Name::light));
    ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] {
        return images->store.entry("harbour.png").isReady() && images->store.entry("icon.png").isReady();
    }));
    for (const auto name : {ui::Appearance::Name::light, ui::Appearance::Name::dark}) {
        const ui::Appearance appearance(name);
        // The maps are asked for again in the dark, and come.
        draw(appearance);
        testing::settleMainQueue(queue);
        const QImage image = draw(appearance);
        const std::string label = name == ui::Appearance::Name::light ? "light" : "dark";
        ASSERT_TRUE(image.save(
            QString::fromStdString((testing::screenshotFolder() / ("link-cards-" + label + ".png")).string())));
        // The medium place card's map stands at its left, green where it came, the pin at its centre.
        const QColor medium = image.pixelColor(400 + 8, 80 + 80);
        EXPECT_GT(medium.green(), medium.blue() + 30) << label << " the medium card's map";
        // The red of the head, between its white centre (19 points above the tip) and its ring.
        const QColor pin = image.pixelColor(400 + 48, 80 + 48 - 19 - 8);
        EXPECT_GT(pin.red(), pin.green() + 80) << label << " the medium card's pin";
        // A large place card still loading shows the surface and the pin, no map.
        const QColor waiting = image.pixelColor(20 + 30, 652 + 30);
        EXPECT_LT(std::abs(waiting.green() - waiting.blue()), 12) << label << " no map while it loads";
    }
    MarkdownServiceHosts::replace(*earlierHosts);
}

}  // namespace
}  // namespace tovu
