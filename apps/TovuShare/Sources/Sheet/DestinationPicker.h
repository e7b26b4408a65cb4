#pragma once

#include "TovuShareCapture/Capture/SharedCapture.h"
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"

#include <QIcon>
#include <QToolButton>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace tovu {

// Turns the flat folder list into a tree: a folder hangs under its nearest listed ancestor, or at
// the top when none is listed.
namespace FolderTree {
// The folders whose nearest listed parent is `parent`, in localized standard order (stable).
std::vector<std::string> children(std::string_view parent, const std::vector<std::string>& folders);
}  // namespace FolderTree

// "Add to <title or path>", "New note in <folder>" or "New note in <vault name>".
std::string destinationLabel(const SharedCaptureDestinations& list, const SharedCaptureDestination& current);

// The menu button in the sheet's header: where the capture goes, among the vault root, its folders
// and its recent notes. Texts from the vault are shown as they are.
class DestinationPicker : public QToolButton {
public:
    using Choose = std::function<void(const SharedCaptureDestination&)>;
    explicit DestinationPicker(Choose choose, QWidget* parent = nullptr);

    // Whether a list offers anything to pick: at least one folder or recent note.
    static bool offers(const std::optional<SharedCaptureDestinations>& list);
    // Rebuilds label and menu. Each choice's data is whether it is the current destination,
    // which alone shows a checkmark.
    void present(const SharedCaptureDestinations& list, const SharedCaptureDestination& current);

private:
    static QIcon checkmark(const QColor& color);
    void addChoice(QMenu* menu, const std::string& title, const SharedCaptureDestination& destination);
    void addFolders(QMenu* menu, const std::vector<std::string>& folders);

    Choose choose_;
    SharedCaptureDestinations list_;
    SharedCaptureDestination current_ = SharedCaptureDestination::vaultRoot();
};

}  // namespace tovu
