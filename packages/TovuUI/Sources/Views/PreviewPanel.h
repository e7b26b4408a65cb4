#pragma once

#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Views/Events.h"
#include "TovuUI/Views/View.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovu::ui {

class PreviewPanel;

// What drives the preview panel: its controller, its data source and its delegate in one interface.
// A view that can show files large implements it; the panel finds it by walking up from the key
// window's first responder and asking each controller whether it accepts control.
//
// Contract: main thread only. A controller that goes away first ends its control of the panel (the
// destructor detaches it), so the panel never calls a freed controller.
class PreviewPanelController {
public:
    PreviewPanelController() = default;
    virtual ~PreviewPanelController();
    PreviewPanelController(const PreviewPanelController&) = delete;
    PreviewPanelController& operator=(const PreviewPanelController&) = delete;

    // Controller.
    virtual bool acceptsPreviewPanelControl(PreviewPanel& panel) = 0;
    virtual void beginPreviewPanelControl(PreviewPanel& panel) = 0;
    virtual void endPreviewPanelControl(PreviewPanel& panel) = 0;
    // Data source.
    virtual int numberOfPreviewItems(PreviewPanel& panel) = 0;
    virtual std::optional<std::filesystem::path> previewItem(PreviewPanel& panel, int index) = 0;
    // Delegate. The screen frame the item is shown from (zero for none) places the panel on that
    // item's screen; the transition picture is shown at once while the item itself loads.
    virtual Rect sourceFrameOnScreen(PreviewPanel& panel, const std::filesystem::path& item) = 0;
    virtual std::optional<Image> transitionImage(PreviewPanel& panel, const std::filesystem::path& item) = 0;
    // Keys reach the delegate first; true when it handled the key.
    virtual bool handleEvent(PreviewPanel& panel, const KeyEvent& event) = 0;
};

// The one preview window of the process: it shows one picture, or a PDF's first page, large, in a
// window of its own with the file's name as its title. It appears at once, without a zoom from the
// item's place.
//
// Contract:
// - Main thread only. shared() makes the panel on first use; it lives for the process.
// - The picture comes from the content loader, a function of (file, longest side in pixels) that
//   decodes pictures and renders PDF pages; a higher layer installs it (this library decodes
//   nothing). It runs on the shared thread pool, and its answer is shown only while the panel still
//   shows that item (a newer reload drops it). Without a loader, or when it gives nothing, the panel
//   shows the transition picture, else the file's name.
// - orderOut() ends the control of the current controller; a controller taking over from another
//   ends the other's control first.
// - A presenter (the Qt adapter's window) puts the panel on screen; without one the panel is a
//   model that tests read.
class PreviewPanel {
public:
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void present(PreviewPanel& panel) = 0;         // show and make key
        virtual void dismiss(PreviewPanel& panel) = 0;         // hide
        virtual void contentChanged(PreviewPanel& panel) = 0;  // new item, picture or frame
    };
    using ContentLoader = std::function<std::optional<Image>(const std::filesystem::path& file, int longestSide)>;

    // The longest side, in pixels, that the loader is asked for.
    static constexpr int loadedPixels = 2048;

    static PreviewPanel& shared();
    static bool sharedPreviewPanelExists();
    static void setContentLoader(ContentLoader loader);

    PreviewPanel();
    ~PreviewPanel();
    PreviewPanel(const PreviewPanel&) = delete;
    PreviewPanel& operator=(const PreviewPanel&) = delete;

    bool isVisible() const { return visible_; }
    // Finds the controller from the window's first responder up (none when nothing accepts), hands
    // control over when it changed, and reloads.
    void updateController(ViewHost& keyWindow);
    void makeKeyAndOrderFront(ViewHost& keyWindow);
    // The same for a controller that is no view (a view's helper that shows its files): it takes
    // control when it accepts, and the panel reloads; a shown panel stays shown.
    void makeKeyAndOrderFront(PreviewPanelController& controller);
    void orderOut();
    // Asks the data source for its item again and loads it.
    void reloadData();

    PreviewPanelController* currentController() const { return controller_; }
    PreviewPanelController* dataSource() const { return dataSource_; }
    void setDataSource(PreviewPanelController* source) { dataSource_ = source; }
    PreviewPanelController* delegate() const { return delegate_; }
    void setDelegate(PreviewPanelController* delegate) { delegate_ = delegate; }

    // A key in the panel: the delegate's first; unhandled keys do nothing here.
    bool handleKey(const KeyEvent& event);

    const std::optional<std::filesystem::path>& currentItem() const { return item_; }
    // The file's name, or "" with no item.
    std::string title() const;
    // The picture shown, or none while loading or when nothing could be loaded.
    const std::optional<Image>& picture() const { return picture_; }
    // In screen coordinates: the picture's size fitted into four fifths of the visible frame of the
    // screen that holds the item's source frame (the first screen otherwise), at least 320 × 240,
    // centred on that screen.
    const Rect& frame() const { return frame_; }

    void setPresenter(std::unique_ptr<Presenter> presenter);
    Presenter* presenter() const { return presenter_.get(); }

    // The controller is going away.
    void controllerGone(PreviewPanelController* controller);

private:
    void setController(PreviewPanelController* controller);
    void placeFrame(const Rect& source);
    void changed();

    bool visible_ = false;
    PreviewPanelController* controller_ = nullptr;
    PreviewPanelController* dataSource_ = nullptr;
    PreviewPanelController* delegate_ = nullptr;
    std::optional<std::filesystem::path> item_;
    std::optional<Image> picture_;
    Rect frame_{0, 0, 480, 360};
    std::uint64_t loadToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Presenter> presenter_;
};

// The panel's content as a view: the picture fitted into its bounds (never enlarged) on the
// window's background, or the file's name centred while there is none. As first responder it
// hands every key to the panel.
class PreviewPanelView : public View {
public:
    explicit PreviewPanelView(PreviewPanel& panel, Rect frame = {});

    // Where the picture is drawn, in the view's coordinates; empty without a picture.
    Rect pictureRect() const;

    void draw(GraphicsContext& context, const Rect& dirty) override;
    bool keyDown(const KeyEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }

private:
    PreviewPanel& panel_;
};

}  // namespace tovu::ui
