#include <QImage>
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuMarkdownEditor/TextView/RichLinkFetchSpinner.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <condition_variable>
#include <mutex>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;
using platform::Utf16Range;

std::string page(const std::string& title) {
    return "<html><head><title>" + title + "</title><meta property=\"og:title\" content=\"" + title +
           "\"><meta property=\"og:description\" content=\"What the page says\"><meta property=\"og:image\" "
           "content=\"/picture.png\"></head><body></body></html>";
}

// Pages of link cards on a loopback server. "/gated" answers only once the test opens the gate, so
// a test can act while its fetch is under way.
struct Pages {
    testing::LoopbackServer server;
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
    std::string title = "The fetched title";

    Pages() {
        server.routes().Get("/page", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            response.set_content(page(title), "text/html; charset=utf-8");
        });
        server.routes().Get("/gated", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            opened.wait_for(lock, std::chrono::seconds(20), [this] { return isOpen; });
            response.set_content(page(title), "text/html; charset=utf-8");
        });
        server.routes().Get("/missing",
                            [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        // One request a connection: the fetcher keeps connections open, and a server closing
        // would otherwise wait out their idle time.
        server.routes().set_keep_alive_max_count(1);
        server.start();
    }
    ~Pages() { open(); }
    void open() {
        std::lock_guard lock(mutex);
        isOpen = true;
        opened.notify_all();
    }
    std::string url(const std::string& path) const { return server.url(path); }
};

// The editor view as a host assembles it, on a queue of the test's, with a host copy of the note
// that replays every transaction.
struct CardEditor {
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::Pasteboard board;
    ui::ViewHost host;
    NativeMarkdownTextView record;
    std::shared_ptr<NativeMarkdownTextView::Coordinator> coordinator;
    ui::ScrollView* scroll = nullptr;
    NativeMarkdownBackingTextView* text = nullptr;
    std::u16string mirror;
    int transactions = 0;
    std::vector<std::string> opened;

    explicit CardEditor(const std::u16string& note, bool testFont = true, double width = 700) {
        if (testFont) ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        record.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        mirror = note;
        record.onEdit = [this](const MarkdownEditTransaction& t) {
            mirror.replace(static_cast<std::size_t>(t.replacedRange.location),
                           static_cast<std::size_t>(t.replacedRange.length), t.replacementText);
            ++transactions;
        };
        coordinator = record.makeCoordinator(&queue);
        auto made = record.makeView(*coordinator);
        scroll = made.get();
        host.setRootView(std::move(made));
        scroll->setFrame({0, 0, width, 500});
        text = NativeMarkdownTextView::textView(*scroll);
        text->setMainQueue(&queue);
        text->setPasteboard(&board);
        text->openURL = [this](const platform::URL& url) { opened.push_back(url.absoluteString()); };
        host.makeFirstResponder(text);
        queue.runDue();
        layOut();
    }
    ~CardEditor() {
        if (scroll && NativeMarkdownTextView::textView(*scroll))
            NativeMarkdownTextView::dismantleView(*scroll, *coordinator);
        host.setRootView(nullptr);
        ui::FontBackend::setStandard(previous);
    }
    void layOut() {
        text->layoutManager().ensureLayoutForContainer();
        text->sizeToFit();
        coordinator->syncHosts();
    }
    std::string note() const { return toUTF8(text->string()); }
    bool paste(const std::string& address) {
        board.clearContents();
        board.setString(address);
        return text->doCommand("paste:");
    }
    // Runs the queue until every spinner is gone, then a little longer for late deliveries.
    bool finishFetches() {
        const bool done = testing::runMainQueueUntil(
            queue, [this] { return text->richLinkFetches().empty(); }, std::chrono::seconds(20));
        testing::settleMainQueue(queue);
        return done;
    }
    std::optional<ui::Rect> cardRect(std::int64_t location) {
        auto& layout = static_cast<MarkdownLayoutManager&>(text->layoutManager());
        return layout.richLinkRect({location, 1}, text->textContainer(), text->textContainerOrigin());
    }
};

std::string placeholder(const std::string& address) {
    return MarkdownRichLink::placeholder(*platform::URL::parse(address)).markdown();
}

TEST(EditorRichLinkCards, APastedAddressIsAPlaceholderAtOnceThenTheCardOfItsPage) {
    Pages pages;
    CardEditor e(u"Intro\n\n");
    e.text->setSelectedRange({7, 0});
    const std::string address = pages.url("/gated");
    ASSERT_TRUE(e.paste(address));
    EXPECT_EQ(e.note(), "Intro\n\n" + placeholder(address));
    EXPECT_EQ(e.transactions, 1);
    ASSERT_EQ(e.text->richLinkFetches().size(), 1u) << "the paste's own report leaves its spinner";
    const auto& fetch = e.text->richLinkFetches().begin()->second;
    EXPECT_EQ(fetch.range, (Utf16Range{7, static_cast<std::int64_t>(placeholder(address).size())}));
    RichLinkFetchSpinner* spinner = fetch.spinner;
    EXPECT_EQ(spinner->superview(), e.text);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->accessibilityLabel(), "Fetching link details");
    // At the card's bottom-right corner: 14 points in from its right edge, 6 above its bottom.
    const auto card = e.cardRect(7);
    ASSERT_TRUE(card);
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->frame(), (ui::Rect{card->maxX() - 30, card->maxY() - 22, 16, 16}));

    // A click on the spinner reaches the text view under it, which opens the card.
    ui::MouseEvent click;
    click.location = e.text->convertToRoot({spinner->frame().midX(), spinner->frame().midY()});
    e.host.dispatchMouse(click);
    click.type = ui::MouseEvent::Type::up;
    e.host.dispatchMouse(click);
    EXPECT_EQ(e.opened, std::vector<std::string>{address});

    pages.open();
    ASSERT_TRUE(e.finishFetches());
    EXPECT_TRUE(e.text->subviews().empty()) << "the spinner ended with its fetch";
    const auto filled = MarkdownRichLink::first(e.note());
    ASSERT_TRUE(filled) << e.note();
    EXPECT_EQ(filled->title, "The fetched title");
    EXPECT_EQ(filled->description, "What the page says");
    EXPECT_EQ(e.note(), "Intro\n\n" + filled->markdown());
    EXPECT_EQ(toUTF8(e.mirror), e.note()) << "the card arrived as a transaction";
    EXPECT_EQ(e.transactions, 2);
    // Undo takes the filled card back to the placeholder, then the paste away.
    e.text->undoManager()->undo();
    EXPECT_EQ(e.note(), "Intro\n\n" + placeholder(address));
}

// When a paste is no card: the host allows none, the view is locked, the line is not empty.
TEST(EditorRichLinkCards, APasteThatIsNoCardFetchesNothing) {
    Pages pages;
    const std::string address = pages.url("/page");
    struct Case {
        const char* name;
        std::u16string note;
        std::int64_t caret;
        bool allowsRichLinks, editable;
        std::string expected;
    };
    const Case cases[] = {
        {"no rich links", u"Intro\n\n", 7, false, true, "Intro\n\n" + address},
        {"read-only", u"Intro\n\n", 7, true, false, "Intro\n\n"},
        {"a line with text", u"Intro\nsee ", 10, true, true, "Intro\nsee " + address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardEditor e(c.note);
        e.record.allowsRichLinks = c.allowsRichLinks;
        e.record.isEditable = c.editable;
        e.record.updateView(*e.scroll, *e.coordinator);
        e.text->setSelectedRange({c.caret, 0});
        e.paste(address);
        EXPECT_EQ(e.note(), c.expected);
        EXPECT_TRUE(e.text->richLinkFetches().empty());
        testing::settleMainQueue(e.queue);
        EXPECT_EQ(e.note(), c.expected);
    }
    EXPECT_EQ(pages.server.requestCount(), 0);
}

// Whatever happens between a fetch's start and its end that leaves the card or its revision other
// than they were drops the result; the spinner goes either way.
TEST(EditorRichLinkCards, AnythingBetweenAFetchsStartAndEndDropsItsResult) {
    struct Case {
        const char* name;
        std::function<void(CardEditor&)> act;
        bool endsSpinnerAtOnce;
    };
    const Case cases[] = {
        // After the card: its text and place stay, only the revision tells.
        {"a character typed after the card",
         [](CardEditor& e) {
             e.text->setSelectedRange({e.text->textStorage().length(), 0});
             e.text->insertText(u"x");
         },
         true},
        {"undo", [](CardEditor& e) { e.text->undoManager()->undo(); }, true},
        {"locked",
         [](CardEditor& e) {
             e.record.isEditable = false;
             e.record.updateView(*e.scroll, *e.coordinator);
         },
         false},
        // A change of the storage no transaction has reported yet leaves the revision as it was:
        // the card's own text tells.
        {"the card's text changed unreported",
         [](CardEditor& e) {
             const auto at = static_cast<std::int64_t>(e.note().find("url:"));
             e.text->textStorage().replaceCharacters({at, 0}, u" ");
         },
         false},
        {"taken down",
         [](CardEditor& e) {
             NativeMarkdownTextView::dismantleView(*e.scroll, *e.coordinator);
             e.text = nullptr;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        CardEditor e(u"Intro\n\n");
        e.text->setSelectedRange({7, 0});
        ASSERT_TRUE(e.paste(pages.url("/gated")));
        ASSERT_EQ(e.text->richLinkFetches().size(), 1u);
        NativeMarkdownBackingTextView* view = e.text;
        c.act(e);
        if (e.text) {
            EXPECT_EQ(e.text->richLinkFetches().empty(), c.endsSpinnerAtOnce);
        }
        const std::string before = toUTF8(e.record.session->textStorage()->string());
        const int transactions = e.transactions;
        pages.open();
        if (e.text) {
            ASSERT_TRUE(e.finishFetches());
        } else {
            testing::runMainQueueUntil(e.queue, [&] { return pages.server.requestCount() > 0; });
            testing::settleMainQueue(e.queue);
            testing::settleMainQueue(e.queue);
        }
        EXPECT_EQ(toUTF8(e.record.session->textStorage()->string()), before);
        EXPECT_EQ(e.transactions, transactions);
        (void)view;
    }
}

TEST(EditorRichLinkCards, AFailedFetchKeepsThePlaceholderAndATooSmallCardHidesItsSpinner) {
    Pages pages;
    CardEditor e(u"Intro\n\n");
    e.text->setSelectedRange({7, 0});
    const std::string address = pages.url("/gated");
    ASSERT_TRUE(e.paste(address));
    RichLinkFetchSpinner* spinner = e.text->richLinkFetches().begin()->second.spinner;
    EXPECT_FALSE(spinner->isHidden());
    // A column 36 points wide draws a card of at most 36: no room for the spinner.
    e.scroll->setFrame({0, 0, 100, 500});
    e.layOut();
    ASSERT_TRUE(e.cardRect(7));
    EXPECT_LE(e.cardRect(7)->width(), 40);
    EXPECT_TRUE(spinner->isHidden());
    e.scroll->setFrame({0, 0, 700, 500});
    e.layOut();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->frame().maxX(), e.cardRect(7)->maxX() - 14);

    // A page that answers nothing to read leaves the placeholder, unreported; the edit before it
    // drops the gated card's result.
    e.text->setSelectedRange({0, 0});
    e.text->insertText(u"\n");
    e.text->setSelectedRange({0, 0});
    const std::string missing = pages.url("/missing");
    ASSERT_TRUE(e.paste(missing));
    const std::string expected = placeholder(missing) + "Intro\n\n" + placeholder(address);
    EXPECT_EQ(e.note(), expected);
    const int transactions = e.transactions;
    pages.open();
    ASSERT_TRUE(e.finishFetches());
    EXPECT_EQ(e.note(), expected);
    EXPECT_EQ(e.transactions, transactions);
}

TEST(EditorRichLinkCards, ConvertingAMarkdownLinkFromTheContextMenu) {
    Pages pages;
    const std::string address = pages.url("/page");
    CardEditor e(toUTF16("Intro\n\n[the page](" + address + ")\n\nend"));
    // The caret elsewhere: a link holding the caret is text being edited, and offers no conversion.
    e.text->setSelectedRange({0, 0});
    const ui::Rect box = e.text->layoutManager().boundingRect({9, 1});
    ui::MouseEvent right;
    right.button = ui::MouseEvent::Button::right;
    right.location = e.text->convertToRoot(
        {box.midX() + e.text->textContainerOrigin().x, box.midY() + e.text->textContainerOrigin().y});
    auto menu = e.text->attachmentMenu(right);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->choose({u"Convert to Rich Link"}));
    EXPECT_EQ(e.note(), "Intro\n\n" + placeholder(address) + "\nend") << "the link's line became the card";
    EXPECT_EQ(e.text->richLinkFetches().size(), 1u);
    ASSERT_TRUE(e.finishFetches());
    const auto filled = MarkdownRichLink::first(e.note());
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->title, "The fetched title");
    EXPECT_EQ(toUTF8(e.mirror), e.note());

    // The host turning cards off takes the item away.
    e.record.allowsRichLinks = false;
    e.record.updateView(*e.scroll, *e.coordinator);
    e.text->setSelectedRange({0, 0});
    e.text->insertText(toUTF16("[again](" + address + ")\n"));
    e.text->setSelectedRange({e.text->textStorage().length(), 0});
    e.layOut();
    const ui::Rect again = e.text->layoutManager().boundingRect({2, 1});
    right.location = e.text->convertToRoot(
        {again.midX() + e.text->textContainerOrigin().x, again.midY() + e.text->textContainerOrigin().y});
    menu = e.text->attachmentMenu(right);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->indexOfTitle(u"Convert to Rich Link"));
}

TEST(EditorRichLinkCards, RefreshRewritesTheCardOnceAndKeepsWhatTheUserChose) {
    Pages pages;
    const std::string address = pages.url("/gated");
    const std::string block = "```richlink\nurl: \"" + address + "\"\ntitle: \"Old title\"\nsize: \"small\"\n```\n";
    CardEditor e(toUTF16("Intro\n\n" + block + "\nend"));
    const auto old = MarkdownRichLink::parse(block);
    ASSERT_TRUE(old);
    const MarkdownLayoutManager::RichLinkHit hit{*old, {7, static_cast<std::int64_t>(block.size())}};
    // From the card's menu, twice in a row: the first to return writes, the second finds the
    // revision moved.
    ASSERT_TRUE(e.text->cardMenu(hit)->choose({u"Refresh Metadata"}));
    ASSERT_TRUE(e.text->cardMenu(hit)->choose({u"Refresh Metadata"}));
    EXPECT_EQ(e.text->richLinkFetches().size(), 2u);
    pages.open();
    ASSERT_TRUE(e.finishFetches());
    EXPECT_EQ(e.transactions, 1);
    const auto fresh = MarkdownRichLink::first(e.note());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->title, "The fetched title");
    EXPECT_EQ(fresh->size, MarkdownRichLinkSize::small) << "the chosen size stays";
    EXPECT_EQ(toUTF8(e.mirror), e.note());

    // A refresh whose page has nothing new changes nothing, and one whose page fails neither.
    const int transactions = e.transactions;
    const std::string now = e.note();
    auto current = MarkdownRichLink::first(now);
    const auto range = e.text->string().find(u"```richlink");
    const MarkdownLayoutManager::RichLinkHit same{
        *current, {static_cast<std::int64_t>(range), static_cast<std::int64_t>(current->markdown().size())}};
    e.coordinator->refreshRichLink(same);
    MarkdownLayoutManager::RichLinkHit failing = same;
    failing.metadata.url = pages.url("/missing");
    e.coordinator->refreshRichLink(failing);
    ASSERT_TRUE(e.finishFetches());
    EXPECT_EQ(e.note(), now);
    EXPECT_EQ(e.transactions, transactions);

    // A refresh of a card edited by hand while the page loads changes nothing.
    Pages later;
    const std::string slow = later.url("/gated");
    CardEditor edited(toUTF16("Intro\n\n```richlink\nurl: \"" + slow + "\"\ntitle: \"Old\"\n```\n"));
    const auto card = MarkdownRichLink::first(edited.note());
    edited.coordinator->refreshRichLink({*card, {7, static_cast<std::int64_t>(card->markdown().size())}});
    const auto title = static_cast<std::int64_t>(edited.note().find("Old"));
    edited.text->setSelectedRange({title, 3});
    edited.text->insertText(u"Mine");
    const std::string mine = edited.note();
    later.open();
    ASSERT_TRUE(edited.finishFetches());
    EXPECT_EQ(edited.note(), mine);

    // A locked view offers no refresh and starts none.
    edited.record.isEditable = false;
    edited.record.updateView(*edited.scroll, *edited.coordinator);
    edited.coordinator->refreshRichLink({*card, {7, static_cast<std::int64_t>(card->markdown().size())}});
    EXPECT_TRUE(edited.text->richLinkFetches().empty());
}

// The placeholder card with its spinner, light and dark, saved for a person to look at; the check
// catches a spinner that does not draw.
TEST(EditorRichLinkCards, ThePlaceholderCardWithItsSpinnerInAPicture) {
    testing::ensureQtApplication();
    Pages pages;
    CardEditor e(u"# Reading list\n\nPasted a moment ago:\n\n", false, 700);
    e.text->setSelectedRange({e.text->textStorage().length(), 0});
    ASSERT_TRUE(e.paste(pages.url("/gated")));
    e.layOut();
    RichLinkFetchSpinner* spinner = e.text->richLinkFetches().begin()->second.spinner;
    for (int i = 0; i < 4; ++i) {
        e.clock->advance(ui::ProgressIndicator::stepInterval);
        e.queue.runDue();
    }
    const double height = 260;
    e.scroll->setFrame({0, 0, 700, height});
    e.layOut();
    const ui::Rect spot = e.text->convertToRoot(spinner->frame());
    for (const bool dark : {false, true}) {
        const ui::Appearance appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light);
        e.host.setAppearance(appearance);
        const auto draw = [&](bool withSpinner) {
            spinner->setHidden(!withSpinner);
            return testing::pictureOnTextBackground(700, height, appearance, [&](ui::GraphicsContext& context) {
                e.host.display(context, {0, 0, 700, height});
            });
        };
        const QImage without = draw(false);
        const QImage image = draw(true);
        const std::string name = dark ? "dark" : "light";
        ASSERT_TRUE(image.save(
            QString::fromStdString((testing::screenshotFolder() / ("editor-card-spinner-" + name + ".png")).string())));
        long changed = 0;
        for (int y = static_cast<int>(spot.minY()); y < static_cast<int>(spot.maxY()); ++y)
            for (int x = static_cast<int>(spot.minX()); x < static_cast<int>(spot.maxX()); ++x)
                if (image.pixel(x, y) != without.pixel(x, y)) ++changed;
        EXPECT_GT(changed, 20) << name << ": the spinner draws over its card";
    }
    pages.open();
    ASSERT_TRUE(e.finishFetches());
}

}  // namespace
}  // namespace tovu
