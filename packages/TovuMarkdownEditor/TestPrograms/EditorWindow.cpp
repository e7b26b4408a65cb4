// Opens a note in a real window, the way the editor shows it: the text view of the view layer with
// the editor's layout manager, styled by the editor's styler. Saves one screenshot per appearance
// and caret place (outside every construct, and inside the first emphasis) into a folder, and
// prints their paths. Run it on a display (under Xvfb in the tests) to see what a person sees.
//
//   tovu-editor-window NOTE.md FOLDER
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuUI/TextView/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace tovu;

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tovu-editor-window NOTE.md FOLDER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::u16string note = platform::toUTF16(bytes.str());
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);

    QApplication app(argc, argv);
    const auto inside = static_cast<std::int64_t>(note.find(u"**bold**") + 3);
    struct Shot {
        const char* name;
        ui::Appearance appearance;
        std::int64_t caret;
    } shots[] = {
        {"editor-light-caret-out", ui::Appearance(ui::Appearance::Name::light), static_cast<std::int64_t>(note.size())},
        {"editor-light-caret-in", ui::Appearance(ui::Appearance::Name::light), inside},
        {"editor-dark-caret-out", ui::Appearance(ui::Appearance::Name::dark), static_cast<std::int64_t>(note.size())},
        {"editor-dark-caret-in", ui::Appearance(ui::Appearance::Name::dark), inside},
    };
    for (const Shot& shot : shots) {
        ui::QtViewHostWidget widget;
        auto scroll = std::make_unique<ui::ScrollView>(ui::Rect{0, 0, 720, 1400});
        auto view = std::make_unique<ui::TextView>(ui::Rect{0, 0, 720, 1400}, nullptr,
                                                   std::make_unique<MarkdownLayoutManager>());
        ui::TextView* text = view.get();
        text->setTextContainerInset({24, 16});
        text->textContainer().setLineFragmentPadding(0);
        text->setString(note);
        MarkdownStyler styler;
        styler.applyFullStyling(text->textStorage(), shot.caret);
        text->setSelectedRange({shot.caret, 0});
        scroll->setDocumentView(std::move(view));
        widget.setRootView(std::move(scroll));
        widget.host().setAppearance(shot.appearance);
        widget.resize(720, 1400);
        widget.show();
        widget.host().makeFirstResponder(text);
        spin(150);
        const std::filesystem::path file = folder / (std::string(shot.name) + ".png");
        if (!widget.grab().save(QString::fromStdString(file.string()))) {
            std::cerr << "cannot write " << file << "\n";
            return 1;
        }
        std::cout << file.string() << "\n";
    }
    return 0;
}
