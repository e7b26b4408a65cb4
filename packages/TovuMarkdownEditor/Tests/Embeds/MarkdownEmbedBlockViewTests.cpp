/*
 * Drives single embed cards directly, without a text view or a host, and checks their geometry,
 * presses, playback, menus and descriptions. Sound and video files are made with ffmpeg, and sound
 * is mixed into a null sink. A card reads its file in the background and answers on the main
 * queue, so tests that need a length or an aspect run that queue until the value is there.
 * Playback goes through one shared coordinator, which is state that outlives a test: tests that
 * play something hold a SessionCount, which stops playback before and after and counts how often
 * the audio session is taken and given back.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPlayback.h"

#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using ui::Rect;

platform::MainQueue& mainQueue() { return platform::MainQueue::shared(); }

using tovu::testing::ffmpeg;

// Media made once for every test here: 120 s of sound and a 16:9 clip.
struct Media {
    // Must stay the first member: the two paths below are initialised from it, in order of
    // declaration.
    testing::TemporaryDirectory folder;
    fs::path talk = folder / "talk.m4a";
    fs::path clip = folder / "clip.mp4";
    // The files are written here, so making a Media is slow; media() does it once for the whole
    // process.
    Media() {
        ffmpeg("-f lavfi -i sine=frequency=440:duration=120 -c:a aac", talk);
        ffmpeg("-f lavfi -i color=c=red:s=320x180:r=10:d=1 -c:v libx264 -pix_fmt yuv420p", clip);
    }
};
const Media& media() {
    // Made on first use and never deleted, so no destructor runs at exit and the paths stay usable
    // for a card that is still reading its file.
    static const Media* made = new Media();
    return *made;
}

// The sound goes to a null sink, so nothing needs a sound server.
struct Sink {
    // Borrowed: the mixer owns the sink, so this pointer is good only while the mixer lives.
    platform::NullSink* sink = nullptr;
    std::shared_ptr<platform::AudioMixer> mixer;
    Sink() {
        auto owned = std::make_unique<platform::NullSink>();
        // The pointer is taken before the move, which leaves `owned` empty.
        sink = owned.get();
        mixer = platform::AudioMixer::make(std::move(owned));
    }
};

// Makes a card without a recording describer. The mixer is set before the card is handed out, so
// it is in place before a first press can create a player. The default frame of 300 x 74 is the
// one the transport positions in the tests below are worked out from.
std::unique_ptr<MarkdownEmbedBlockView> card(const std::string& source, const fs::path& url, MarkdownEmbedKind kind,
                                             const Sink& sink, Rect frame = {0, 0, 300, 74}) {
    auto view = std::make_unique<MarkdownEmbedBlockView>(source, url, kind, nullptr);
    view->playerOptions.mixer = sink.mixer;
    view->setFrame(frame);
    return view;
}

// Counts the audio session's bracketing for one test.
struct SessionCount {
    int activations = 0;
    int deactivations = 0;
    // Playback left over from an earlier test is stopped before the counters are hooked in, so its
    // end is not counted here. The two closures hold `this`, so the object has to stay where it
    // was made.
    SessionCount() {
        MarkdownEmbedPlayback::shared().stopAll();
        MarkdownEmbedAudioSession::current() = {[this] { ++activations; }, [this] { ++deactivations; }};
    }
    // Stops playback while the counters are still alive, then puts the system session back, so no
    // closure pointing at this object stays behind. Tests declare it before their cards, so the
    // cards are destroyed first.
    ~SessionCount() {
        MarkdownEmbedPlayback::shared().stopAll();
        MarkdownEmbedAudioSession::current() = MarkdownEmbedAudioSession::system();
    }
};

TEST(MarkdownEmbedBlockView, TransportGeometryFollowsTheCardsSize) {
    Sink sink;
    struct Case {
        MarkdownEmbedKind kind;
        Rect frame;
        Rect title, strip, media;
        MarkdownEmbedBlockView::Transport transport;
    };
    // For the 300 x 74 audio card the strip is the bottom 44 points, with its middle at y 52: the
    // 24-point buttons start at 40, the 26-point one at 39. From the left, 12 + 24 + 12 = 48, 48 +
    // 26 + 12 = 86 and 86 + 24 + 12 = 122. The right-hand box starts at 300 - 12 - 38 = 250, and
    // the track fills 168 to 242, 8 points clear of the boxes on both sides. A video's strip is 40
    // high and the picture gets the rest.
    const Case cases[] = {
        {MarkdownEmbedKind::audio,
         {0, 0, 300, 74},
         {12, 12, 276, 18},
         {0, 30, 300, 44},
         {},
         {{12, 40, 24, 24},
          {48, 39, 26, 26},
          {86, 40, 24, 24},
          {122, 44, 38, 16},
          {168, 50, 74, 4},
          {250, 44, 38, 16}}},
        // Too narrow for a track (it would be 4 wide); the other five stay.
        {MarkdownEmbedKind::audio,
         {0, 0, 230, 74},
         {12, 12, 206, 18},
         {0, 30, 230, 44},
         {},
         {{12, 40, 24, 24}, {48, 39, 26, 26}, {86, 40, 24, 24}, {122, 44, 38, 16}, {}, {180, 44, 38, 16}}},
        {MarkdownEmbedKind::audio, {0, 0, 24, 74}, {12, 12, 0, 18}, {0, 30, 24, 44}, {}, {}},
        {MarkdownEmbedKind::video,
         {0, 0, 400, 300},
         {},
         {0, 260, 400, 40},
         {0, 0, 400, 260},
         {{12, 268, 24, 24},
          {48, 267, 26, 26},
          {86, 268, 24, 24},
          {122, 272, 38, 16},
          {168, 278, 174, 4},
          {350, 272, 38, 16}}},
        {MarkdownEmbedKind::file, {0, 0, 300, 40}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        auto view = card("x", media().talk, c.kind, sink, c.frame);
        EXPECT_EQ(view->titleRect(), c.title) << c.frame.width();
        EXPECT_EQ(view->transportRect(), c.strip) << c.frame.width();
        EXPECT_EQ(view->mediaRect(), c.media) << c.frame.width();
        EXPECT_EQ(view->transport(), c.transport) << c.frame.width();
        // The card reads its media's length on the shared pool: the test ends once that answer is
        // in, not while the read may still run as the process exits.
        if (c.kind != MarkdownEmbedKind::file) {
            // A file card has no length to wait for, so waiting on one would run until the time
            // limit.
            EXPECT_TRUE(testing::runMainQueueUntil(mainQueue(), [&] { return view->duration().has_value(); }));
        }
    }
}

TEST(MarkdownEmbedBlockView, PlaysToTheEndSeeksAndScrubsWithinTheLength) {
    SessionCount session;
    Sink sink;
    // The card is 300 x 74, so its play button is {48, 39, 26, 26} and its track {168, 50, 74, 4}.
    auto view = card("talk.m4a", media().talk, MarkdownEmbedKind::audio, sink);
    ASSERT_TRUE(testing::runMainQueueUntil(mainQueue(), [&] { return view->duration().has_value(); }));
    EXPECT_NEAR(*view->duration(), 120, 0.05);
    EXPECT_EQ(view->subtitle(), "02:00");
    EXPECT_EQ(view->player(), nullptr) << "a card only shown has no player";

    const auto t = view->transport();
    const ui::Point play{t.play.midX(), t.play.midY()};
    // The button's top is at y 39, so this press lands at 32 and the next one at 34.
    view->handlePress({play.x, t.play.minY() - 7});
    EXPECT_FALSE(view->isPlaying()) << "7 points above the button is outside it";
    view->handlePress({play.x, t.play.minY() - 5});
    EXPECT_TRUE(view->isPlaying()) << "the button takes presses 6 points around it";
    EXPECT_EQ(MarkdownEmbedPlayback::shared().current(), view.get());

    // A tick within 0.05 s of the end stops playback and tells the coordinator.
    view->tick(119.95);
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(MarkdownEmbedPlayback::shared().current(), nullptr);
    EXPECT_EQ(session.deactivations, 1);
    // Played to its end, play starts again from the beginning.
    view->togglePlayback();
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(view->elapsed(), 0);
    EXPECT_NEAR(view->player()->currentTime(), 0, 0.01);
    // Paused again, so that the seeks and the scrub below are checked on a card that is not
    // playing.
    view->togglePlayback();

    struct Step {
        double at;
        std::string button;
        double to;
    };
    // The buttons jump 15 seconds and stop at the ends: 10 - 15 becomes 0, 110 + 15 becomes 120,
    // and 60 - 15 is 45.
    for (const Step& s : {Step{10, "back", 0}, Step{110, "forward", 120}, Step{60, "back", 45}}) {
        // The tick moves the card's own time while the player stays where it was, so the jump is
        // seen to start from the time the card shows and to carry the player along.
        view->tick(s.at);
        const Rect& r = s.button == "back" ? t.back : t.forward;
        view->handlePress({r.midX(), r.midY()});
        EXPECT_EQ(view->elapsed(), s.to) << s.at << " " << s.button;
        EXPECT_NEAR(view->player()->currentTime(), s.to, 0.01);
    }

    // Scrubbing: a press 10 points above the track starts it; drags past the ends clamp; after the
    // mouse-up a drag does nothing. 10 points beside its end is outside.
    view->handlePress({t.track.maxX() + 10, t.track.midY()});
    EXPECT_FALSE(view->isScrubbing());
    view->mouseDown({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {t.track.midX(), t.track.minY() - 10}});
    EXPECT_TRUE(view->isScrubbing());
    // The middle of the track is half of 120 seconds.
    EXPECT_NEAR(view->elapsed(), 60, 1e-9);
    // Once a scrub has begun only the x position counts: y 0 is far above the track and the drag
    // still works.
    view->mouseDragged({ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {-500, 0}});
    EXPECT_EQ(view->elapsed(), 0);
    view->mouseDragged({ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {5000, 0}});
    EXPECT_EQ(view->elapsed(), 120);
    view->mouseUp({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {5000, 0}});
    // If the scrub were still on, this drag to the start of the track would set the time to 0.
    view->mouseDragged({ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {t.track.minX(), 0}});
    EXPECT_EQ(view->elapsed(), 120);
    EXPECT_FALSE(view->isPlaying()) << "scrubbing neither starts nor stops playback";
}

TEST(MarkdownEmbedBlockView, OneCardPlaysAtATimeAndTheSessionIsTakenOnce) {
    SessionCount session;
    Sink sink;
    auto a = card("a.m4a", media().talk, MarkdownEmbedKind::audio, sink);
    auto b = card("b.m4a", media().talk, MarkdownEmbedKind::audio, sink);
    MarkdownEmbedPlayback& playback = MarkdownEmbedPlayback::shared();

    a->togglePlayback();
    b->togglePlayback();
    EXPECT_FALSE(a->isPlaying()) << "starting B pauses A";
    EXPECT_FALSE(a->player()->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(playback.current(), b.get());
    // The session passes from A to B without being given back in between, so it has been taken
    // once for the two cards.
    EXPECT_EQ(session.activations, 1);
    // A is no longer current, so a late end from it must not take the session away from B.
    playback.ended(*a);
    EXPECT_EQ(session.deactivations, 0) << "only the current card's end gives the session back";
    b->stopPlayback();
    EXPECT_EQ(session.deactivations, 1);
    // Beginning twice with the same card takes the session once: one activation from before and
    // one here make 2.
    playback.begin(*a);
    playback.begin(*a);
    EXPECT_EQ(session.activations, 2);
    EXPECT_EQ(playback.current(), a.get());

    // A card that goes away without ending leaves no current card; the session stays held until
    // the next stop.
    a.reset();
    EXPECT_EQ(playback.current(), nullptr);
    EXPECT_TRUE(playback.holdsSession());
    // With no current card left, the held session is still given back; the second stopAll finds
    // nothing held and must not count again.
    playback.stopAll();
    EXPECT_EQ(session.deactivations, 2);
    playback.stopAll();
    EXPECT_EQ(session.deactivations, 2);

    // stopEverything stops on the main queue, not at once.
    b->togglePlayback();
    MarkdownEmbedPlayback::stopEverything();
    EXPECT_TRUE(b->isPlaying());
    // The stop was only queued by stopEverything, so it happens when the queue is run.
    mainQueue().runDue();
    EXPECT_FALSE(b->isPlaying());
    EXPECT_FALSE(b->player()->isPlaying());
}

TEST(MarkdownEmbedBlockView, ANewFileStopsPlaybackDropsThePlayerAndIsInspectedAgain) {
    SessionCount session;
    Sink sink;
    testing::TemporaryDirectory folder;
    ffmpeg("-f lavfi -i sine=frequency=440:duration=125 -c:a aac", folder / "long.m4a");
    auto view = card("talk.m4a", media().talk, MarkdownEmbedKind::audio, sink);
    ASSERT_TRUE(testing::runMainQueueUntil(mainQueue(), [&] { return view->duration().has_value(); }));
    view->togglePlayback();
    // Updating to the path the card already has must leave the running player alone, since a
    // restyled note may well name the same file again.
    view->update(media().talk);
    EXPECT_TRUE(view->isPlaying()) << "the same file changes nothing";
    view->update(folder / "long.m4a");
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(view->player(), nullptr);
    EXPECT_EQ(MarkdownEmbedPlayback::shared().current(), nullptr);
    // 125 seconds read as 02:05. Waiting for that text, and not just for some length, tells the
    // new file's answer from the 02:00 of the old one.
    ASSERT_TRUE(testing::runMainQueueUntil(mainQueue(), [&] { return view->subtitle() == "02:05"; }))
        << view->subtitle();
    view->togglePlayback();
    EXPECT_NEAR(*view->player()->duration(), 125, 0.05) << "the next press plays the new file";
}

TEST(MarkdownEmbedBlockView, AVideoReportsTheHeightOfItsPictureOnlyWhenItMoves) {
    Sink sink;
    std::vector<double> reported;
    auto view = std::make_unique<MarkdownEmbedBlockView>("clip.mp4", media().clip, MarkdownEmbedKind::video, nullptr);
    // Set before the first frame, so a report made too early would be caught.
    view->onPreferredHeightChange = [&](double h) { reported.push_back(h); };
    view->setFrame({0, 0, 1, 200});
    ASSERT_TRUE(testing::runMainQueueUntil(mainQueue(), [&] { return view->contentAspect().has_value(); }));
    EXPECT_TRUE(reported.empty()) << "not while the card is a point wide";
    view->setFrame({0, 0, 640, 200});
    view->setFrame({0, 0, 640.4, 200});
    view->setFrame({0, 0, 1200, 200});
    // The clip is 320 x 180, so 640 wide gives 640 * 180 / 320 = 360 for the picture plus 40 for
    // the strip. At 640.4 the height would change by about 0.2, too little to report. At 1200 the
    // picture would be 675 high and is held to 520.
    EXPECT_EQ(reported, (std::vector<double>{400, 560})) << "360 + 40, then capped at 520 + 40";
}

TEST(MarkdownEmbedBlockView, PressesOpenWhatTheCardShowsAndADoubleClickOpensOnce) {
    Sink sink;
    struct Case {
        MarkdownEmbedKind kind;
        int clicks;  // presses of one gesture, counted as the platform counts them
        ui::Point at;
        int opens;
        int noteOpens;
        int toggles;
    };
    // In the 300 x 74 card {61, 52} is the centre of the play button. The video card is 240 high,
    // so its picture is 200 high and {150, 100} is the middle of it.
    const Case cases[] = {
        {MarkdownEmbedKind::file, 1, {150, 20}, 1, 0, 0},
        {MarkdownEmbedKind::file, 2, {150, 20}, 1, 0, 0},  // the second press opens nothing more
        {MarkdownEmbedKind::note, 2, {150, 20}, 0, 1, 0},
        {MarkdownEmbedKind::image, 1, {150, 20}, 0, 0, 0},  // a single press on a picture chip: nothing
        {MarkdownEmbedKind::image, 2, {150, 20}, 1, 0, 0},
        {MarkdownEmbedKind::audio, 2, {150, 20}, 1, 0, 0},   // the title line is no control
        {MarkdownEmbedKind::audio, 2, {61, 52}, 0, 0, 2},    // the play button, twice
        {MarkdownEmbedKind::video, 2, {150, 100}, 0, 0, 2},  // the picture toggles, never opens
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a card left playing by one case is stopped before the next.
        SessionCount session;
        // Whatever its kind, the card gets the same clip and source, so the callbacks can check a
        // fixed path and the whole note target with its heading.
        auto view = card("Project#Goals", media().clip, c.kind, sink,
                         c.kind == MarkdownEmbedKind::video ? Rect{0, 0, 300, 240} : Rect{0, 0, 300, 74});
        int opens = 0, noteOpens = 0, toggles = 0;
        bool wasPlaying = false;
        view->onOpen = [&](const fs::path& url) {
            EXPECT_EQ(url, media().clip);
            ++opens;
        };
        view->onOpenNote = [&](const std::string& target) {
            EXPECT_EQ(target, "Project#Goals");
            ++noteOpens;
        };
        for (int press = 1; press <= c.clicks; ++press) {
            // The press number goes along as the click count, so the second press is seen as part
            // of a double click and not as a new single one.
            view->mouseDown({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, c.at, press});
            view->mouseUp({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, c.at, press});
            // Toggles are counted as changes of the playing state after a press: a double click on
            // the play button starts and then pauses, which makes 2.
            if (view->isPlaying() != wasPlaying) ++toggles;
            wasPlaying = view->isPlaying();
        }
        const std::string label(MarkdownEmbedBlockView::displayName(c.kind) + " " + std::to_string(c.clicks));
        EXPECT_EQ(opens, c.opens) << label;
        EXPECT_EQ(noteOpens, c.noteOpens) << label;
        EXPECT_EQ(toggles, c.toggles) << label;
    }
}

TEST(MarkdownEmbedBlockView, TheContextMenuOffersOpeningAndRevealingWhatTheHostCan) {
    Sink sink;
    auto note = card("Project", media().clip, MarkdownEmbedKind::note, sink);
    auto file = card("talk.m4a", media().talk, MarkdownEmbedKind::audio, sink);
    // Opening entries are listed although no callback is set, while the reveal entry appears only
    // once onReveal is there.
    EXPECT_EQ(note->menu()->outline(), "Open Note\nOpen in Default App\n");
    EXPECT_EQ(file->menu()->outline(), "Open in Default App\n");
    std::vector<fs::path> revealed;
    file->onReveal = [&](const fs::path& url) { revealed.push_back(url); };
    // Asked for after onReveal is set, because the entries are chosen when the menu is built.
    const auto menu = file->menu();
    EXPECT_EQ(menu->outline(), "Open in Default App\nReveal in Finder\n");
    EXPECT_TRUE(menu->choose(0)) << "listed even without an opener; it does nothing";
    EXPECT_TRUE(menu->choose(1));
    EXPECT_EQ(revealed, (std::vector<fs::path>{media().talk}));
    // The menu is held on its own and outlives the card, so its actions have to notice that the
    // card is gone.
    file.reset();
    EXPECT_TRUE(menu->choose(1)) << "a menu outliving its card does nothing";
    EXPECT_EQ(revealed.size(), 1u);
}

TEST(MarkdownEmbedBlockView, ANotesHeadingPathIsItsPartsAfterTheFirstHash) {
    // The parts after the first # are trimmed, empty ones are dropped and the rest are joined with
    // an angle mark: "Goals" and " Q3 " give "Goals › Q3". A no-break space counts as blank, and
    // with no part left there is no heading path at all.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Project#Goals# Q3 ", "Goals \u203A Q3"},
        {"Project##Goals#\u00A0#", "Goals"},
        {"Project#", std::nullopt},
        {"Project", std::nullopt},
        {"Project# \t#", std::nullopt},
    };
    for (const auto& [source, expected] : cases) {
        MarkdownEmbedBlockView view(source, "/notes/Project.md", MarkdownEmbedKind::note, nullptr);
        EXPECT_EQ(view.noteSubpath(), expected) << source;
    }
}

TEST(MarkdownEmbedBlockView, OnlyTheNewestDescriptionOfARecordingCountsAndOnlyAudioIsDescribed) {
    // Keeps the completions instead of calling them, so the test decides in which order the
    // answers arrive.
    std::vector<std::function<void(std::optional<MarkdownRecordingEmbed>)>> asked;
    MarkdownEmbedStore::Describer describer = [&](const fs::path&, auto completion) { asked.push_back(completion); };
    MarkdownEmbedBlockView video("clip.mp4", media().clip, MarkdownEmbedKind::video, describer);
    EXPECT_FALSE(video.recordingDescriber()) << "only audio embeds become recording cards";
    EXPECT_TRUE(asked.empty());

    MarkdownEmbedBlockView view("talk.m4a", media().talk, MarkdownEmbedKind::audio, describer);
    // An audio card with a describer asks once while it is being made; refreshRecording asks
    // again, and that makes the first answer outdated.
    ASSERT_EQ(asked.size(), 1u);
    view.refreshRecording();
    ASSERT_EQ(asked.size(), 2u);
    MarkdownRecordingEmbed finished{"Standup", "Today · 2:00", 120, {}, std::nullopt};
    MarkdownRecordingEmbed transcribing{"Standup", "", 120, {}, "Transcribing…"};
    // The newer answer comes first; the older one, late, must not cover it.
    asked[1](finished);
    // The late answer comes from another thread, which is joined so that the call is over before
    // the main queue is settled.
    std::thread([late = asked[0], transcribing] { late(transcribing); }).join();
    // Lets both answers get through the main queue; without it the check could pass before the
    // outdated one had its chance.
    testing::settleMainQueue(mainQueue());
    ASSERT_TRUE(view.recording());
    EXPECT_EQ(*view.recording(), finished);
}

}  // namespace
}  // namespace tovu
