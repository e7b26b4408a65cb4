/*
 * Draws cards of six looks into an image, light and dark, and saves both as screenshots. Media
 * files come from ffmpeg and a four-page PDF from cairo, and the cards are added to the root view
 * of one host. Their content is read in the background, so the main queue is run until the awaited
 * lengths, page picture and recording are there; drawing earlier would show cards without them.
 * What is checked by machine is small: the images can be saved and the PDF page is visible in its
 * card.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"

#include "../QtTestApplication.h"
#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using ui::Rect;

// Every kind of card stacked in one window, drawn light and dark for a person to look at.
TEST(MarkdownEmbedCardPicture, EveryKindOfCardLightAndDark) {
    // Painting text with Qt needs an application object, so it has to exist before anything is
    // drawn.
    testing::ensureQtApplication();
    testing::TemporaryDirectory folder;
    for (const auto& [name, arguments] : std::vector<std::pair<const char*, const char*>>{
             {"Standup take.m4a", "-f lavfi -i sine=duration=125 -c:a aac"},
             {"Harbour at dusk.mp4", "-f lavfi -i color=c=navy:s=320x180:r=10:d=2 -c:v libx264 -pix_fmt yuv420p"}}) {
        const std::string command =
            std::string("ffmpeg -nostdin -loglevel error -y ") + arguments + " '" + (folder / name).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    {
        cairo_surface_t* surface = cairo_pdf_surface_create((folder / "Quarterly report.pdf").c_str(), 400, 260);
        cairo_t* context = cairo_create(surface);
        // Four pages, so that the card has a page count to show; the wait below looks for exactly
        // 4. The white ground is painted anew on each, as a fresh page starts out empty.
        for (int page = 0; page < 4; ++page) {
            cairo_set_source_rgb(context, 1, 1, 1);
            cairo_paint(context);
            cairo_set_source_rgb(context, 0.2, 0.4, 0.8);
            cairo_rectangle(context, 30, 30, 340, 60);
            cairo_fill(context);
            cairo_show_page(context);
        }
        cairo_destroy(context);
        // Destroying the surface finishes the PDF file, so it has to happen before a card reads
        // it; the block keeps both cairo objects out of the later code.
        cairo_surface_destroy(surface);
    }
    testing::writeFile(folder / "Project.md", "# Project");
    testing::writeFile(folder / "budget 2026 final version.xlsx", "x");
    auto mixer = platform::AudioMixer::make(std::make_unique<platform::NullSink>());

    ui::ViewHost host;
    host.setRootView(std::make_unique<ui::View>(Rect{0, 0, 440, 960}));
    struct Made {
        const char* source;
        fs::path file;
        MarkdownEmbedKind kind;
        Rect frame;
    };
    // The cards are stacked with 16 points between them: 20 + 44 + 16 = 80, 80 + 60 + 16 = 156,
    // and so on to the recording card at 843. The video is 400 wide at 16:9, which makes 225 for
    // the picture plus 40 for the strip.
    const Made made[] = {
        {"budget 2026 final version.xlsx",
         folder / "budget 2026 final version.xlsx",
         MarkdownEmbedKind::file,
         {20, 20, 400, 44}},
        {"Project#Goals#Q3", folder / "Project.md", MarkdownEmbedKind::note, {20, 80, 400, 60}},
        {"Standup take.m4a", folder / "Standup take.m4a", MarkdownEmbedKind::audio, {20, 156, 400, 74}},
        {"Harbour at dusk.mp4", folder / "Harbour at dusk.mp4", MarkdownEmbedKind::video, {20, 246, 400, 265}},
        {"Quarterly report.pdf", folder / "Quarterly report.pdf", MarkdownEmbedKind::pdf, {20, 527, 400, 300}},
    };
    // Borrowed pointers; the root view owns the cards. The order is that of `made`, then the
    // recording: 2 is the audio card, 4 the PDF and 5 the recording.
    std::vector<MarkdownEmbedBlockView*> cards;
    for (const Made& m : made) {
        auto card = std::make_unique<MarkdownEmbedBlockView>(m.source, m.file, m.kind, nullptr);
        card->playerOptions.mixer = mixer;
        card->setFrame(m.frame);
        cards.push_back(static_cast<MarkdownEmbedBlockView*>(host.rootView()->addSubview(std::move(card))));
    }
    // A recording card, its waveform a third played.
    std::vector<float> peaks;
    // Heights between 0.2 and 1, so no bar of the waveform vanishes.
    for (int i = 0; i < 120; ++i) peaks.push_back(0.2f + 0.8f * static_cast<float>(std::abs(std::sin(i * 0.37))));
    auto recording = std::make_unique<MarkdownEmbedBlockView>(
        "Standup take.m4a", folder / "Standup take.m4a", MarkdownEmbedKind::audio,
        [peaks](const fs::path&, auto completion) {
            completion(MarkdownRecordingEmbed{"Standup", "Today", 125, peaks, std::nullopt});
        });
    recording->setFrame({20, 843, 400, 96});
    cards.push_back(static_cast<MarkdownEmbedBlockView*>(host.rootView()->addSubview(std::move(recording))));
    ASSERT_TRUE(testing::runMainQueueUntil(platform::MainQueue::shared(), [&] {
        return cards[2]->duration() && cards[4]->pagePicture() && cards[4]->pageCount() == 4 && cards[5]->recording() &&
               cards[5]->duration();
    }));
    // Moves the shown time without playing: 61 of 125 seconds is about half, and 41 of 125 about a
    // third.
    cards[2]->tick(61);
    cards[5]->tick(41);
    cards[4]->setFrame({20, 527, 400, 300});
    for (const auto appearance : {ui::Appearance::Name::light, ui::Appearance::Name::dark}) {
        host.setAppearance(ui::Appearance(appearance));
        QImage image(440, 960, QImage::Format_ARGB32_Premultiplied);
        // The cards do not cover the whole image, so it is first filled with the text background
        // of the same appearance.
        const ui::Color background = ui::SystemColors::textBackground().resolved(ui::Appearance(appearance));
        image.fill(QColor::fromRgbF(static_cast<float>(background.red), static_cast<float>(background.green),
                                    static_cast<float>(background.blue)));
        {
            // The inner block ends the painter before the image is saved and its pixels are read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            ui::QPainterContext context(painter, 960, true, ui::Appearance(appearance));
            host.display(context, {0, 0, 440, 960});
        }
        const std::string name = appearance == ui::Appearance::Name::light ? "light" : "dark";
        ASSERT_TRUE(image.save(
            QString::fromStdString((testing::screenshotFolder() / ("embed-cards-" + name + ".png")).string())));
        // The PDF's page is drawn: its blue band shows in the card.
        const QColor band = image.pixelColor(20 + 200, 527 + 60);
        EXPECT_GT(band.blue(), band.red() + 60) << name;
    }
}

}  // namespace
}  // namespace tovu
