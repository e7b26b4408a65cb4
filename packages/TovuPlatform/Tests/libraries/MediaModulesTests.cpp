#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/js/JavaScriptContext.h"
#include "TovuPlatform/libraries/MediaModules.h"
#include "TovuPlatform/pdf/PdfDocument.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;

std::string mapped() {
    std::ifstream file("/proc/self/maps");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A 2 × 2 BMP of 24-bit red pixels, rows padded to four bytes (FFmpeg reads BMP and ICO).
void writeRedBMP(const fs::path& file) {
    std::vector<std::uint8_t> bytes = {'B', 'M', 70,   0,    0, 0, 0,    0,    0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                       2,   0,   0,    0,    2, 0, 0,    0,    1, 0, 24, 0, 0, 0, 0,  0, 16, 0,
                                       0,   0,   0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    for (int row = 0; row < 2; ++row) bytes.insert(bytes.end(), {0, 0, 255, 0, 0, 255, 0, 0});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A red PNG and a one-page PDF, drawn with cairo.
void writeRedPNG(const fs::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_paint(context);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

void writePDF(const fs::path& file) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 200, 100);
    cairo_t* context = cairo_create(surface);
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, 20);
    cairo_move_to(context, 20, 50);
    cairo_show_text(context, "Loaded late");
    cairo_show_page(context);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

// What each kind of media work loads, in order, and what must not be mapped before it.
struct Use {
    const char* what;
    std::vector<const char*> libraries;
};

// In a new process of this test program, in which nothing has used a media library yet: every
// library and module appears only once the first work that needs it runs, and that work is done
// through it. It prints what went wrong, one line each.
void useEachInTurn(const fs::path& folder) {
    const std::vector<Use> uses = {
        {"a PNG thumbnail", {"tovu-pictures.so"}},
        {"a BMP thumbnail", {"libavformat", "libavcodec", "libswscale"}},
        {"a PDF's text", {"tovu-pdf.so", "libpoppler-cpp"}},
        {"a script", {"libjavascriptcoregtk"}},
    };
    for (const auto& use : uses)
        for (const char* library : use.libraries)
            if (mapped().find(library) != std::string::npos)
                std::cout << library << " is mapped before " << use.what << "\n";
    const auto expectMapped = [](const Use& use) {
        for (const char* library : use.libraries)
            if (mapped().find(library) == std::string::npos)
                std::cout << library << " is not mapped after " << use.what << "\n";
    };

    const auto png = pictureThumbnail(folder / "red.png", 4);
    if (!png || png->width != 4 || png->pixel(1, 1)[0] != 255 || png->pixel(1, 1)[1] != 0)
        std::cout << "the PNG thumbnail is not a red square\n";
    expectMapped(uses[0]);

    const auto bmp = pictureThumbnail(folder / "red.bmp", 4);
    if (!bmp || bmp->width != 4 || bmp->pixel(1, 1)[0] != 255 || bmp->pixel(1, 1)[1] != 0)
        std::cout << "the BMP thumbnail is not a red square\n";
    expectMapped(uses[1]);

    const auto pdf = PdfDocument::open(folder / "page.pdf");
    const auto text = pdf ? pdf->pageText(0) : std::nullopt;
    if (!text || text->find("Loaded late") == std::string::npos) std::cout << "the PDF's text is not read\n";
    expectMapped(uses[2]);

    JavaScriptContext context;
    if (context.evaluate("6 * 7").toNumber() != 42) std::cout << "the script does not give 42\n";
    expectMapped(uses[3]);
}

TEST(MediaLibraries, EachLoadsOnlyWhenFirstUsedAndTheWorkIsDoneThroughIt) {
    if (const char* folder = std::getenv("TOVU_USE_MEDIA_IN_CHILD")) {
        useEachInTurn(folder);
        std::cout.flush();
        std::_Exit(0);
    }
    testing::TemporaryDirectory folder;
    writeRedPNG(folder.path() / "red.png");
    writeRedBMP(folder.path() / "red.bmp");
    writePDF(folder.path() / "page.pdf");
    const auto child = testing::runCommand(
        "TOVU_USE_MEDIA_IN_CHILD='" + folder.path().string() + "' " + fs::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=MediaLibraries.EachLoadsOnlyWhenFirstUsedAndTheWorkIsDoneThroughIt 2>/dev/null");
    EXPECT_TRUE(child.succeeded);
    // The child's own lines, without what GoogleTest prints around them.
    std::string problems;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '[' && line.find("Note: Google Test filter") == std::string::npos)
            problems += line + "\n";
    EXPECT_EQ(problems, "");
}

// libvips starts as its module is opened, not at a first picture: starting, it loads modules of
// its own (ImageMagick's brings OpenMP's runtime), and the module is opened under the loaders' exit
// guard. Started later on a pool thread while the program exited, after the runtime's finaliser,
// it initialised that runtime again, which aborted the exit.
TEST(MediaModulesChild, opensThePictureModule) {
    if (!testing::isTestChild()) GTEST_SKIP() << "runs in a child of the picture module's start test";
    ASSERT_NE(detail::availablePictureModule(), nullptr);
    EXPECT_NE(mapped().find("/vips-modules-"), std::string::npos) << "libvips has not started";
}

TEST(MediaModules, LibvipsStartsAsItsModuleIsOpened) {
    const auto end = testing::runTestInChild("MediaModulesChild.opensThePictureModule");
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitStatus, 0);
}

// A newer layout of the picture table than the module was built with.
struct NewerPictureTable {
    static constexpr std::uint32_t currentVersion = modules::PictureFunctions::currentVersion + 1;
    std::uint32_t version;
};

TEST(MediaModules, AModuleThatCannotServeIsRefusedSayingWhichAndWhy) {
    testing::TemporaryDirectory folder;
    const fs::path text = folder.path() / "tovu-pictures.so";
    std::ofstream(text) << "not a module\n";
    const fs::path missing = folder.path() / "absent" / "tovu-pictures.so";
    struct Case {
        const char* fault;
        std::function<void()> open;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"no file",
         [&] { detail::openModule(missing, modules::pictureFunctionsEntry); },
         {missing.string(), "cannot be loaded", "No such file"}},
        {"not a shared object",
         [&] { detail::openModule(text, modules::pictureFunctionsEntry); },
         {text.string(), "cannot be loaded"}},
        {"another module's entry",
         [] { detail::openModule(TOVU_PDF_MODULE, modules::pictureFunctionsEntry); },
         {TOVU_PDF_MODULE, "lacks its entry tovu_picture_functions"}},
        {"a table of another version",
         [] { detail::moduleTable<NewerPictureTable>(TOVU_PICTURE_MODULE, modules::pictureFunctionsEntry); },
         {TOVU_PICTURE_MODULE, "another version", "(1, not 2)"}},
    };
    for (const auto& c : cases) {
        try {
            c.open();
            ADD_FAILURE() << c.fault << ": opened";
        } catch (const detail::MediaLibraryError& error) {
            for (const auto& words : c.said)
                EXPECT_NE(std::string(error.what()).find(words), std::string::npos)
                    << c.fault << ": " << error.what() << " does not say " << words;
        }
    }
    // The modules the build made serve their tables.
    EXPECT_EQ(
        detail::moduleTable<modules::PictureFunctions>(TOVU_PICTURE_MODULE, modules::pictureFunctionsEntry).version,
        modules::PictureFunctions::currentVersion);
    EXPECT_EQ(detail::moduleTable<modules::PdfFunctions>(TOVU_PDF_MODULE, modules::pdfFunctionsEntry).version,
              modules::PdfFunctions::currentVersion);
}

}  // namespace
}  // namespace tovu::platform
