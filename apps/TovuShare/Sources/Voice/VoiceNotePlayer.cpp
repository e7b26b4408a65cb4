/*
 * Drives one loaded player from a timer: toggle opens or resumes it and starts the clock, and each
 * tick turns its position into the progress or, finding it stopped, takes that as the end.
 */
#include "TovuShare/Voice/VoiceNotePlayer.h"

#include <algorithm>

namespace tovu {

VoiceNotePlayer::VoiceNotePlayer(MixerSource mixer) : mixer_(std::move(mixer)) {
    clock_.setTimerType(Qt::PreciseTimer);
    // Integer division makes this 33 ms.
    clock_.setInterval(1000 / 30);
    QObject::connect(&clock_, &QTimer::timeout, [this] { tick(); });
}

VoiceNotePlayer::~VoiceNotePlayer() { clock_.stop(); }

void VoiceNotePlayer::changed() {
    if (observer_) observer_();
}

void VoiceNotePlayer::toggle(const std::filesystem::path& url) {
    if (isPlaying_) {
        pause();
        return;
    }
    if (!player_ || url_ != url) {
        // Dropped before the new file is opened, so after a failure the next toggle tries again,
        // even with the same path.
        player_.reset();
        const auto mixer = mixer_ ? mixer_() : nullptr;
        auto player = mixer ? mixer->makePlayer(url) : nullptr;
        if (!player || !player->prepareToPlay()) return;
        player_ = std::move(player);
        url_ = url;
    }
    if (!player_->play(player_->deviceCurrentTime())) return;
    isPlaying_ = true;
    clock_.start();
    changed();
}

void VoiceNotePlayer::pause() {
    if (player_) player_->pause();
    isPlaying_ = false;
    // A tick after a pause would take the paused player for a finished one and rewind it.
    clock_.stop();
    changed();
}

void VoiceNotePlayer::reset() {
    pause();
    player_.reset();
    url_.clear();
    progress_.reset();
    changed();
}

void VoiceNotePlayer::seek(double fraction) {
    if (!player_) return;
    player_->setCurrentTime(std::clamp(fraction, 0.0, 1.0) * player_->duration());
    progress_ = fraction;
    changed();
}

void VoiceNotePlayer::tick() {
    if (!player_) return;
    if (player_->isPlaying()) {
        const double duration = player_->duration();
        // 3 s into 12 s gives 0.25.
        progress_ = duration > 0 ? std::optional<double>(player_->currentTime() / duration) : std::nullopt;
        changed();
        return;
    }
    // It reached the end.
    pause();
    // The player stays loaded, so toggling the same file replays it without reopening.
    player_->setCurrentTime(0);
    progress_.reset();
    changed();
}

}  // namespace tovu
