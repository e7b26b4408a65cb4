/*
 * Tracks the one view that plays and whether the audio session is taken. begin() pauses the
 * earlier view and records the new one; ended() and stopAll() clear the record and give the
 * session back. The raw pointer is paired with a weak token and is followed only while that token
 * lives.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPlayback.h"

#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"
#include "TovuPlatform/queues/MainQueue.h"

namespace tovu {

MarkdownEmbedAudioSession MarkdownEmbedAudioSession::system() {
    return {[] {}, [] {}};
}

MarkdownEmbedAudioSession& MarkdownEmbedAudioSession::current() {
    static MarkdownEmbedAudioSession session = system();
    return session;
}

MarkdownEmbedPlayback& MarkdownEmbedPlayback::shared() {
    static MarkdownEmbedPlayback playback;
    return playback;
}

MarkdownEmbedBlockView* MarkdownEmbedPlayback::current() const { return currentAlive_.expired() ? nullptr : current_; }

void MarkdownEmbedPlayback::pause(MarkdownEmbedBlockView& view) {
    if (auto* player = view.player()) player->pause();
    view.setIsPlaying(false);
}

void MarkdownEmbedPlayback::release() {
    if (!holdsSession_) return;
    // Cleared before the hook runs, so a hook that calls back into the coordinator does not
    // release a second time.
    holdsSession_ = false;
    // A copy: the hook may replace the current value while it runs.
    const auto deactivate = MarkdownEmbedAudioSession::current().deactivate;
    if (deactivate) deactivate();
}

void MarkdownEmbedPlayback::begin(MarkdownEmbedBlockView& view) {
    if (MarkdownEmbedBlockView* playing = current(); playing && playing != &view) pause(*playing);
    current_ = &view;
    currentAlive_ = view.liveness();
    if (!holdsSession_) {
        const auto activate = MarkdownEmbedAudioSession::current().activate;
        if (activate) activate();
        holdsSession_ = true;
    }
}

void MarkdownEmbedPlayback::ended(MarkdownEmbedBlockView& view) {
    // A view that was already replaced may report its end late; acting on it would take the
    // session from the view now playing.
    if (current() != &view) return;
    current_ = nullptr;
    currentAlive_.reset();
    release();
}

void MarkdownEmbedPlayback::stopAll() {
    if (MarkdownEmbedBlockView* playing = current()) pause(*playing);
    current_ = nullptr;
    currentAlive_.reset();
    release();
}

void MarkdownEmbedPlayback::stopEverything() {
    platform::MainQueue::shared().async([] { shared().stopAll(); });
}

}  // namespace tovu
