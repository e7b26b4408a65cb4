// The editor in a real window, editing one note of a vault as the notes application would: the
// note is loaded and saved through the editor's host port bound to a vault session, so a save goes
// through the note store's guarded write (a conflict copy when the file changed outside, a version
// in the history, the search index told), and a change made outside while nothing waits to be
// saved shows in the window. Copy and paste reach the system clipboard, as Markdown, plain text and
// HTML. Run it on a display (under Xvfb in the tests).
//
//   tovu-editor-window --edit NOTE.md [--vault FOLDER] [--save-after SECONDS]
//
// The vault is FOLDER, else the nearest folder above the note that holds ".tovu", else the note's
// folder. Saves are written SECONDS after the last key (half a second by default). It prints
// "ready" once the window takes keys, then a line per event: "edited" for each edit of the text,
// "saved", "saved over an outside change: COPY", "not saved: WHY", "reloaded", and
// "read-only: WHY" when the note opens so.
// SIGTERM and SIGINT close it as its window would: what is typed is saved first.
#include "TovuCore/Export/NoteExport.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuMarkdown/Commands/MarkdownClipboard.h"
#include "TovuMarkdownEditor/TextView/MarkdownHostedNote.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Qt/QtApplication.h"
#include "TovuUI/Qt/QtMainQueueDriver.h"
#include "TovuUI/Qt/QtSheetWindow.h"
#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuViews/EditorHost/VaultEditorHost.h"

#include <QLabel>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace tovu;
namespace fs = std::filesystem;

int terminationPipe[2] = {-1, -1};

void terminated(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
}

// Ends the event loop on SIGTERM and SIGINT, so the program closes as its window would.
void quitOnTermination(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = terminated;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

fs::path vaultOf(const fs::path& note) {
    for (fs::path folder = note.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::is_directory(folder / ".tovu")) return folder;
        if (folder == folder.root_path()) break;
    }
    return note.parent_path();
}

int usage() {
    std::cerr << "usage: tovu-editor-window --edit NOTE.md [--vault FOLDER] [--save-after SECONDS]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> note;
    std::optional<fs::path> vault;
    VaultEditorSaving saving;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (index + 1 >= argc) return usage();
        const std::string_view value = argv[++index];
        if (argument == "--edit") {
            note = platform::standardizedPath(fs::absolute(value));
        } else if (argument == "--vault") {
            vault = platform::standardizedPath(fs::absolute(value));
        } else if (argument == "--save-after") {
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), saving.quiet);
            if (parsed.ec != std::errc() || saving.quiet < 0) return usage();
            saving.longest = std::max(saving.longest, saving.quiet);
        } else {
            return usage();
        }
    }
    if (!note) return usage();
    if (!vault) vault = vaultOf(*note);
    const auto relative = platform::relativePathBelow(*note, *vault);
    if (!relative) {
        std::cerr << "tovu-editor-window: " << note->string() << " is not inside " << vault->string() << "\n";
        return 1;
    }

    ui::QtApplication app(argc, argv, "tovu-editor-window");
    platform::MainQueue& queue = platform::MainQueue::shared();
    ui::QtMainQueueDriver driver(queue);
    // The link sheet and the place picker open over the window.
    ui::installQtSheetPresenters();
    // What is copied reaches word processors with its bold and links.
    MarkdownClipboard::renderHTML() = [](std::string_view markdown) { return NoteHTMLExport::fragment(markdown); };
    quitOnTermination(&app.application());

    std::shared_ptr<VaultSession> session;
    std::unique_ptr<MarkdownHostedNote> hosted;
    try {
        // The open's indexing reads the note whole on the session's thread, whose heap keeps what
        // it freed: once the index is current, that goes back to the system.
        session = VaultSession::open(*vault, {.onIndexProgress = [](const SearchIndexProgress& progress) {
            if (progress.state == SearchIndexProgress::State::current) malloc_trim(0);
        }});
        session->startWatching();
        hosted = std::make_unique<MarkdownHostedNote>(
            std::make_shared<const MarkdownEditorHost>(vaultEditorHost(session, *relative, {}, saving)), queue);
    } catch (const std::exception& error) {
        std::cerr << "tovu-editor-window: " << error.what() << "\n";
        return 1;
    }

    NativeMarkdownTextView editor;
    editor.session = hosted->session();
    editor.isEditable = hosted->isEditable();
    // A note open read-only still shows what others write to it.
    editor.takesOutsideEditsWhileLocked = true;
    editor.onEdit = [&hosted](const MarkdownEditTransaction& transaction) {
        std::cout << "edited" << std::endl;
        hosted->edited(transaction);
    };
    hosted->onSave = [](const MarkdownEditorHost::SaveOutcome& outcome) {
        switch (outcome.kind) {
            case MarkdownEditorHost::SaveOutcome::Kind::written:
                std::cout << "saved" << std::endl;
                break;
            case MarkdownEditorHost::SaveOutcome::Kind::wroteOverOutsideChange:
                std::cout << "saved over an outside change: " << outcome.detail << std::endl;
                break;
            case MarkdownEditorHost::SaveOutcome::Kind::failed:
                std::cout << "not saved: " << outcome.detail << std::endl;
                break;
        }
    };
    auto coordinator = editor.makeCoordinator(&queue);

    QWidget window;
    window.setWindowTitle(QStringLiteral("tovu-editor-window"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* notice = new QLabel(&window);
    notice->setWordWrap(true);
    notice->setContentsMargins(12, 8, 12, 8);
    notice->setStyleSheet(QStringLiteral("background: #fff4ce; color: #3b2f00;"));
    auto* widget = new ui::QtViewHostWidget(&window);
    layout->addWidget(notice);
    layout->addWidget(widget, 1);
    widget->setRootView(editor.makeView(*coordinator));
    auto& scroll = *static_cast<ui::ScrollView*>(widget->host().rootView());
    auto* text = NativeMarkdownTextView::textView(scroll);

    const auto showState = [&] {
        const auto& why = hosted->readOnlyNotice();
        notice->setVisible(why.has_value());
        notice->setText(QString::fromStdString(why.value_or("")));
        if (editor.isEditable != hosted->isEditable()) {
            editor.isEditable = hosted->isEditable();
            editor.updateView(scroll, *coordinator);
        }
        if (why) std::cout << "read-only: " << *why << std::endl;
    };
    hosted->onReload = [&] {
        showState();
        std::cout << "reloaded" << std::endl;
    };
    showState();

    text->setSelectedRange({text->textStorage().length(), 0});
    window.resize(720, 600);
    window.show();
    window.activateWindow();
    widget->setFocus();
    widget->host().makeFirstResponder(text);
    std::cout << "ready" << std::endl;
    const int status = app.exec();
    // What is typed is written before the window goes.
    hosted->close();
    NativeMarkdownTextView::dismantleView(scroll, *coordinator);
    hosted.reset();
    session->close();
    return status;
}
