#include "TovuPlatform/audio/AudioMixer.h"

#include "TovuPlatform/audio/AudioFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace tovu::platform {

namespace {

constexpr AudioFormat mixFormat{audioOutputRate, audioOutputChannels};

}  // namespace

// What the render thread and the callers share of one player. `lock` guards the decoder: the
// render thread only tries it, so a long seek on a caller's thread costs that track a few
// silent frames instead of stalling the whole output.
struct AudioPlayer::State {
    enum class Phase { stopped, scheduled, ended, failed };

    std::filesystem::path file;
    AudioContainers containers = AudioContainers::recordings;
    std::mutex lock;
    std::unique_ptr<AudioFileReader> reader;
    AudioChunk chunk;  // decoded frames not yet mixed
    std::size_t chunkOffset = 0;
    std::int64_t position = 0;  // file frame of the next frame to mix
    std::int64_t totalFrames = 0;

    // Guarded by the mixer's mutex.
    Phase phase = Phase::stopped;
    std::int64_t startFrame = 0;  // device frame the next mixed frame sounds on
    AudioPlayer::Delegate* delegate = nullptr;
    AudioPlayer* owner = nullptr;
    bool told = false;

    // Moves the decoder to `frame` (held: lock).
    void seekLocked(std::int64_t frame) {
        frame = std::clamp<std::int64_t>(frame, 0, totalFrames);
        const std::int64_t decodedUpTo = reader ? reader->framesRead() : 0;
        const std::int64_t chunkStart = decodedUpTo - static_cast<std::int64_t>(chunk.frameCount);
        if (reader && frame >= chunkStart && frame <= decodedUpTo) {
            chunkOffset = static_cast<std::size_t>(frame - chunkStart);
            position = frame;
            return;
        }
        if (!reader) reader = std::make_unique<AudioFileReader>(file, mixFormat, containers);
        chunk = {};
        chunkOffset = 0;
        // The reader jumps where its container lets it; where it cannot, decode forward from the
        // start or from where it stands.
        if (reader->seek(frame)) {
            position = frame;
            return;
        }
        if (frame < reader->framesRead()) reader = std::make_unique<AudioFileReader>(file, mixFormat, containers);
        AudioChunk skipped;
        while (reader->framesRead() < frame) {
            const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(frame - reader->framesRead(), 65536));
            if (!reader->read(skipped, wanted)) break;
            if (reader->framesRead() > frame) {
                // Keep the tail of the last chunk for playing.
                chunk = std::move(skipped);
                chunkOffset = chunk.frameCount - static_cast<std::size_t>(reader->framesRead() - frame);
                break;
            }
        }
        position = frame;
    }

    // Mixes up to `frames` frames into `out`; false when the file ended (held: lock).
    bool mixLocked(float* out, std::size_t frames, std::size_t& mixed) {
        mixed = 0;
        while (mixed < frames) {
            if (chunkOffset >= chunk.frameCount) {
                chunkOffset = 0;
                if (!reader->read(chunk, 4096)) return false;
            }
            const std::size_t take = std::min(frames - mixed, chunk.frameCount - chunkOffset);
            const float* from = chunk.samples.data() + chunkOffset * audioOutputChannels;
            float* to = out + mixed * audioOutputChannels;
            for (std::size_t i = 0; i < take * audioOutputChannels; ++i) to[i] += from[i];
            chunkOffset += take;
            mixed += take;
            position += static_cast<std::int64_t>(take);
        }
        return true;
    }
};

AudioPlayer::AudioPlayer(std::shared_ptr<AudioMixer> mixer, std::unique_ptr<State> state)
    : mixer_(std::move(mixer)), state_(std::move(state)) {
    state_->owner = this;
}

AudioPlayer::~AudioPlayer() {
    std::lock_guard lock(mixer_->mutex_);
    state_->phase = State::Phase::stopped;
    state_->owner = nullptr;
    state_->delegate = nullptr;
}

bool AudioPlayer::prepareToPlay() {
    std::lock_guard lock(state_->lock);
    try {
        if (!state_->reader) state_->seekLocked(0);
        return true;
    } catch (const AudioFileError&) {
        return false;
    }
}

bool AudioPlayer::play(double atTime) {
    if (!prepareToPlay()) return false;
    std::lock_guard lock(mixer_->mutex_);
    if (state_->phase == State::Phase::failed || mixer_->lost_) return false;
    state_->startFrame = static_cast<std::int64_t>(std::llround(std::max(0.0, atTime) * audioOutputRate));
    state_->phase = State::Phase::scheduled;
    state_->told = false;
    return true;
}

void AudioPlayer::pause() {
    std::lock_guard lock(mixer_->mutex_);
    if (state_->phase == State::Phase::scheduled) state_->phase = State::Phase::stopped;
}

void AudioPlayer::stop() { pause(); }

double AudioPlayer::currentTime() const {
    std::lock_guard lock(state_->lock);
    return static_cast<double>(state_->position) / audioOutputRate;
}

void AudioPlayer::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    std::lock_guard lock(state_->lock);
    try {
        state_->seekLocked(static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * audioOutputRate)));
    } catch (const AudioFileError&) {
        std::lock_guard mixerLock(mixer_->mutex_);
        state_->phase = State::Phase::failed;
    }
}

double AudioPlayer::duration() const { return static_cast<double>(state_->totalFrames) / audioOutputRate; }

double AudioPlayer::deviceCurrentTime() const { return mixer_->deviceCurrentTime(); }

bool AudioPlayer::isPlaying() const {
    std::lock_guard lock(mixer_->mutex_);
    return state_->phase == State::Phase::scheduled;
}

void AudioPlayer::setDelegate(Delegate* delegate) {
    std::lock_guard lock(mixer_->mutex_);
    state_->delegate = delegate;
}

std::shared_ptr<AudioMixer> AudioMixer::make(std::unique_ptr<AudioOutputSink> sink) {
    std::shared_ptr<AudioMixer> mixer(new AudioMixer(std::move(sink)));
    std::weak_ptr<AudioMixer> weak = mixer;
    mixer->sink_->start(
        // Each call holds the mixer for its length: a delegate told of an ending may drop the
        // last player and with it the caller's last hold on the mixer.
        [weak](float* out, std::size_t frames, std::int64_t first) {
            if (auto strong = weak.lock()) strong->render(out, frames, first);
        },
        [weak] {
            if (auto strong = weak.lock()) strong->connectionLost();
        });
    return mixer;
}

std::shared_ptr<AudioMixer> AudioMixer::shared() {
    static std::mutex mutex;
    static std::weak_ptr<AudioMixer>& current = *new std::weak_ptr<AudioMixer>();
    std::lock_guard lock(mutex);
    if (auto mixer = current.lock(); mixer && mixer->isConnected()) return mixer;
    auto sink = makePulseAudioSink();
    if (!sink) return nullptr;
    auto mixer = make(std::move(sink));
    current = mixer;
    return mixer;
}

AudioMixer::AudioMixer(std::unique_ptr<AudioOutputSink> sink) : sink_(std::move(sink)) {}

AudioMixer::~AudioMixer() = default;

std::unique_ptr<AudioPlayer> AudioMixer::makePlayer(const std::filesystem::path& file, AudioContainers containers) {
    if (!isConnected()) return nullptr;
    // A FIFO or device would block the decoder; the reader refuses them too, but a clear answer
    // here costs one stat.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    auto state = std::make_unique<AudioPlayer::State>();
    state->file = file;
    try {
        state->reader = std::make_unique<AudioFileReader>(file, mixFormat, containers);
        const auto announced = state->reader->announcedDuration();
        // ADTS announces only a guess from the bit rate, so its frames are counted from their headers
        // (or, for a damaged file, by decoding).
        if (const auto indexed = state->reader->indexedFrameCount()) {
            state->totalFrames = *indexed;
        } else if (state->reader->containerName() != "aac" && announced && std::isfinite(*announced) &&
                   *announced > 0) {
            state->totalFrames = static_cast<std::int64_t>(std::llround(*announced * audioOutputRate));
        } else {
            // Without a length in the container, count the frames once by decoding.
            AudioChunk chunk;
            while (state->reader->read(chunk, 65536)) {
            }
            state->totalFrames = state->reader->framesRead();
            state->reader.reset();
        }
    } catch (const AudioFileError&) {
        return nullptr;
    }
    std::unique_ptr<AudioPlayer> player(new AudioPlayer(shared_from_this(), std::move(state)));
    std::lock_guard lock(mutex_);
    std::erase_if(players_, [](const auto& weak) { return weak.expired(); });
    players_.push_back(player->state_);
    return player;
}

double AudioMixer::deviceCurrentTime() const { return sink_->playedFrames() / audioOutputRate; }

bool AudioMixer::isConnected() const {
    std::lock_guard lock(mutex_);
    return !lost_;
}

void AudioMixer::render(float* out, std::size_t frames, std::int64_t firstFrame) {
    std::vector<Ending> endings;
    std::vector<std::shared_ptr<AudioPlayer::State>> active;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : players_) {
            if (auto state = weak.lock(); state && state->phase == AudioPlayer::State::Phase::scheduled)
                active.push_back(state);
        }
    }
    const std::int64_t endFrame = firstFrame + static_cast<std::int64_t>(frames);
    for (const auto& state : active) {
        std::int64_t startFrame;
        {
            std::lock_guard lock(mutex_);
            if (state->phase != AudioPlayer::State::Phase::scheduled) continue;
            startFrame = state->startFrame;
        }
        if (startFrame >= endFrame) continue;
        std::unique_lock decoder(state->lock, std::try_to_lock);
        if (!decoder.owns_lock()) continue;  // being moved on another thread: silent this turn
        const std::int64_t from = std::max(startFrame, firstFrame);
        const auto skip = static_cast<std::size_t>(from - firstFrame);
        std::size_t mixed = 0;
        bool more = true;
        bool failed = false;
        try {
            more = state->reader && state->mixLocked(out + skip * audioOutputChannels, frames - skip, mixed);
        } catch (const AudioFileError&) {
            more = false;
            failed = true;
        }
        decoder.unlock();
        std::lock_guard lock(mutex_);
        if (state->phase != AudioPlayer::State::Phase::scheduled) continue;
        // The next frame of this track sounds right after the ones just mixed.
        state->startFrame = from + static_cast<std::int64_t>(mixed);
        if (!more) {
            state->phase = failed ? AudioPlayer::State::Phase::failed : AudioPlayer::State::Phase::ended;
            if (!state->told) {
                state->told = true;
                endings.push_back({state, failed});
            }
        }
    }
    tell(endings);
}

void AudioMixer::tell(const std::vector<Ending>& endings) {
    for (const auto& ending : endings) {
        AudioPlayer::Delegate* delegate;
        AudioPlayer* owner;
        {
            std::lock_guard lock(mutex_);
            delegate = ending.state->delegate;
            owner = ending.state->owner;
        }
        if (!delegate || !owner) continue;
        if (ending.failed)
            delegate->audioPlayerDecodeErrorDidOccur(*owner);
        else
            delegate->audioPlayerDidFinishPlaying(*owner, true);
    }
}

void AudioMixer::connectionLost() {
    std::vector<Ending> endings;
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
        for (const auto& weak : players_) {
            auto state = weak.lock();
            if (!state || state->told || state->phase == AudioPlayer::State::Phase::ended) continue;
            state->phase = AudioPlayer::State::Phase::failed;
            state->told = true;
            endings.push_back({std::move(state), true});
        }
    }
    tell(endings);
}

}  // namespace tovu::platform
