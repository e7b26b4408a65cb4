#include "TovuShare/Voice/VoiceNotePlayer.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// A voice note of `seconds` of a 440 Hz tone, as the recorder writes it.
fs::path tone(const fs::path& path, double seconds) {
    const auto made = testing::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
                                          " -c:a aac -f adts '" + path.string() + "'");
    EXPECT_TRUE(made.succeeded);
    return path;
}

// A player on a null output whose clock moves only when the test pulls frames.
struct NullOutput {
    platform::NullSink* sink = nullptr;
    std::shared_ptr<platform::AudioMixer> mixer;
    VoiceNotePlayer player;

    NullOutput() : player([this] { return mixer; }) {
        auto owned = std::make_unique<platform::NullSink>();
        sink = owned.get();
        mixer = platform::AudioMixer::make(std::move(owned));
    }
    void play(double seconds) {
        sink->pull(static_cast<std::size_t>(seconds * 48000));
        player.tick();
    }
};

TEST(VoiceNotePlayer, PlaysToTheEndAndStartsOverNextTime) {
    testing::TemporaryDirectory folder;
    const auto note = tone(folder / "context.aac", 1);
    NullOutput output;
    int changes = 0;
    output.player.setObserver([&] { ++changes; });
    output.player.toggle(note);
    EXPECT_TRUE(output.player.isPlaying());
    output.play(0.5);
    ASSERT_TRUE(output.player.progress());
    EXPECT_NEAR(*output.player.progress(), 0.5, 0.05);
    output.play(0.6);  // past the end: the next tick notices
    EXPECT_FALSE(output.player.isPlaying());
    EXPECT_FALSE(output.player.progress());
    EXPECT_GT(changes, 2);
    output.player.toggle(note);
    output.play(0.1);
    ASSERT_TRUE(output.player.progress());
    EXPECT_NEAR(*output.player.progress(), 0.1, 0.05);
}

TEST(VoiceNotePlayer, PauseResumeAndSeek) {
    testing::TemporaryDirectory folder;
    const auto note = tone(folder / "context.aac", 1);
    NullOutput output;
    output.player.seek(0.5);  // nothing loaded: nothing happens
    EXPECT_FALSE(output.player.progress());
    EXPECT_FALSE(output.player.hasAudio());

    output.player.toggle(note);
    output.play(0.3);
    output.player.toggle(note);  // pause keeps the position and the progress
    EXPECT_FALSE(output.player.isPlaying());
    ASSERT_TRUE(output.player.progress());
    const double paused = *output.player.progress();
    output.sink->pull(24000);  // time passes while paused
    output.player.toggle(note);
    output.play(0.1);
    EXPECT_NEAR(*output.player.progress(), paused + 0.1, 0.05);

    output.player.toggle(note);
    output.player.seek(0.5);
    EXPECT_EQ(output.player.progress(), 0.5);
    EXPECT_FALSE(output.player.isPlaying());
    output.player.toggle(note);
    output.play(0.1);
    EXPECT_NEAR(*output.player.progress(), 0.6, 0.05);
    output.player.seek(1.7);  // the position is clamped, the progress shows what was asked
    EXPECT_EQ(output.player.progress(), 1.7);
}

TEST(VoiceNotePlayer, ResetOpensTheFileAgainAndMissingFilesDoNothing) {
    testing::TemporaryDirectory folder;
    const auto note = tone(folder / "context.aac", 1);
    NullOutput output;
    output.player.toggle(note);
    output.play(0.25);
    output.player.reset();
    EXPECT_FALSE(output.player.isPlaying());
    EXPECT_FALSE(output.player.progress());
    // Re-recorded at the same place: the next play is of the new, two-second note.
    tone(note, 2);
    output.player.toggle(note);
    output.play(0.5);
    EXPECT_NEAR(*output.player.progress(), 0.25, 0.05);

    output.player.reset();
    output.player.toggle(folder / "missing.aac");
    EXPECT_FALSE(output.player.isPlaying());
    EXPECT_FALSE(output.player.hasAudio());
    VoiceNotePlayer silent([] { return nullptr; });  // no sound server
    silent.toggle(note);
    EXPECT_FALSE(silent.isPlaying());
}

}  // namespace
}  // namespace tovu
