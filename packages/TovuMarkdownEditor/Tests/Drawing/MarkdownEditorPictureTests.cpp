#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <cstdlib>
#include <filesystem>

namespace tovu {
namespace {

namespace fs = std::filesystem;

void ensureApplication() { testing::ensureQtApplication(); }

fs::path sourceDir() { return testing::sourceRoot(); }

fs::path screenshotFolder() {
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    fs::path path = dir ? fs::path(dir) : fs::temp_directory_path() / "tovu-screenshots";
    fs::create_directories(path);
    return path;
}

// A note styled with the caret at `caret` (when negative, in a last paragraph added so the caret
// stands outside every construct) and drawn with both passes into
// a picture 480 points wide at scale 1, on the text background of the appearance.
QImage render(const std::u16string& note, ui::Appearance appearance, std::int64_t caret = -1) {
    ensureApplication();
    ui::TextStorage storage;
    storage.setAttributedString(ui::AttributedString(caret < 0 ? note + u"\n\nThe end." : note));
    ui::TextContainer container({448, ui::TextContainer::unlimited});
    container.setLineFragmentPadding(0);
    MarkdownLayoutManager layout;
    layout.addTextContainer(&container);
    layout.setTextStorage(&storage);
    MarkdownStyler styler;
    styler.applyFullStyling(storage, caret < 0 ? storage.length() : caret);
    layout.ensureLayoutForContainer();
    const double height = std::ceil(layout.usedRect().maxY()) + 32;
    return testing::pictureOnTextBackground(480, height, appearance, [&](ui::GraphicsContext& context) {
        const ui::Utf16Range all{0, storage.length()};
        layout.drawBackground(all, {16, 16}, context);
        layout.drawGlyphs(all, {16, 16}, context);
    });
}

// The share of pixels whose largest channel difference passes `threshold` (1 when sizes differ).
double differingShare(const QImage& a, const QImage& b, int threshold = 48) {
    if (a.size() != b.size()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (d > threshold) ++differing;
        }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

struct Family {
    const char* name;
    std::u16string note;
    std::int64_t caret = -1;
};

const Family families[] = {
    {"emphasis",
     u"# Heading\n\nSome **bold**, *italic*, ~~struck~~ and `inline code` with a #tag and a note[^1].\n\n[^1]: Its "
     u"text."},
    {"emphasis-caret-in",
     u"# Heading\n\nSome **bold**, *italic*, ~~struck~~ and `inline code` with a #tag and a note[^1].\n\n[^1]: Its "
     u"text.",
     16},
    {"lists",
     u"- a bullet\n- another\n  - nested\n1. first\n2. second\n\n- [ ] open\n- [x] done\n- [/] in progress\n- [-] "
     u"cancelled"},
    {"quotes",
     u"> A block quote long enough to wrap onto a second line at this width.\n\n> [!warning] Careful\n> The body.\n\n> "
     u"[!note]\n> A note callout."},
    {"code", u"Before\n\n```python\ndef greet(name):\n    return f\"Hello {name}\"\n```\n\nAfter"},
    {"rules-and-links",
     u"Above\n\n---\n\nSee [a link](https://example.org), [[Another note]] and (@2026-01-02 09:00)."},
    {"breaks", u"First half<br>second half of one paragraph.\n\nNext paragraph."},
    {"card",
     u"```richlink\nurl: https://example.org/a\ntitle: A card\ndescription: Its description wraps onto a second line "
     u"of the card's column if long.\nhost: example.org\n```"},
};

// Offscreen pictures of every construct family, light and dark, against reviewed references.
// TOVU_UPDATE_DRAWING_REFERENCES=1 writes the references anew (look at them before committing).
TEST(MarkdownEditorPictures, ConstructFamiliesMatchTheirReviewedReferences) {
    const fs::path references = sourceDir() / "testdata" / "editor-drawing" / "references";
    const bool update = std::getenv("TOVU_UPDATE_DRAWING_REFERENCES") != nullptr;
    if (update) fs::create_directories(references);
    for (const Family& family : families) {
        for (const auto& [suffix, appearance] : {std::pair{"light", ui::Appearance(ui::Appearance::Name::light)},
                                                 std::pair{"dark", ui::Appearance(ui::Appearance::Name::dark)}}) {
            const std::string name = std::string(family.name) + "-" + suffix + ".png";
            const QImage picture = render(family.note, appearance, family.caret);
            picture.save(QString::fromStdString((screenshotFolder() / name).string()));
            const fs::path reference = references / name;
            if (update) {
                ASSERT_TRUE(picture.save(QString::fromStdString(reference.string()))) << reference;
                continue;
            }
            const QImage expected(QString::fromStdString(reference.string()));
            ASSERT_FALSE(expected.isNull()) << "no reference " << reference;
            EXPECT_LT(differingShare(picture, expected), 0.005) << name;
        }
    }
}

TEST(MarkdownEditorPictures, TheRevealedCaretAndTheAppearanceChangeThePicture) {
    const std::u16string note = families[0].note;
    const QImage out = render(note, ui::Appearance(ui::Appearance::Name::light));
    const QImage in = render(note, ui::Appearance(ui::Appearance::Name::light), 16);
    const QImage dark = render(note, ui::Appearance(ui::Appearance::Name::dark));
    EXPECT_GT(differingShare(out, in), 0.0005);  // the markers of "**bold**" show
    EXPECT_GT(differingShare(out, dark), 0.5);
}

// The real window: the editor in the view layer's Qt widget under Xvfb, screenshots for a person.
TEST(MarkdownEditorPictures, TheEditorWindowShowsTheFixtureNoteUnderXvfb) {
    if (!testing::runCommand("command -v xvfb-run").succeeded) GTEST_SKIP() << "xvfb-run is missing";
    // The window writes into a folder of this run's own, since other test runs on the machine
    // share the screenshot folder; its pictures are copied there for a person afterwards.
    const testing::TemporaryDirectory written;
    const fs::path folder = written.path();
    struct CopyForAPerson {
        fs::path from;
        ~CopyForAPerson() {
            const fs::path to = screenshotFolder() / "editor-window";
            std::error_code ignored;
            fs::remove_all(to, ignored);
            fs::copy(from, to, fs::copy_options::recursive, ignored);
        }
    } copy{folder};
    const std::string command = "env QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1600x24' '" +
                                std::string(TOVU_EDITOR_PICTURES) + "' '" +
                                (sourceDir() / "testdata" / "editor-drawing" / "fixture.md").string() + "' '" +
                                folder.string() + "' 2>/dev/null";
    const auto run = testing::runCommand(command);
    ASSERT_TRUE(run.succeeded) << run.output;
    std::vector<QImage> shots;
    for (const char* name :
         {"editor-light-caret-out", "editor-light-caret-in", "editor-dark-caret-out", "editor-dark-caret-in"}) {
        const fs::path file = folder / (std::string(name) + ".png");
        EXPECT_NE(run.output.find(file.string()), std::string::npos);
        shots.emplace_back(QString::fromStdString(file.string()));
        ASSERT_FALSE(shots.back().isNull()) << file;
        EXPECT_EQ(shots.back().width(), 720);
    }
    ensureApplication();
    EXPECT_GT(differingShare(shots[0], shots[1]), 0.0002);  // the caret reveals markers
    EXPECT_GT(differingShare(shots[0], shots[2]), 0.5);     // dark is dark
    // The light window's background is the text background, its code slab a shade darker.
    const QColor corner = shots[0].pixelColor(700, 1380);
    EXPECT_GT(corner.lightness(), 240);

    // The editor view in both modes: the caret's bold word shows its markers only in Markdown.
    std::vector<QImage> views;
    for (const char* name : {"editor-view-markdown-light", "editor-view-richText-light", "editor-view-markdown-dark",
                             "editor-view-richText-dark"}) {
        const fs::path file = folder / (std::string(name) + ".png");
        EXPECT_NE(run.output.find(file.string()), std::string::npos) << name;
        views.emplace_back(QString::fromStdString(file.string()));
        ASSERT_FALSE(views.back().isNull()) << file;
    }
    EXPECT_GT(differingShare(views[0], views[1]), 0.0002);
    EXPECT_GT(differingShare(views[2], views[3]), 0.0002);
    EXPECT_GT(differingShare(views[0], views[2]), 0.5);
}

}  // namespace
}  // namespace tovu
