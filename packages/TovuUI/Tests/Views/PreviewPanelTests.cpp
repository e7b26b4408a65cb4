/*
 * Tests how the shared PreviewPanel finds a controller, hands over control, passes on keys and
 * loads pictures. The search starts at the host's first responder and goes up through its
 * superviews; here that is field, then inner, then outer. A chosen controller makes itself data
 * source and delegate, and gives up both when control ends. Pictures are loaded away from the main
 * thread and their answers arrive through MainQueue, so tests must run that queue. The panel, the
 * loader and the screen provider are shared by the whole process and are reset around the tests.
 */
#include "TovuUI/Views/Panel.h"
#include "TovuUI/Views/PreviewPanel.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/PoolDraining.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tovu::ui {
namespace {

// A view that previews one file, as an editor's text view does, and writes down what the panel
// asks of it.
struct PreviewingView : View, PreviewPanelController {
    std::string name;
    std::optional<std::filesystem::path> file;
    bool accepts = true;
    std::vector<std::string>* calls;
    Rect source;

    PreviewingView(std::string n, std::vector<std::string>* c) : name(std::move(n)), calls(c) {}

    // A test can make a view refuse either by clearing accepts or by taking away its file.
    bool acceptsPreviewPanelControl(PreviewPanel&) override { return accepts && file.has_value(); }
    void beginPreviewPanelControl(PreviewPanel& panel) override {
        calls->push_back("begin " + name);
        // The panel is given pointers to this view, so they have to be cleared when control ends.
        panel.setDataSource(this);
        panel.setDelegate(this);
    }
    void endPreviewPanelControl(PreviewPanel& panel) override {
        calls->push_back("end " + name);
        panel.setDataSource(nullptr);
        panel.setDelegate(nullptr);
    }
    int numberOfPreviewItems(PreviewPanel&) override { return file ? 1 : 0; }
    std::optional<std::filesystem::path> previewItem(PreviewPanel&, int) override { return file; }
    Rect sourceFrameOnScreen(PreviewPanel&, const std::filesystem::path&) override { return source; }
    std::optional<Image> transitionImage(PreviewPanel&, const std::filesystem::path&) override { return std::nullopt; }
    bool handleEvent(PreviewPanel& panel, const KeyEvent& event) override {
        const bool closes = event.key == Key::escape || (event.key == Key::character && event.characters == u" ");
        // Hiding the panel ends control, so endPreviewPanelControl() clears the delegate while
        // this very call is still running on it. The result is worked out beforehand and does not
        // depend on the panel.
        if (closes) panel.orderOut();
        return closes;
    }
};

// Runs the main queue on the calling thread until done() holds or ten seconds have passed. Running
// out of time is not reported here, so callers check the condition again afterwards.
void drainUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
        platform::MainQueue::shared().runDue();
        // The short sleep gives the loading thread time to answer instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A first responder inside the controllers, as a text field inside an editor would be.
struct Field : View {
    bool acceptsFirstResponder() const override { return true; }
};

struct PreviewPanelTest : ::testing::Test {
    std::vector<std::string> calls;
    ViewHost host;
    PreviewingView* outer = nullptr;
    PreviewingView* inner = nullptr;
    Field* field = nullptr;

    void SetUp() override {
        auto root = std::make_unique<PreviewingView>("outer", &calls);
        auto child = std::make_unique<PreviewingView>("inner", &calls);
        field = static_cast<Field*>(child->addSubview(std::make_unique<Field>()));
        inner = static_cast<PreviewingView*>(root->addSubview(std::move(child)));
        // The pointer is taken before root is moved into the host, since root is null after that.
        outer = root.get();
        host.setRootView(std::move(root));
        // The controller search depends on this: without a first responder inside inner there
        // would be no chain to climb.
        ASSERT_TRUE(host.makeFirstResponder(field));
        PreviewPanel::setContentLoader(nullptr);
        Panel::setScreenProvider(nullptr);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so a controller still in
        // charge can write its "end" into calls while both exist.
        PreviewPanel::shared().orderOut();
        PreviewPanel::setContentLoader(nullptr);
        Panel::setScreenProvider(nullptr);
    }
};

TEST_F(PreviewPanelTest, TheControllerIsTheNearestAcceptingOneAboveTheFirstResponderAndHandsOver) {
    PreviewPanel& panel = PreviewPanel::shared();
    outer->file = "/pictures/outer.png";
    inner->file = "/pictures/inner.png";
    inner->accepts = false;
    // From field upwards inner is met first but refuses, so outer gets control.
    panel.makeKeyAndOrderFront(host);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.currentController(), outer) << "a controller that refuses is passed over";
    EXPECT_EQ(panel.title(), "outer.png");

    // The inner one now accepts: a visible panel's update moves control, ending the old one first.
    inner->accepts = true;
    panel.updateController(host);
    EXPECT_EQ(panel.currentController(), inner);
    EXPECT_EQ(panel.title(), "inner.png");
    panel.updateController(host);  // the same controller: no second begin
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.currentController(), nullptr);
    // The old controller ends before the new one begins, and the repeated update leaves no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin outer", "end outer", "begin inner", "end inner"}));

    // With nothing to show, nothing accepts and the panel shows no item.
    outer->file.reset();
    inner->file.reset();
    panel.makeKeyAndOrderFront(host);
    EXPECT_EQ(panel.currentController(), nullptr);
    EXPECT_FALSE(panel.currentItem().has_value());
    EXPECT_EQ(panel.title(), "");
}

TEST_F(PreviewPanelTest, SpaceAndEscapeCloseThroughTheDelegateOtherKeysAreLeft) {
    PreviewPanel& panel = PreviewPanel::shared();
    inner->file = "/pictures/a.png";
    // The view stands outside any host and gets its keys directly, so the result of keyDown() is
    // the delegate's answer.
    PreviewPanelView view(panel, {0, 0, 320, 240});
    struct Case {
        KeyEvent key;
        bool closes;
    };
    const std::vector<Case> cases = {
        {{Key::character, u"a", u"a"}, false},
        {{Key::returnKey, u"\r", u"\r"}, false},
        {{Key::character, u" ", u" "}, true},
        {{Key::escape, u"\x1b", u"\x1b"}, true},
    };
    for (const Case& c : cases) {
        // Shown again for each key, because a closing key hides the panel and takes the delegate
        // away.
        panel.makeKeyAndOrderFront(host);
        EXPECT_EQ(view.keyDown(c.key), c.closes);
        EXPECT_EQ(panel.isVisible(), !c.closes);
    }
    // Makes sure control has ended, and with it the delegate, whatever the last case did.
    panel.orderOut();
    // Without a delegate no key is handled.
    EXPECT_FALSE(view.keyDown({Key::escape, u"\x1b", u"\x1b"}));
}

TEST_F(PreviewPanelTest, AControllerThatGoesAwayIsNeverCalledAgain) {
    PreviewPanel& panel = PreviewPanel::shared();
    inner->file = "/pictures/a.png";
    panel.makeKeyAndOrderFront(host);
    ASSERT_EQ(panel.currentController(), inner);
    calls.clear();
    // field lives inside inner, so the host must let go of it before that subtree is freed.
    ASSERT_TRUE(host.makeFirstResponder(nullptr));
    // removeFromSuperview() hands over ownership, and reset() destroys the view at once while it
    // still controls the panel.
    outer->subviews().front()->removeFromSuperview().reset();  // the inner view is freed
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.currentController(), nullptr);
    EXPECT_EQ(panel.dataSource(), nullptr);
    EXPECT_EQ(panel.delegate(), nullptr);
    EXPECT_TRUE(calls.empty()) << "no end of control on a half-destroyed controller";
    EXPECT_FALSE(panel.handleKey({Key::escape, u"\x1b", u"\x1b"}));
}

Image solid(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    // Four bytes a pixel. The cast comes first so that the product is computed in size_t rather
    // than int; 4000 by 1000 needs 16,000,000 bytes.
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 200);
    return image;
}

TEST_F(PreviewPanelTest, TheLoadedPictureShowsOnlyForTheItemStillShownAndSizesTheFrame) {
    Panel::setScreenProvider([] {
        return std::vector<Screen>{{{0, 0, 1000, 800}, {0, 0, 1000, 800}},
                                   {{1000, 0, 2000, 1000}, {1000, 0, 2000, 1000}}};
    });
    std::promise<void> release;
    // A shared future can be copied into the loader's capture, where a plain future could only be
    // moved.
    std::shared_future<void> released = release.get_future().share();
    PreviewPanel::setContentLoader([released](const std::filesystem::path& file, int longest) -> std::optional<Image> {
        EXPECT_EQ(longest, PreviewPanel::loadedPixels);
        // Holds this load back until the test sets the promise, which fixes the order of the
        // answers without relying on timing.
        if (file.filename() == "slow.png") released.wait();
        if (file.filename() == "broken.png") return std::nullopt;
        if (file.filename() == "wide.png") return solid(4000, 1000);
        return solid(200, 100);
    });
    PreviewPanel& panel = PreviewPanel::shared();
    inner->file = "/pictures/slow.png";
    panel.makeKeyAndOrderFront(host);
    EXPECT_FALSE(panel.picture().has_value()) << "nothing until the loader answers";
    // The item has no source rectangle yet. On the 1000 by 800 screen, 500 - 480 / 2 = 260 and 400
    // - 360 / 2 = 220.
    EXPECT_EQ(panel.frame(), (Rect{260, 220, 480, 360})) << "the frame without a picture, centred on the first screen";

    // A newer item replaces the slow one before it answers; the late answer is dropped.
    inner->file = "/pictures/wide.png";
    inner->source = {1500, 400, 50, 50};  // on the second screen
    panel.reloadData();
    drainUntil([&] { return panel.picture().has_value(); });
    // Stops here if the wait ran out, since the next line reads the picture.
    ASSERT_TRUE(panel.picture().has_value());
    // The limit is 1600 by 800, so the scale is the smaller of 1600 / 4000 = 0.4 and 800 / 1000 =
    // 0.8, giving 1600 by 400. Centred, x is 1000 + (2000 - 1600) / 2 = 1200 and y is (1000 - 400)
    // / 2 = 300.
    EXPECT_EQ(panel.picture()->width, 4000);
    // Fitted into four fifths of the second screen: 1600 × 400, centred on it.
    EXPECT_EQ(panel.frame(), (Rect{1200, 300, 1600, 400}));
    release.set_value();
    // The pool has to finish before the queue runs. Otherwise the late answer might not be posted
    // yet, and the check below would pass without testing anything.
    ASSERT_TRUE(testing::drainThreadPool());  // the slow load ends and posts its answer
    platform::MainQueue::shared().runDue();
    EXPECT_EQ(panel.picture()->width, 4000) << "the slow answer came for an item no longer shown";

    // A small picture keeps its size above the least frame; one that fails shows the name.
    inner->file = "/pictures/small.png";
    inner->source = {};
    panel.reloadData();
    drainUntil([&] { return panel.picture().has_value(); });
    // 200 by 100 is below the least frame of 320 by 240, so that is used: 500 - 160 = 340 and 400
    // - 120 = 280 on the first screen.
    EXPECT_EQ(panel.frame(), (Rect{340, 280, 320, 240}));
    PreviewPanelView view(panel, {0, 0, 320, 240});
    // (320 - 200) / 2 = 60 and (240 - 100) / 2 = 70.
    EXPECT_EQ(view.pictureRect(), (Rect{60, 70, 200, 100})) << "never enlarged, centred";
    inner->file = "/pictures/broken.png";
    panel.reloadData();
    drainUntil([&] { return !panel.picture().has_value(); });
    EXPECT_FALSE(panel.picture().has_value());
    EXPECT_EQ(view.pictureRect(), Rect{});
    EXPECT_EQ(panel.title(), "broken.png");
}

}  // namespace
}  // namespace tovu::ui
