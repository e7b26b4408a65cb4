// Opens a note in a real window, the way the editor shows it: the text view of the view layer with
// the editor's layout manager, styled by the editor's styler. Saves one screenshot per appearance
// and caret place (outside every construct, and inside the first emphasis) into a folder, and
// prints their paths. Run it on a display (under Xvfb in the tests) to see what a person sees.
//
//   tovu-editor-pictures NOTE.md FOLDER
//
// (The editor window that edits and saves a note of a vault is tovu-editor-window, in TovuViews.)
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuUI/Qt/QtApplication.h"
#include "TovuUI/Qt/QtMainQueueDriver.h"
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
        std::cerr << "usage: tovu-editor-pictures NOTE.md FOLDER\n";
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

    ui::QtApplication app(argc, argv);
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
    // The editor view itself in each mode and appearance, the caret inside the first bold word:
    // Markdown shows that word's markers, rich text hides every marker.
    for (const auto mode : {MarkdownEditorMode::markdown, MarkdownEditorMode::richText})
        for (const auto& [name, appearance] : {std::pair{"light", ui::Appearance(ui::Appearance::Name::light)},
                                               std::pair{"dark", ui::Appearance(ui::Appearance::Name::dark)}}) {
            platform::MainQueue& queue = platform::MainQueue::shared();
            ui::QtMainQueueDriver driver(queue);
            NativeMarkdownTextView editor;
            editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
            editor.mode = mode;
            auto coordinator = editor.makeCoordinator(&queue);
            ui::QtViewHostWidget widget;
            widget.setRootView(editor.makeView(*coordinator));
            auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
            widget.host().setAppearance(appearance);
            widget.resize(720, 1400);
            widget.show();
            widget.host().makeFirstResponder(text);
            text->setSelectedRange({inside, 0});
            spin(150);
            const std::filesystem::path file =
                folder /
                (std::string("editor-view-") + std::string(MarkdownEditorModes::rawValue(mode)) + "-" + name + ".png");
            const bool saved = widget.grab().save(QString::fromStdString(file.string()));
            NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()),
                                                  *coordinator);
            if (!saved) {
                std::cerr << "cannot write " << file << "\n";
                return 1;
            }
            std::cout << file.string() << "\n";
        }
    return 0;
}
