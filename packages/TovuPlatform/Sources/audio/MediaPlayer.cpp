/*
 * Plays one media file against a clock: the audio player's position when the file's sound can be
 * played, else the main queue's clock for video. The first call that needs the file runs
 * State::prepare, which picks that clock and sets up the decoder. While playing, repeating timers
 * on the main queue call the time observers and ask for video frames; decoding runs on a serial
 * queue and each result returns to the main queue. Callbacks hold the shared State weakly, so they
 * do nothing once it is gone.
 */
#include "TovuPlatform/audio/MediaPlayer.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuPlatform/audio/MediaInput.h"
#include "TovuPlatform/audio/MediaInspection.h"
#include "TovuPlatform/image/FFmpegOwners.h"
#include "TovuPlatform/queues/SerialQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tovu::platform {

namespace {

using detail::CodecFreer;
using detail::Frame;
using detail::PacketFreer;
using detail::ScalerFreer;

// Frames without a size asked for keep their own, up to this on the longer side.
constexpr int defaultLongestSide = 1920;
// A frame farther ahead than this of the decoder's position is reached by seeking, not decoding.
constexpr double decodeAheadLimit = 2.0;

// Opens the file anew and looks at stream types only. A file that cannot be opened counts as
// having no audio.
bool hasAudioStream(const std::filesystem::path& file) {
    MediaInput input;
    if (input.open(file, embeddedMediaContainers) != MediaInput::Failure::none) return false;
    for (unsigned i = 0; i < input.format()->nb_streams; ++i) {
        if (input.format()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
    }
    return false;
}

// Turns a picture by quarter turns clockwise (1 to 3).
Image turnedClockwise(const Image& in, int quarters) {
    if (quarters == 0) return in;
    const bool swaps = quarters % 2 == 1;
    Image out{swaps ? in.height : in.width, swaps ? in.width : in.height, {}};
    out.rgba.resize(in.rgba.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x;
            int sy = y;
            // Each output pixel looks up its source. Turning a 3 × 2 picture once gives 2 × 3, and
            // output (0, 0) comes from (0, 1), the old bottom-left corner.
            if (quarters == 1) {
                sx = y;
                sy = in.height - 1 - x;
            } else if (quarters == 2) {
                sx = in.width - 1 - x;
                sy = in.height - 1 - y;
            } else {
                sx = in.width - 1 - y;
                sy = x;
            }
            const std::uint8_t* from = in.pixel(sx, sy);
            std::copy(from, from + 4, out.rgba.data() + (static_cast<std::size_t>(y) * out.width + x) * 4);
        }
    }
    return out;
}

// Decodes one file's video stream in time order, jumping where playback jumps. Lives on the
// player's serial queue: one call at a time.
class VideoDecoder {
public:
    VideoDecoder(std::filesystem::path file, double rotation) : file_(std::move(file)) {
        // The display matrix turns counterclockwise; undoing that turns the picture clockwise.
        const double clockwise = std::fmod(std::fmod(-rotation, 360.0) + 360.0, 360.0);
        // Rounds to the nearest quarter: a rotation of 90 becomes 270 clockwise, so 3 quarters. A
        // rotation of 1 becomes 359, which rounds to 4, and the remainder brings it back to 0.
        quarters_ = static_cast<int>(std::lround(clockwise / 90.0)) % 4;
    }

    // The picture for time `t` fitted into width × height (0 × 0: its own size), when it differs
    // from the one handed out last or `force` asks again; none otherwise or when nothing decodes.
    std::optional<Image> frameFor(double t, int width, int height, bool force) {
        // `current_` is the frame on show and `next_` the one decoded ahead of it, because a frame
        // stays up until its successor's time arrives. With frames at 0, 0.04 and 0.08 s, t = 0.05
        // leaves 0.04 in `current_` and 0.08 in `next_`.
        if (!open()) return std::nullopt;
        if (!started_) {
            started_ = true;
            next_ = decodeOne();
        }
        // Frames come out in forward order, so an earlier time needs a seek. The millisecond of
        // slack keeps rounding in `t` from causing one.
        const bool behind = current_ && t < timeOf(*current_) - 1e-3;
        // With `next_` at 1.0 s, t = 2.9 is reached by decoding on, while t = 3.5 seeks.
        const bool farAhead = next_ && t > timeOf(*next_) + decodeAheadLimit;
        if (behind || farAhead) seekTo(t);
        // After a seek this also decodes from the landing point up to `t`, dropping the frames in
        // between.
        while (next_ && timeOf(*next_) <= t + 1e-6) {
            current_ = std::move(next_);
            next_ = decodeOne();
        }
        // Before the first frame's time the first frame shows.
        if (!current_ && next_) {
            current_ = std::move(next_);
            next_ = decodeOne();
        }
        if (!current_) return std::nullopt;
        const double shown = timeOf(*current_);
        // The same frame at the same requested size is not converted again, which spares work when
        // the refresh timer runs faster than the frames change.
        if (!force && shown == givenTime_ && width == givenWidth_ && height == givenHeight_) return std::nullopt;
        givenTime_ = shown;
        givenWidth_ = width;
        givenHeight_ = height;
        return picture(*current_, width, height);
    }

private:
    bool open() {
        if (failed_ || decoder_) return !failed_;
        // Marked failed up front, so each early return below makes the failure permanent and later
        // calls do not reopen the file. Success clears the mark at the end.
        failed_ = true;
        if (input_.open(file_, embeddedMediaContainers) != MediaInput::Failure::none) return false;
        AVFormatContext* format = input_.format();
        const AVCodec* codec = nullptr;
        stream_ = detail::ffmpeg().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec || (format->streams[stream_]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return false;
        const AVStream* video = format->streams[stream_];
        if (video->codecpar->width > 16384 || video->codecpar->height > 16384) return false;
        decoder_.reset(detail::ffmpeg().avcodec_alloc_context3(codec));
        if (!decoder_ || detail::ffmpeg().avcodec_parameters_to_context(decoder_.get(), video->codecpar) < 0 ||
            detail::ffmpeg().avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
            decoder_.reset();
            return false;
        }
        timeBase_ = av_q2d(video->time_base);
        // Streams may start at a timestamp other than 0; timeOf subtracts this and seekTo adds it
        // back. With a start of 1800 and a time base of 1/90000, timestamp 5400 is 0.04 s.
        start_ = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
        failed_ = false;
        return true;
    }

    double timeOf(const AVFrame& frame) const {
        const std::int64_t pts =
            frame.best_effort_timestamp == AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return 0;
        return static_cast<double>(pts - start_) * timeBase_;
    }

    // Returns the next frame in output order, or null at the end, on a decoding error, or for a
    // frame with a side outside 1 to 16384. Packets are fed one at a time, whenever the decoder
    // asks for more input.
    Frame decodeOne() {
        Frame frame(detail::ffmpeg().av_frame_alloc());
        std::unique_ptr<AVPacket, PacketFreer> packet(detail::ffmpeg().av_packet_alloc());
        if (!frame || !packet) return nullptr;
        for (;;) {
            const int received = detail::ffmpeg().avcodec_receive_frame(decoder_.get(), frame.get());
            if (received == 0) {
                // Checked again for each frame, since a stream's frame size can differ from what
                // its container announced.
                if (frame->width <= 0 || frame->height <= 0 || frame->width > 16384 || frame->height > 16384)
                    return nullptr;
                return frame;
            }
            if (received != AVERROR(EAGAIN) || draining_) return nullptr;
            const int read = detail::ffmpeg().av_read_frame(input_.format(), packet.get());
            if (read < 0) {
                // The null packet tells the decoder that input has ended, so it releases the
                // frames it still holds. The flag keeps the loop from reading on after that.
                draining_ = true;
                detail::ffmpeg().avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            if (packet->stream_index == stream_) detail::ffmpeg().avcodec_send_packet(decoder_.get(), packet.get());
            // The one packet is reused, so its data is released on each round, including packets
            // of other streams.
            detail::ffmpeg().av_packet_unref(packet.get());
        }
    }

    void seekTo(double t) {
        // Rounds down, and the backward flag picks a key frame at or before the target, so
        // frameFor can decode forward to the wanted time. For t = 2.5 and a time base of 1/1000
        // the target is `start_` + 2500.
        const auto target = start_ + static_cast<std::int64_t>(std::floor(std::max(0.0, t) / timeBase_));
        detail::ffmpeg().av_seek_frame(input_.format(), stream_, target, AVSEEK_FLAG_BACKWARD);
        // Without the flush, frames buffered from the old position would still come out. It also
        // lets a drained decoder take packets again, hence the cleared flag.
        detail::ffmpeg().avcodec_flush_buffers(decoder_.get());
        draining_ = false;
        current_.reset();
        next_ = decodeOne();
    }

    // Fits the picture in its turned orientation but scales before turning, so the scaler gets the
    // sides swapped back. A 1920 × 1080 frame with one quarter turn in a 540 × 960 box scales by
    // 0.5 to 960 × 540, then turns to 540 × 960.
    Image picture(const AVFrame& frame, int width, int height) const {
        const bool swaps = quarters_ % 2 == 1;
        const double shownWidth = swaps ? frame.height : frame.width;
        const double shownHeight = swaps ? frame.width : frame.height;
        // A requested box may enlarge the frame; without one the factor stops at 1. 3840 × 2160
        // then becomes 1920 × 1080, while 640 × 360 stays as it is.
        double scale = width > 0 && height > 0 ? std::min(width / shownWidth, height / shownHeight)
                                               : std::min(1.0, defaultLongestSide / std::max(shownWidth, shownHeight));
        const int outWidth = std::max(1, static_cast<int>(std::lround(shownWidth * scale)));
        const int outHeight = std::max(1, static_cast<int>(std::lround(shownHeight * scale)));
        const int scaledWidth = swaps ? outHeight : outWidth;
        const int scaledHeight = swaps ? outWidth : outHeight;
        std::unique_ptr<SwsContext, ScalerFreer> scaler(detail::ffmpeg().sws_getContext(
            frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), scaledWidth, scaledHeight,
            AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return {};
        Image image{scaledWidth, scaledHeight, {}};
        image.rgba.resize(static_cast<std::size_t>(scaledWidth) * static_cast<std::size_t>(scaledHeight) * 4);
        std::uint8_t* planes[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {scaledWidth * 4, 0, 0, 0};
        detail::ffmpeg().sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        return turnedClockwise(image, quarters_);
    }

    std::filesystem::path file_;
    int quarters_ = 0;
    MediaInput input_;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder_;
    int stream_ = -1;
    double timeBase_ = 0;
    std::int64_t start_ = 0;
    bool failed_ = false;
    bool started_ = false;
    bool draining_ = false;
    Frame current_;
    Frame next_;
    // NaN equals nothing, so the first picture is handed out whatever its time.
    double givenTime_ = std::numeric_limits<double>::quiet_NaN();
    int givenWidth_ = -1;
    int givenHeight_ = -1;
};

}  // namespace

// Owned through a shared pointer so that timer and queue callbacks can hold it weakly. A callback
// that locks it keeps it alive until it returns, even if an observer destroys the player
// meanwhile.
struct MediaPlayer::State : std::enable_shared_from_this<State> {
    // How time passes: the audio's frames played, the main queue's clock, or not at all.
    enum class Mode { audioClock, steadyClock, still };

    struct Observer {
        double interval;
        std::function<void(double)> call;
        CancellationToken timer;
    };

    std::filesystem::path file;
    Options options;
    MainQueue& main;
    MediaPlayer* owner = nullptr;

    bool prepared = false;
    Mode mode = Mode::still;
    std::optional<double> length;
    std::optional<MediaVideoTrack> video;
    std::shared_ptr<AudioMixer> mixer;
    // Declared after `mixer`, so it is destroyed before this state lets go of the mixer.
    std::unique_ptr<AudioPlayer> audio;

    // The steady clock.
    bool running = false;
    // The position at `startedAt` while running, and the position itself while stopped.
    double base = 0;
    Clock::TimePoint startedAt;

    std::map<ObserverId, Observer> observers;
    ObserverId nextObserver = 1;

    std::unique_ptr<SerialQueue> videoQueue;
    std::shared_ptr<VideoDecoder> decoder;
    std::optional<Image> frame;
    int pixelWidth = 0;
    int pixelHeight = 0;
    // Stays at this value when the stream gives no usable average rate.
    double frameInterval = 1.0 / 30;
    CancellationToken refresh;
    bool requestInFlight = false;
    // A request that waits for the one in flight: its time and whether it must be answered.
    std::optional<std::pair<double, bool>> waiting;

    // `main` is bound from the member `options`, not from the moved-out parameter, so it must stay
    // declared after `options`.
    State(std::filesystem::path f, Options o)
        : file(std::move(f)),
          options(std::move(o)),
          main(options.mainQueue ? *options.mainQueue : MainQueue::shared()) {}

    ~State() {
        stopTimers();
        // The decoder's queue finishes what it runs; its answers find no state.
        videoQueue.reset();
    }

    // Runs once, on the caller's thread, and opens the file several times. The flag is set first,
    // so a file that failed is not tried again.
    void prepare() {
        if (prepared) return;
        prepared = true;
        const MediaInspection inspection = inspectMedia(file);
        length = inspection.duration;
        video = inspection.video;
        mixer = options.mixer ? *options.mixer : AudioMixer::shared();
        if (mixer) audio = mixer->makePlayer(file, AudioContainers::embeddedMedia);
        if (audio) {
            mode = Mode::audioClock;
            // The audio's length replaces the container's, so seeks are clamped to the clock that
            // actually runs.
            if (audio->duration() > 0) length = audio->duration();
        } else if (video && (mixer || !hasAudioStream(file))) {
            mode = Mode::steadyClock;
        }
        if (video) {
            decoder = std::make_shared<VideoDecoder>(file, video->rotation);
            videoQueue = std::make_unique<SerialQueue>("tovu.media.video");
            // The clamp bounds the refresh timer: 120 frames a second are polled at 60, and 0.5 at
            // 1.
            if (const auto rate = videoRate(); rate > 0) frameInterval = 1.0 / std::clamp(rate, 1.0, 60.0);
        }
    }

    double videoRate() const {
        MediaInput input;
        if (input.open(file, embeddedMediaContainers) != MediaInput::Failure::none) return 0;
        const int stream = detail::ffmpeg().av_find_best_stream(input.format(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) return 0;
        const AVRational rate = input.format()->streams[stream]->avg_frame_rate;
        // A zero denominator means the rate is unknown; 0 tells prepare to keep the default
        // interval.
        return rate.den > 0 ? av_q2d(rate) : 0;
    }

    double steadyTime() const {
        if (!running) return base;
        const double passed = std::chrono::duration<double>(main.clock().now() - startedAt).count();
        const double t = base + passed;
        // With a base of 3 s, 2 s passed and a length of 4.5 s, this gives 4.5 rather than 5.
        return length ? std::min(t, *length) : t;
    }

    double time() const {
        switch (mode) {
            case Mode::audioClock:
                return audio->currentTime();
            case Mode::steadyClock:
                return steadyTime();
            case Mode::still:
                break;
        }
        return base;
    }

    // Not a pure query: no timer marks the end of steady playback, so whoever asks first after the
    // end stops the clock and fixes `base` at the length.
    bool playing() {
        switch (mode) {
            case Mode::audioClock:
                return audio->isPlaying();
            case Mode::steadyClock:
                if (running && length && steadyTime() >= *length) {
                    base = *length;
                    running = false;
                }
                return running;
            case Mode::still:
                break;
        }
        return false;
    }

    void startTimers() {
        // Cancelling first keeps a repeated call from leaving two timers per observer.
        stopTimers();
        std::weak_ptr<State> weak = weak_from_this();
        for (auto& [id, observer] : observers) {
            // The timer captures the id, not the observer, so a tick after removal finds nothing
            // instead of a dangling entry.
            const ObserverId key = id;
            observer.timer = main.repeating(toDuration(observer.interval), [weak, key] {
                if (auto state = weak.lock()) state->tick(key);
            });
        }
        if (decoder) {
            refresh = main.repeating(toDuration(frameInterval), [weak] {
                if (auto state = weak.lock()) state->refreshVideo();
            });
        }
    }

    void stopTimers() {
        for (auto& [id, observer] : observers) observer.timer.cancel();
        refresh.cancel();
    }

    static Clock::Duration toDuration(double seconds) {
        // The floor of 1 ms keeps a zero or negative interval from making a timer without a pause.
        return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(seconds, 0.001)));
    }

    void tick(ObserverId id) {
        // Asked before the observer is called, so the tick that finds playback over still reports
        // the final time before the timers stop.
        const bool still = !playing();
        auto found = observers.find(id);
        if (found != observers.end()) {
            // Called through a copy, because the observer may remove itself and so destroy the
            // stored function while it runs.
            auto call = found->second.call;
            call(time());
        }
        if (still) stopTimers();
    }

    void refreshVideo() {
        const bool still = !playing();
        // As in tick, the last refresh still asks for the frame at the final time.
        requestFrame(time(), false);
        if (still) refresh.cancel();
    }

    // Every observer hears the time once: playback started, stopped or jumped.
    void tellObservers() {
        std::weak_ptr<State> weak = weak_from_this();
        main.async([weak] {
            auto state = weak.lock();
            if (!state) return;
            // Ids are collected first and looked up again one by one, because a callback may add
            // or remove observers, which would upset a running iteration.
            std::vector<ObserverId> ids;
            for (const auto& [id, observer] : state->observers) ids.push_back(id);
            for (ObserverId id : ids) {
                auto found = state->observers.find(id);
                if (found == state->observers.end()) continue;
                auto call = found->second.call;
                call(state->time());
            }
        });
    }

    void requestFrame(double t, bool force) {
        if (!decoder) return;
        if (requestInFlight) {
            // At most one request runs and one waits, so slow decoding skips times instead of
            // piling up work. The newest time wins but force is kept: a forced 1.0 followed by an
            // unforced 1.1 waits as 1.1, forced.
            waiting = {t, force || (waiting && waiting->second)};
            return;
        }
        requestInFlight = true;
        std::weak_ptr<State> weak = weak_from_this();
        MainQueue* queue = &main;
        // The decoder is captured as a shared pointer and the size by value, so the video queue
        // reads nothing of this state.
        videoQueue->async([weak, queue, decoder = decoder, t, force, w = pixelWidth, h = pixelHeight] {
            std::optional<Image> picture = decoder->frameFor(t, w, h, force);
            queue->async([weak, picture = std::move(picture)]() mutable {
                auto state = weak.lock();
                if (!state) return;
                state->requestInFlight = false;
                // No picture, or one without width, leaves the previous frame in place.
                if (picture && picture->width > 0) {
                    state->frame = std::move(picture);
                    if (state->owner && state->owner->onVideoFrame) {
                        // Copied so that the handler may replace `onVideoFrame` while it runs.
                        auto told = state->owner->onVideoFrame;
                        told();
                    }
                }
                // Taken out before the new request, which would otherwise start with a stale entry
                // still waiting.
                if (auto next = state->waiting) {
                    state->waiting.reset();
                    state->requestFrame(next->first, next->second);
                }
            });
        });
    }
};

MediaPlayer::MediaPlayer(std::filesystem::path file) : MediaPlayer(std::move(file), Options()) {}

MediaPlayer::MediaPlayer(std::filesystem::path file, Options options)
    : state_(std::make_shared<State>(std::move(file), std::move(options))) {
    state_->owner = this;
}

// A callback that has locked the state can outlive the player, and must then find no owner to
// call.
MediaPlayer::~MediaPlayer() { state_->owner = nullptr; }

void MediaPlayer::play() {
    State& s = *state_;
    s.prepare();
    switch (s.mode) {
        case State::Mode::audioClock:
            if (!s.audio->isPlaying()) s.audio->play(s.mixer->deviceCurrentTime());
            break;
        case State::Mode::steadyClock:
            // Already at the end, the steady clock does not restart; a seek back must come first.
            // The timers started below then stop at their first tick.
            if (!s.running && !(s.length && s.base >= *s.length)) {
                s.running = true;
                s.startedAt = s.main.clock().now();
            }
            break;
        case State::Mode::still:
            return;
    }
    s.startTimers();
    s.tellObservers();
    s.requestFrame(s.time(), false);
}

void MediaPlayer::pause() {
    State& s = *state_;
    if (!s.prepared) return;
    if (s.mode == State::Mode::audioClock) s.audio->pause();
    if (s.mode == State::Mode::steadyClock && s.running) {
        // Read before `running` is cleared, since steadyTime returns the old base once stopped. A
        // base of 2 s after 1.5 s of play becomes 3.5.
        s.base = s.steadyTime();
        s.running = false;
    }
    s.stopTimers();
    s.tellObservers();
}

bool MediaPlayer::isPlaying() const { return state_->prepared && state_->playing(); }

void MediaPlayer::seek(double seconds) {
    State& s = *state_;
    // The length and the mode, both needed below, are known only after this.
    s.prepare();
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::max(0.0, seconds);
    if (s.length) seconds = std::min(seconds, *s.length);
    if (s.mode == State::Mode::audioClock) {
        s.audio->setCurrentTime(seconds);
    } else {
        s.base = seconds;
        // Restarts the count from the new base; without it, time run before the jump would be
        // added to the target.
        s.startedAt = s.main.clock().now();
    }
    s.tellObservers();
    // Forced, so a paused player answers the jump even when it lands on the frame already given.
    s.requestFrame(seconds, true);
}

// Gives 0 before preparation rather than opening the file, unlike duration() and hasVideo().
double MediaPlayer::currentTime() const { return state_->prepared ? state_->time() : 0; }

std::optional<double> MediaPlayer::duration() const {
    state_->prepare();
    return state_->length;
}

MediaPlayer::ObserverId MediaPlayer::addPeriodicTimeObserver(double interval, std::function<void(double)> observer) {
    State& s = *state_;
    const ObserverId id = s.nextObserver++;
    s.observers[id] = {interval, std::move(observer), {}};
    // Restarts the timers of all observers, so the others begin a new interval too. An observer
    // added while stopped gets its timer at the next play().
    if (s.prepared && s.playing()) s.startTimers();
    return id;
}

void MediaPlayer::removeTimeObserver(ObserverId id) {
    auto found = state_->observers.find(id);
    if (found == state_->observers.end()) return;
    found->second.timer.cancel();
    state_->observers.erase(found);
}

bool MediaPlayer::hasVideo() const {
    state_->prepare();
    return state_->decoder != nullptr;
}

void MediaPlayer::setVideoPixelSize(int width, int height) {
    State& s = *state_;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == s.pixelWidth && height == s.pixelHeight) return;
    s.pixelWidth = width;
    s.pixelHeight = height;
    // Redraws the shown frame at the new size. With no frame yet, the next request picks the size
    // up by itself.
    if (s.prepared && s.frame) s.requestFrame(s.time(), true);
}

// Refers to the state's own slot, which the next picture overwrites; a caller that needs it longer
// must copy it.
const std::optional<Image>& MediaPlayer::videoFrame() const { return state_->frame; }

}  // namespace tovu::platform
