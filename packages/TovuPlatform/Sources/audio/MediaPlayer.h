#pragma once

#include "TovuPlatform/image/Image.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// A player of one embedded audio or video file: the stand-in for a media player with a periodic
// time observer and a layer that shows its picture.
//
// Contract:
// - Main thread (the options' main queue's thread) only; observers and frames are delivered there.
// - Nothing is opened until the first play, seek or question about the file. The file is read
//   through one checked descriptor with the embedded-media container allowlist (see MediaInput.h).
// - Sound goes through an AudioMixer (48 kHz stereo, streamed in chunks). The audio's frames
//   played are the clock: time and video follow them. A file without sound (a silent video) runs
//   on the main queue's clock instead. A file with sound and no mixer (no sound server) does not
//   play: play() leaves it paused at its time.
// - seek() is exact: the time becomes the one asked (clamped to 0 and the duration), and the
//   picture shown is the frame whose span holds it.
// - Periodic observers hear the time every `interval` seconds while playing, and once after every
//   play, pause and seek, as a media player's time observer does. Playback that reaches the end
//   stops there by itself.
// - Video frames are decoded on a serial queue of the player's own, turned upright by the
//   stream's display matrix and scaled (aspect kept) to fit the pixel size the view asks for; the
//   frame shown is the last one whose time has come. onVideoFrame tells of each new frame.
// - The player may be destroyed at any time on the main thread: it waits for a frame being
//   decoded to finish, and answers still on their way find nothing.
namespace tovu::platform {

class AudioMixer;

class MediaPlayer {
public:
    struct Options {
        // The mixer that sounds the file: unset asks AudioMixer::shared() at the first play; a null
        // mixer means no sound server.
        std::optional<std::shared_ptr<AudioMixer>> mixer;
        // Where observers and frames arrive; its clock times a silent video. None: the shared one.
        MainQueue* mainQueue = nullptr;
    };

    explicit MediaPlayer(std::filesystem::path file);
    MediaPlayer(std::filesystem::path file, Options options);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void play();
    void pause();
    bool isPlaying() const;
    void seek(double seconds);
    // Seconds into the file.
    double currentTime() const;
    // When the file announces a finite length above 0.
    std::optional<double> duration() const;

    using ObserverId = std::uint64_t;
    ObserverId addPeriodicTimeObserver(double interval, std::function<void(double)> observer);
    void removeTimeObserver(ObserverId id);

    // Whether the file has a video stream (a cover picture is none).
    bool hasVideo() const;
    // The size, in pixels, that frames are fitted into; frames keep the stream's own size (at most
    // 1920 pixels on their longer side) until it is set.
    void setVideoPixelSize(int width, int height);
    // The frame shown now; none before the first one is decoded.
    const std::optional<Image>& videoFrame() const;
    std::function<void()> onVideoFrame;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tovu::platform
