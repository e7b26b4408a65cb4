/*
 * Turns the flat list of folders and recent notes into the header button's label and its menu.
 * Paths are plain strings split at "/", and FolderTree::children yields one level of the tree at a
 * time, which addFolders asks for again on its way down. present stores the list and the current
 * destination, then builds the whole menu anew from them. Picking an entry only calls choose_; the
 * label and the checkmark move when present is called with the new destination.
 */
#include "TovuShare/Sheet/DestinationPicker.h"

#include "TovuPlatform/text/Collation.h"
#include "TovuShare/Sheet/PlainText.h"

#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <filesystem>
#include <set>

namespace tovu {

namespace {

// "a/b/c" gives "a/b", and "a" gives an empty string, which stands for the top level.
std::string parentPath(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Climbs one component at a time: with "a" and "a/b/c" listed but not "a/b", the parent of "a/b/c"
// is "a". Each step shortens the path, so the walk ends.
std::string nearestListedParent(std::string_view path, const std::set<std::string, std::less<>>& listed) {
    auto candidate = parentPath(path);
    while (!candidate.empty()) {
        if (listed.contains(candidate)) return candidate;
        candidate = parentPath(candidate);
    }
    return {};
}

std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::vector<std::string> FolderTree::children(std::string_view parent, const std::vector<std::string>& folders) {
    const std::set<std::string, std::less<>> listed(folders.begin(), folders.end());
    std::vector<std::string> kept;
    for (const auto& folder : folders) {
        if (nearestListedParent(folder, listed) == parent) kept.push_back(folder);
    }
    // Whole paths are compared, not the names the menu shows: under "a", the entry "a/c" comes
    // before "a/z/b" when "a/z" is not listed, though they read "c" and "b".
    std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
        return platform::localizedStandardCompare(a, b) < 0;
    });
    return kept;
}

// A note missing from the recent list is named by its path, and an empty payload means the vault
// root.
std::string destinationLabel(const SharedCaptureDestinations& list, const SharedCaptureDestination& current) {
    if (current.kind() == SharedCaptureDestination::Kind::existingNote) {
        for (const auto& note : list.recentNotes) {
            if (note.path == current.payload()) return "Add to " + note.title;
        }
        return "Add to " + current.payload();
    }
    if (!current.payload().empty()) return "New note in " + current.payload();
    return "New note in " + list.vaultName;
}

DestinationPicker::DestinationPicker(Choose choose, QWidget* parent) : QToolButton(parent), choose_(std::move(choose)) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("Where this is saved"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setMaximumWidth(240);
    setMenu(new QMenu(this));
}

// The vault root alone is no choice, so the sheet hides the picker then.
bool DestinationPicker::offers(const std::optional<SharedCaptureDestinations>& list) {
    return list && (!list->folders.empty() || !list->recentNotes.empty());
}

void DestinationPicker::addChoice(QMenu* menu, const std::string& title, const SharedCaptureDestination& destination) {
    // A checkmark beside the current destination only: checkable items would draw an empty box
    // beside every other one.
    auto* action = menu->addAction(menuText(title));
    // addChoice reads current_, so present must set it before adding entries.
    if (destination == current_) action->setIcon(checkmark(palette().color(QPalette::WindowText)));
    action->setData(destination == current_);
    connect(action, &QAction::triggered, this, [this, destination] { choose_(destination); });
}

QIcon DestinationPicker::checkmark(const QColor& color) {
    // 32 pixels at a ratio of 2 make a canvas of 16 by 16 points, the unit of the coordinates
    // below.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    return QIcon(pixmap);
}

void DestinationPicker::addFolders(QMenu* menu, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        const auto name = lastComponent(folder);
        const auto children = FolderTree::children(folder, list_.folders);
        if (children.empty()) {
            addChoice(menu, name, SharedCaptureDestination::newNote(folder));
            continue;
        }
        auto* submenu = menu->addMenu(menuText(name));
        // The title of a submenu only opens it, so the folder itself comes first inside.
        addChoice(submenu, name, SharedCaptureDestination::newNote(folder));
        submenu->addSeparator();
        addFolders(submenu, children);
    }
}

void DestinationPicker::present(const SharedCaptureDestinations& list, const SharedCaptureDestination& current) {
    // Both are stored before the menu is built, because addFolders and addChoice read them.
    list_ = list;
    current_ = current;
    const auto label = destinationLabel(list, current);
    // The label is shortened before "&" is doubled, so a pair that shows as one character is
    // neither measured twice nor cut apart.
    setText(fontMetrics()
                .elidedText(QString::fromStdString(label), Qt::ElideMiddle, 200)
                .replace('&', QStringLiteral("&&")));
    setToolTip(QStringLiteral("Where this is saved"));
    setIcon(symbolIcon(current.kind() == SharedCaptureDestination::Kind::existingNote ? "doc.text" : "folder",
                       palette().color(QPalette::ButtonText)));
    auto* menu = this->menu();
    menu->clear();
    // clear() removes the actions, but submenus are child widgets and would pile up with each
    // call. They go later, since a pick in one of them may be what led here.
    for (auto* child : menu->findChildren<QMenu*>()) child->deleteLater();
    addChoice(menu, "New Note in " + list.vaultName, SharedCaptureDestination::vaultRoot());
    if (!list.folders.empty()) {
        auto* folders = menu->addMenu(QStringLiteral("Folders"));
        addFolders(folders, FolderTree::children("", list.folders));
    }
    if (!list.recentNotes.empty()) {
        menu->addSeparator();
        menu->addSection(QStringLiteral("Add to a recent note"));
        for (const auto& note : list.recentNotes)
            addChoice(menu, note.title, SharedCaptureDestination::existingNote(note.path));
    }
}

}  // namespace tovu
