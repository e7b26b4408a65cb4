// tovu-quick-switcher VAULT…: the quick switcher over real vaults, for trying it and for the tests
// that drive it on a virtual display. The first vault is the active one. It prints one JSON line
// for every activated row and for what it did with it: a note is opened (read beneath its vault,
// never through a link or out of it) and recorded as recent; a create row makes a note through the
// vault's note store; a command is only reported, as no notes application hosts it here.

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherController.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Qt/QtApplication.h"
#include "TovuUI/Qt/QtMainQueueDriver.h"
#include "TovuViews/QuickSwitcher/QuickSwitcherPanel.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tovu;

void printLine(const nlohmann::json& line) {
    std::fputs((line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* openingName(QuickSwitcherOpening opening) {
    switch (opening) {
        case QuickSwitcherOpening::here:
            return "here";
        case QuickSwitcherOpening::newTab:
            return "newTab";
        case QuickSwitcherOpening::newWindow:
            return "newWindow";
    }
    return "here";
}

struct Vault {
    std::string id;
    std::filesystem::path root;
    std::shared_ptr<VaultSession> session;
};

}  // namespace

int main(int argc, char** argv) {
    ui::QtApplication application(argc, argv);
    if (argc < 2) {
        std::fputs("usage: tovu-quick-switcher VAULT...\n", stderr);
        return 2;
    }
    std::vector<Vault> vaults;
    try {
        for (int index = 1; index < argc; ++index) {
            auto session = VaultSession::open(argv[index]);
            vaults.push_back({session->rootURL().string(), session->rootURL(), session});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovu-quick-switcher: %s\n", error.what());
        return 1;
    }
    std::map<std::string, Vault*> byID;
    for (auto& vault : vaults) byID[vault.id] = &vault;

    platform::MainQueue& mainQueue = platform::MainQueue::shared();
    ui::QtMainQueueDriver driver(mainQueue);
    auto controller = QuickSwitcherController::make(platform::UserDefaults::standard());
    auto revision = std::make_shared<std::atomic<std::int64_t>>(0);
    auto current = std::make_shared<std::optional<QuickSwitcherKey>>();
    const std::string activeID = vaults.front().id;
    std::vector<std::string> ids;
    for (const auto& vault : vaults) ids.push_back(vault.id);
    controller->setSources(QuickSwitcherSources{
        [activeID] { return std::optional<std::string>(activeID); }, [ids] { return ids; },
        [revision] { return revision->load(); }, [&vaults] { return vaults.front().session->notes()->listNotes(true); },
        [byID](const std::string& id) {
            const auto found = byID.find(id);
            return found == byID.end() ? std::vector<NoteFile>{} : found->second->session->notes()->listNotes(true);
        },
        [byID](const std::string& id) -> std::optional<std::string> {
            const auto found = byID.find(id);
            if (found == byID.end()) return std::nullopt;
            return VaultLayout::loadedDisplayName(found->second->root);
        },
        [current] { return *current; }});

    controller->onActivate = [&, revision, current](const QuickSwitcherRow& row, QuickSwitcherOpening opening) {
        printLine({{"row", row.id()}, {"opening", openingName(opening)}});
        if (const auto* match = row.asNote()) {
            const auto found = byID.find(match->note.vaultID);
            const std::string& path = match->note.relativePath;
            try {
                if (found == byID.end()) throw std::runtime_error("no such vault");
                // Recents come from a defaults file outside agents share: the path is checked
                // beneath the vault as it is read.
                const std::string text = platform::BeneathRoot(found->second->root).readFile(path);
                printLine({{"opened", path}, {"vault", match->note.vaultID}, {"bytes", text.size()}});
                controller->recordOpened(match->note.vaultID, path);
                *current = QuickSwitcherKey{match->note.vaultID, path};
            } catch (const std::exception& error) {
                printLine({{"refused", path}, {"vault", match->note.vaultID}, {"reason", error.what()}});
            }
        } else if (const auto* create = row.asCreate()) {
            try {
                // The store makes the file name from the title, so a typed "../x" stays in the vault.
                const auto note = vaults.front().session->notes()->create(create->text, "", "");
                ++*revision;
                printLine({{"created", note.relativePath}, {"vault", activeID}});
                controller->recordOpened(activeID, note.relativePath);
                *current = QuickSwitcherKey{activeID, note.relativePath};
            } catch (const std::exception& error) {
                printLine({{"refused", create->text}, {"reason", error.what()}});
            }
        } else if (const auto* command = row.asCommand()) {
            printLine({{"command", std::string(quick_switcher_command::rawValue(*command))}});
        }
        // The window stays: the switcher comes back for the next choice.
        QTimer::singleShot(0, [controller] { controller->present(); });
    };

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quick switcher"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(30, 30, 30, 40);
    auto* panel = new ui::QuickSwitcherPanel(controller, mainQueue, &window);
    layout->addWidget(panel, 0, Qt::AlignTop);
    window.resize(660, 560);
    controller->present();
    window.show();
    printLine({{"ready", true}, {"vaults", ids}});
    return QApplication::exec();
}
