/*
 * Drives the model behind the share sheet with made-up item providers, a clock moved by hand and a
 * main queue that runs when the test says so. Loading reads the providers and fetches the link
 * card away from the main queue, and the results come back through it. The tests therefore pump
 * the queue until the model reports that it is done, then compare its capture with the
 * capture.json it wrote. Several tests hold a provider or a fetch half way, and save, cancel or
 * release the model meanwhile.
 */
#include "TovuShareCapture/Model/ShareCaptureModel.h"

#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"

#include "TovuPlatform/types/UniformType.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using platform::UniformType;

// Holds a slow provider or fetch until the test has done what it does meanwhile. Bounded, so that
// a model that waits for the held work fails the test instead of hanging it.
class Gate {
public:
    // The flag is changed under the mutex, so a waiter cannot check it, miss the notification and
    // then sleep.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns at once if the gate is already open, and false if it is still closed after ten
    // seconds.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts the atomic replacements of capture.json in a folder, as inotifywait sees them.
class ReplacementCounter {
public:
    // Starts inotifywait as a child process and returns once it is watching, so the folder has to
    // exist by then. What happened in the folder earlier is not counted.
    explicit ReplacementCounter(const std::filesystem::path& folder, const std::filesystem::path& log)
        : folder_(folder), log_(log) {
        const auto ready = log.string() + ".ready";
        pid_ = fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(ready.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The events go to the log, and the messages go to a file of their own, where the
            // parent looks for the one that says the watch stands.
            dup2(out, 1);
            dup2(err, 2);
            // An atomic replacement ends with a rename into the folder, which is reported as
            // moved_to. The format makes each line read like "MOVED_TO capture.json".
            execlp("inotifywait", "inotifywait", "-m", "-e", "moved_to", "--format", "%e %f", folder.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit ends the child without
            // running the test process's clean-up a second time.
            _exit(127);
        }
        // Without this wait, a replacement made straight after the constructor could come before
        // the watch and be missed.
        EXPECT_TRUE(testing::eventually([&] {
            std::ifstream stream(ready);
            std::string text((std::istreambuf_iterator<char>(stream)), {});
            return text.find("established") != std::string::npos;
        })) << "inotifywait never watched";
    }
    ~ReplacementCounter() {
        // After a failed fork the id is -1, and kill would then signal every process it may. The
        // waitpid collects the child, so no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Moves a marker into the folder and waits until inotifywait logged it: it reports the events
    // in order, so every replacement made before is in the log by then.
    int count() const {
        // Made outside the watched folder and then renamed into it, because writing it there
        // directly would raise no moved_to event. The parent folder is used so that the rename
        // stays on one file system.
        const auto source = folder_.parent_path() / ".counted";
        const auto marker = folder_ / ".counted";
        testing::writeFile(source, "");
        std::filesystem::rename(source, marker);
        std::vector<std::string> lines;
        testing::eventually([&] {
            std::ifstream stream(log_);
            // The whole log is read again on each try, so the lines of the last try have to go
            // first.
            lines.clear();
            for (std::string line; std::getline(stream, line);) lines.push_back(line);
            return std::find(lines.begin(), lines.end(), "MOVED_TO .counted") != lines.end();
        });
        std::filesystem::remove(marker);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "MOVED_TO .counted"), lines.end()) << "inotifywait fell silent";
        return static_cast<int>(std::count(lines.begin(), lines.end(), "MOVED_TO capture.json"));
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

class ShareCaptureModelTests : public ::testing::Test {
protected:
    // Unless a test brings its own fetch, the fetch counts its calls and answers with fetched_,
    // without any network. Without an inbox the option stays empty, as it is when the shared
    // folder cannot be had.
    std::shared_ptr<ShareCaptureModel> makeModel(bool withInbox = true, ShareCaptureModel::Fetch fetch = nullptr) {
        ShareCaptureModel::Options options;
        if (withInbox) options.inbox = SharedCaptureInbox(folder_ / "ShareInbox");
        options.mainQueue = &queue_;
        options.fetch =
            fetch ? std::move(fetch)
                  : ShareCaptureModel::Fetch([this](const platform::URL&, const platform::CancellationToken&) {
                        ++fetches_;
                        return fetched_;
                    });
        return ShareCaptureModel::make(std::move(options));
    }

    // Pumps the queue until the model calls back. The work is over when this returns, which also
    // matters because the callback writes to a local variable.
    void load(ShareCaptureModel& model, std::vector<ExtensionItem> items) {
        bool done = false;
        model.load(std::move(items), [&] { done = true; });
        ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return done; }));
    }

    // Parses capture.json itself instead of asking the inbox or the model, so it shows what
    // another process would find. Gives nothing if there is no file.
    std::optional<SharedCapture> onDisk(const ShareCaptureModel& model) {
        const auto file = folder_ / "ShareInbox" / model.capture().id.uuidString() / "capture.json";
        if (!std::filesystem::exists(file)) return std::nullopt;
        return nlohmann::json::parse(testing::readFile(file)).get<SharedCapture>();
    }

    static ExtensionItem item(std::vector<std::shared_ptr<ItemProvider>> providers,
                              std::optional<std::string> title = {}, std::optional<std::string> content = {}) {
        return ExtensionItem{std::move(providers), std::move(title), std::move(content)};
    }

    // Declared before the queue, which takes its time from it. Delays pass only when a test
    // advances the clock.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue_{clock_};
    testing::TemporaryDirectory folder_;
    std::optional<MarkdownRichLink> fetched_;
    // Atomic because the fetch does not run on the thread that drives the main queue.
    std::atomic<int> fetches_ = 0;
};

// The keys come at 0, 100 and 200 ms, and each one puts the write off again. It is due 400 ms
// after the last, at 600 ms: at 599 the file still has the empty text, at 600 it has "Hey".
TEST_F(ShareCaptureModelTests, aTypingBurstIsWrittenOnceAfterItsLastKey) {
    auto model = makeModel();
    load(*model, {});
    EXPECT_EQ(model->problem(), "Tovu couldn\u2019t read what was shared. Anything you type here is still saved.");
    // Started after loading, so that what the load wrote is not counted and the folder to watch is
    // there.
    const ReplacementCounter counter(folder_ / "ShareInbox" / model->capture().id.uuidString(), folder_ / "events");
    model->setTypedText("H");
    clock_->advance(100ms);
    queue_.runDue();
    model->setTypedText("He");
    clock_->advance(100ms);
    queue_.runDue();
    model->setTypedText("Hey");
    model->setTypedText("Hey");
    clock_->advance(399ms);
    queue_.runDue();
    // The capture file exists since the load, with an empty text. None of the three keys has been
    // written yet.
    EXPECT_EQ(onDisk(*model)->typedText, "");
    clock_->advance(1ms);
    queue_.runDue();
    EXPECT_EQ(onDisk(*model)->typedText, "Hey");
    EXPECT_EQ(counter.count(), 1);
}

TEST_F(ShareCaptureModelTests, saveSoonAfterAKeyWritesOnceWithIt) {
    auto model = makeModel();
    load(*model, {});
    const ReplacementCounter counter(folder_ / "ShareInbox" / model->capture().id.uuidString(), folder_ / "events");
    model->setTypedText("Remember this");
    clock_->advance(100ms);
    queue_.runDue();
    model->save();
    // Goes well past the moment when the key's own write was due. The save has to have taken its
    // place, or the count below would be 2.
    clock_->advance(2s);
    queue_.runDue();
    const auto saved = onDisk(*model);
    EXPECT_EQ(saved->state, SharedCapture::State::ready);
    EXPECT_EQ(saved->typedText, "Remember this");
    EXPECT_EQ(counter.count(), 1);
    // A finished capture is never written again.
    model->setTypedText("later");
    clock_->advance(1s);
    queue_.runDue();
    EXPECT_EQ(onDisk(*model)->typedText, "Remember this");
}

TEST_F(ShareCaptureModelTests, readsAddressesTextsAndTitles) {
    fetched_ = MarkdownRichLink::placeholder(*platform::URL::parse("https://example.com/a"));
    fetched_->title = "Fetched title";
    {
        // A lone address in text is the address.
        auto model = makeModel();
        load(*model, {item({ItemProvider::withText("  https://example.com/a \n")})});
        EXPECT_EQ(model->capture().sourceURL, "https://example.com/a");
        EXPECT_EQ(model->capture().sharedText, std::nullopt);
        EXPECT_EQ(model->capture().title, "Fetched title");
        EXPECT_EQ(model->link()->title, "Fetched title");
        // The title, the card and the link have to come from the same fetch, and the next line
        // checks that the capture file holds all of it.
        EXPECT_EQ(model->capture().card, model->link()->markdown());
        EXPECT_EQ(onDisk(*model), model->capture());
        EXPECT_FALSE(model->isResolvingLink());
    }
    {
        // The first address wins; a text equal to the card's title is dropped; a file address is none.
        auto fileURL = std::make_shared<ItemProvider>();
        fileURL->registerItem("public.url", [] { return ItemProvider::Answer{ItemPayload::url("file:///tmp/x"), {}}; });
        auto model = makeModel();
        // Three titles compete here: the item's own loses to the one of the card, and the content
        // text that repeats the card's title is not kept as shared text.
        load(*model, {item({fileURL, ItemProvider::withURL("https://example.com/a"),
                            ItemProvider::withURL("https://other.example/")},
                           std::string("  Item title "), std::string("Fetched title"))});
        EXPECT_EQ(model->capture().sourceURL, "https://example.com/a");
        EXPECT_EQ(model->capture().sharedText, std::nullopt);
        EXPECT_EQ(model->capture().title, "Fetched title");
    }
    {
        // A page head of the same address fills the card without a fetch.
        const int before = fetches_;
        // The page has a title and no head, so the head is made from it with "&" and "<" escaped.
        // The title checked below has them back as plain characters.
        auto page = std::make_shared<ItemProvider>();
        page->registerItem(std::string(UniformType::propertyList().identifier()), [] {
            return ItemProvider::Answer{
                ItemPayload::dictionaryValue({{"NSExtensionJavaScriptPreprocessingResultsKey",
                                               {{"url", "https://page.example/p"}, {"title", "Fish & <Chips>"}}}}),
                {}};
        });
        auto model = makeModel();
        bool everResolving = false;
        // Remembers whether the link was being resolved at any moment. Asking at the end would not
        // do, as it is false by then in either case.
        model->setObserver([&] { everResolving = everResolving || model->isResolvingLink(); });
        load(*model, {item({page, ItemProvider::withText("https://page.example/p")})});
        EXPECT_EQ(fetches_, before);
        EXPECT_FALSE(everResolving);
        EXPECT_EQ(model->capture().title, "Fish & <Chips>");
        EXPECT_EQ(model->link()->url, "https://page.example/p");
    }
    {
        // A page head of another address, or one that is a bot check, is not used: the card is fetched.
        const auto pageOf = [](std::string url, std::string head) {
            auto provider = std::make_shared<ItemProvider>();
            provider->registerItem(std::string(UniformType::propertyList().identifier()), [url, head] {
                return ItemProvider::Answer{
                    ItemPayload::dictionaryValue(
                        {{"NSExtensionJavaScriptPreprocessingResultsKey", {{"url", url}, {"head", head}}}}),
                    {}};
            });
            return provider;
        };
        // The first page fails by its address. The second has the right address, but its title is
        // the one a bot check shows.
        for (const auto& provider : {pageOf("https://elsewhere.example/", "<title>Elsewhere</title>"),
                                     pageOf("https://example.com/a", "<title>Just a moment\u2026</title>")}) {
            const int before = fetches_;
            auto model = makeModel();
            load(*model, {item({ItemProvider::withURL("https://example.com/a"), provider})});
            EXPECT_EQ(fetches_, before + 1);
            EXPECT_EQ(model->capture().title, "Fetched title");
            EXPECT_EQ(onDisk(*model)->card, model->link()->markdown());
        }
    }
    {
        // Text equal to the address is no shared text; an ftp address is kept but never fetched.
        auto model = makeModel(true, [](const platform::URL& url, const platform::CancellationToken& token) {
            return MarkdownRichLinkFetcher::fetch(url, false, token);
        });
        load(*model, {item({ItemProvider::withURL("ftp://files.example/x"),
                            ItemProvider::withText(" ftp://files.example/x ")})});
        EXPECT_EQ(model->capture().sourceURL, "ftp://files.example/x");
        EXPECT_EQ(model->capture().sharedText, std::nullopt);
        EXPECT_EQ(model->capture().title, "files.example");
    }
}

TEST_F(ShareCaptureModelTests, stagesFilesAndReportsTheLastFailure) {
    testing::writeFile(folder_ / "source/Scan.final.pdf", "%PDF");
    // The good file stands between two failing ones, so neither failure may stop the reading. The
    // message has to be from the second, as a later problem replaces an earlier one.
    auto good = std::make_shared<ItemProvider>();
    good->suggestedName = "Scan.final.pdf";
    good->registerTemporaryFile("com.adobe.pdf", folder_ / "source/Scan.final.pdf");
    auto failing = [](std::string message) {
        auto provider = std::make_shared<ItemProvider>();
        provider->registerItem("public.jpeg", [message] { return ItemProvider::Answer{std::nullopt, message}; });
        return provider;
    };
    auto model = makeModel();
    load(*model, {item({failing("first failure"), good, failing("second failure")}, std::string("Ignored title"))});
    ASSERT_EQ(model->capture().files.size(), 1u);
    EXPECT_EQ(model->capture().files[0].preferredName, "Scan.final.pdf");
    // The file's name goes before the item's title. Only the last extension is cut off, so
    // "Scan.final.pdf" gives "Scan.final".
    EXPECT_EQ(model->capture().title, "Scan.final");
    EXPECT_EQ(model->problem(),
              "One of the shared files could not be saved, so it will not be in the note: second failure");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "source/Scan.final.pdf"));  // the provider's copy is gone
    EXPECT_EQ(testing::readFile(folder_ / "ShareInbox" / model->capture().id.uuidString() / "files/Scan.final.pdf"),
              "%PDF");
}

// Text can still be held in memory, but a file has nowhere to be staged and is left out. Asking
// for a place to record fails with a message fit for the user.
TEST_F(ShareCaptureModelTests, withoutAnInboxNothingIsKept) {
    testing::writeFile(folder_ / "a.pdf", "%PDF");
    auto model = makeModel(false);
    EXPECT_TRUE(model->isUnavailable());
    load(*model, {item({ItemProvider::withFile(folder_ / "a.pdf", "com.adobe.pdf"), ItemProvider::withText("Words")})});
    EXPECT_TRUE(model->capture().files.empty());
    EXPECT_EQ(model->capture().sharedText, "Words");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ShareInbox"));
    EXPECT_THROW(model->recordingURL(), ShareCaptureError);
    // EXPECT_THROW above checks the type alone, so the call is made again to compare the message.
    try {
        model->recordingURL();
    } catch (const ShareCaptureError& error) {
        EXPECT_STREQ(error.what(), "Tovu\u2019s shared folder is not available");
    }
}

// A saved capture's shared text is in the inbox, where the filing reads it; the model lets go
// of its own copy, which would otherwise stay alive beside the filing's. Without an inbox the
// text has nowhere else to be and stays.
TEST_F(ShareCaptureModelTests, aSavedTextIsKeptByTheInboxAlone) {
    // One text short enough for the capture file and one a single byte over the limit, which goes
    // into a file of its own.
    const std::string texts[] = {"Words", std::string(SharedCapture::inlineSharedTextLimit + 1, 'w')};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        auto model = makeModel();
        load(*model, {item({ItemProvider::withText(text)})});
        // The model has to hold the text before the save, or finding none afterwards would prove
        // nothing.
        ASSERT_EQ(model->capture().sharedText, text);
        model->save();
        EXPECT_EQ(model->capture().sharedText, std::nullopt);
        // A new inbox object on the same folder, so the text comes from disk and not from anything
        // the model still has.
        const auto staged = SharedCaptureInbox(folder_ / "ShareInbox").staged(model->capture().id);
        ASSERT_TRUE(staged.has_value());
        EXPECT_EQ(staged->capture.state, SharedCapture::State::ready);
        EXPECT_EQ(staged->capture.sharedText, text);
    }
    auto unkept = makeModel(false);
    load(*unkept, {item({ItemProvider::withText("Words")})});
    unkept->save();
    EXPECT_EQ(unkept->capture().sharedText, "Words");
}

// Once read, the providers offer nothing more: their copies of what was shared go with the read,
// not with the pool's tasks that answered it, which a busy machine may keep waiting for a core
// until after the capture is filed.
TEST_F(ShareCaptureModelTests, theProvidersLetGoOfWhatWasSharedOnceItIsRead) {
    auto model = makeModel();
    // The test keeps the provider alive, so the checks below show that it was emptied and not
    // merely destroyed.
    const auto provider = ItemProvider::withText("A shared chapter");
    load(*model, {item({provider})});
    EXPECT_EQ(model->capture().sharedText, "A shared chapter");
    EXPECT_TRUE(provider->registeredTypeIdentifiers().empty());
    EXPECT_FALSE(provider->canLoadString());
}

TEST_F(ShareCaptureModelTests, dictationChoicesAndTheVoiceNote) {
    auto model = makeModel();
    load(*model, {item({ItemProvider::withText("shared")})});
    // Dictated pieces are trimmed and joined by one space: "  hello " gives "hello", the blank
    // piece adds nothing, and "world" makes it "hello world".
    model->appendDictation("  hello ");
    model->appendDictation(" ");
    model->appendDictation("world");
    // The clock was not moved, so dictated text is written straight away and not after the pause
    // that typed text waits for.
    EXPECT_EQ(onDisk(*model)->typedText, "hello world");
    model->reviseDictation("world", "w\u00F6rld");
    EXPECT_EQ(model->typedText(), "hello w\u00F6rld");
    // A key typed after the dictation makes the text the user's own, so the late revision below
    // has to leave it alone.
    model->setTypedText("hello w\u00F6rld!");
    model->reviseDictation("w\u00F6rld", "x");
    EXPECT_EQ(model->typedText(), "hello w\u00F6rld!");

    // Choosing the note mode names no folder. The destination is then the vault's root, which does
    // not count as one the user picked.
    model->choose(CaptureMode::note);
    EXPECT_EQ(model->destination(), SharedCaptureDestination::vaultRoot());
    EXPECT_FALSE(model->hasDestination());
    model->choose(std::string("Work"));
    EXPECT_EQ(onDisk(*model)->destination, SharedCaptureDestination::newNote("Work"));

    const auto audio = model->recordingURL();
    // Stands in for the recorder, which would have left its file at this path before reporting
    // that it is finished.
    testing::writeFile(audio, "aac");
    model->recordingFinished(3.5);
    EXPECT_EQ(onDisk(*model)->audioDuration, 3.5);
    model->discardRecording();
    // Both have to go, the recording and its length. A length left in the capture file would speak
    // of audio that is no longer there.
    EXPECT_FALSE(std::filesystem::exists(audio));
    EXPECT_EQ(onDisk(*model)->audioDuration, std::nullopt);
}

// flock runs in a process of its own and, with -n, fails at once if the lock is held. It fails
// even after the save and succeeds once the model is gone, so the lock ends with the model and not
// with the capture.
TEST_F(ShareCaptureModelTests, theModelHoldsItsLeaseForItsWholeLife) {
    auto model = makeModel();
    const auto lock = folder_ / "ShareInbox" / model->capture().id.uuidString() / ".open";
    load(*model, {});
    model->save();
    EXPECT_FALSE(testing::runCommand("flock -n '" + lock.string() + "' true").succeeded);
    model.reset();
    EXPECT_TRUE(testing::runCommand("flock -n '" + lock.string() + "' true").succeeded);
}

TEST_F(ShareCaptureModelTests, aModelReleasedWhileItReadsIsLeftAlone) {
    // Declared before the model and the providers, whose closures refer to these by reference and
    // may still run after the model is released.
    Gate fetchMayEnd;
    std::atomic<bool> fetched = false;
    std::atomic<int> texts = 0;
    auto model = makeModel(true, [&](const platform::URL&, const platform::CancellationToken&) {
        fetchMayEnd.wait();
        fetched = true;
        return std::optional<MarkdownRichLink>();
    });
    auto text = std::make_shared<ItemProvider>();
    text->registerItem("public.plain-text", [&] {
        ++texts;
        return ItemProvider::Answer{ItemPayload::text("late"), {}};
    });
    model->load({item({ItemProvider::withURL("https://example.com/x"), text})});
    // Makes sure the model is released in the middle of the fetch, which the gate holds until
    // after the reset.
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return model->isResolvingLink(); }));
    model.reset();
    fetchMayEnd.open();
    // Waits for both closures to end before going on, the text being asked for even though its
    // model is gone.
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fetched.load() && texts == 1; }));
    // Runs whatever the finished work still posted to the queue. A callback that used the released
    // model would do so here.
    testing::settleMainQueue(queue_);

    // Released while its provider is being asked: the answer comes to no model.
    std::atomic<bool> asked = false;
    Gate anotherMayEnd;
    // Now the provider itself is held while it answers, where the first part held the fetch.
    auto anotherText = std::make_shared<ItemProvider>();
    anotherText->registerItem("public.plain-text", [&] {
        asked = true;
        anotherMayEnd.wait();
        ++texts;
        return ItemProvider::Answer{ItemPayload::text("late"), {}};
    });
    auto another = makeModel();
    another->load({item({anotherText})});
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return asked.load(); }));
    another.reset();
    anotherMayEnd.open();
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return texts == 2; }));
    testing::settleMainQueue(queue_);
}

// Two gates fix the order: the provider is asked, then the model discards everything, and only
// then does the file arrive. Staging it at that point would bring back the folder that was just
// removed.
TEST_F(ShareCaptureModelTests, cancelWhileAFileIsHandedOverLeavesNoFolder) {
    testing::writeFile(folder_ / "slow.pdf", "%PDF");
    Gate asked;
    Gate discarded;
    auto slow = std::make_shared<ItemProvider>();
    slow->registerItem("com.adobe.pdf", [&] {
        asked.open();
        discarded.wait();
        return ItemProvider::Answer{ItemPayload::file(folder_ / "slow.pdf"), {}};
    });
    auto model = makeModel();
    bool done = false;
    model->load({item({slow})}, [&] { done = true; });
    // Waits on the test's own thread without pumping the queue, which works because the provider
    // is asked on another one.
    ASSERT_TRUE(asked.wait());
    model->discardEverything();
    discarded.open();
    // The load has to call back even after a cancel, so that a caller waiting for it is not left
    // hanging.
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return done; }));
    testing::settleMainQueue(queue_);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ShareInbox" / model->capture().id.uuidString()));
}

TEST_F(ShareCaptureModelTests, cancelWhileTheCardIsFetchedLeavesNoFolder) {
    testing::LoopbackServer server;
    server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        // Holds the answer until the test releases it, so the cancel is certain to come in the
        // middle of the fetch.
        server.stallUntilReleased();
        response.set_content("<title>Late</title>", "text/html");
    });
    server.start();
    // The real fetcher is used with the model's cancellation token, so that a cancel reaches a
    // request under way.
    auto model = makeModel(true, [](const platform::URL& url, const platform::CancellationToken& token) {
        return MarkdownRichLinkFetcher::fetch(url, false, token);
    });
    bool done = false;
    model->load({item({ItemProvider::withURL(server.url("/slow"))})}, [&] { done = true; });
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return model->isResolvingLink(); }));
    const auto folder = folder_ / "ShareInbox" / model->capture().id.uuidString();
    // The folder has to be there first, or its absence after the discard would mean nothing.
    EXPECT_TRUE(std::filesystem::exists(folder));
    model->discardEverything();
    // Gone as soon as the discard returns, without waiting for the fetch to end.
    EXPECT_FALSE(std::filesystem::exists(folder));
    server.release();
    ASSERT_TRUE(testing::runMainQueueUntil(
        queue_, [&] { return done; }, 10s));
    testing::settleMainQueue(queue_);
    // Checked again once the load has ended and the queue is empty, because a card arriving late
    // would otherwise write the capture file and make the folder anew.
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The lease lasts as long as the model, even when the folder it was taken in has been deleted.
    EXPECT_TRUE(model->holdsLease());
}

}  // namespace
}  // namespace tovu
