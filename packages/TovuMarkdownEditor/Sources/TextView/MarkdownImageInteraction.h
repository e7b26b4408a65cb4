#pragma once

#include "TovuMarkdown/Images/MarkdownImageSize.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuMarkdownEditor/Basics/MarkdownChipBar.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/Views/PreviewPanel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovu {

class MarkdownDiagramView;

// What the mouse can do to the pictures drawn on a line of their own in the note text view: a
// context menu (Quick Look, open, reveal, copy, the size presets, the Markdown, removal), two chips
// in the picture's corner while the pointer is over it (open large, edit source), and opening it
// large in the shared preview panel, which also shows diagrams as PDFs. The note text view owns
// one and hands it its right clicks, single clicks and pointer moves.
//
// Contract:
// - Main thread only; the text view outlives the interaction (its owner holds both).
// - A menu's context remembers the image's text as it was; every editing action first checks
//   that the text in that range is still the same (an edit elsewhere that shifts nothing keeps
//   it current), otherwise it does nothing.
// - Edits go through `applyEdit` (the text view's one undoable change); opening, revealing and
//   the application's name through the hooks the owner sets (the guarded opener, the file
//   manager), so an unset hook makes its item do nothing.
// - As the preview panel's controller it accepts control only while it has something to show.
class MarkdownImageInteraction final : public ui::PreviewPanelController {
public:
    struct Context {
        MarkdownLayoutManager::ImageHit hit;
        std::u16string written;
        // The picture's local file; none for a remote one that is not yet copied for Quick Look.
        std::optional<std::filesystem::path> url;
    };

    explicit MarkdownImageInteraction(ui::TextView& textView);
    ~MarkdownImageInteraction() override;

    MarkdownImageStore* images = nullptr;
    std::function<void(const MarkdownEdit&)> applyEdit;
    std::function<std::optional<std::string>(const std::filesystem::path&)> applicationName;
    std::function<void(const std::filesystem::path&)> openFile;
    std::function<void(const std::filesystem::path&)> revealFile;
    // The panel shown and controlled; the shared one unless a test gives its own.
    ui::PreviewPanel* panel = nullptr;

    // The block image under a mouse event (root coordinates); none for inline pictures.
    std::optional<Context> imageContext(const ui::MouseEvent& event) const;
    bool isCurrent(const Context& context) const;
    std::shared_ptr<ui::Menu> imageMenu(const Context& context);
    void updateImageChips(const ui::MouseEvent& event);
    void mouseExited();
    MarkdownChipBar* imageChips() const { return chips_; }
    void expandImage(const Context& context);
    void showQuickLook(const Context& context);
    // A diagram large, as a PDF in the light or dark look the note shows it in.
    void showQuickLook(const MarkdownDiagramView& diagram, bool dark);
    void revealImageMarkdown(const Context& context);
    void copyImage(const Context& context);
    void copyImageAddress(const Context& context);
    void resizeImage(const Context& context, MarkdownImageSize size);
    void removeImage(const Context& context);

    // The file and frame (text view coordinates) Quick Look shows now.
    struct Target {
        std::filesystem::path file;
        ui::Rect frame;
    };
    std::optional<Target> quickLookTarget() const;

    bool acceptsPreviewPanelControl(ui::PreviewPanel& panel) override;
    void beginPreviewPanelControl(ui::PreviewPanel& panel) override;
    void endPreviewPanelControl(ui::PreviewPanel& panel) override;
    int numberOfPreviewItems(ui::PreviewPanel& panel) override;
    std::optional<std::filesystem::path> previewItem(ui::PreviewPanel& panel, int index) override;
    ui::Rect sourceFrameOnScreen(ui::PreviewPanel& panel, const std::filesystem::path& item) override;
    std::optional<ui::Image> transitionImage(ui::PreviewPanel& panel, const std::filesystem::path& item) override;
    bool handleEvent(ui::PreviewPanel& panel, const ui::KeyEvent& event) override;

private:
    MarkdownLayoutManager* layout() const;
    ui::PreviewPanel& previewPanel() const { return panel ? *panel : ui::PreviewPanel::shared(); }
    void presentPanel();

    ui::TextView& textView_;
    MarkdownChipBar* chips_ = nullptr;
    std::optional<Context> quickLookImage_;
    std::optional<Target> quickLookDiagram_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
