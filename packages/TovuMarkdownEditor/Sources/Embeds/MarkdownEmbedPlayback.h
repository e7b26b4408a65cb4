#pragma once

#include <functional>
#include <memory>

namespace tovu {

class MarkdownEmbedBlockView;

// The hook that brackets embedded playback for the platform's audio session: taken when the first
// embed starts, given back when playback ends. Here both do nothing; an owner may replace the
// current value. Either callback may be called from any thread.
struct MarkdownEmbedAudioSession {
    std::function<void()> activate;
    std::function<void()> deactivate;

    static MarkdownEmbedAudioSession system();
    // The value the coordinator calls, read at each call; starts as system().
    static MarkdownEmbedAudioSession& current();
};

// One embed plays at a time in the whole process: starting one pauses the one that played.
//
// Contract: main thread only, except stopEverything(), which may be called from anywhere and
// hops to the main queue. The current view is held weakly (its liveness token): a view that goes
// away without ending leaves no current view, while the session stays held until the next end of
// a current view or stopAll().
class MarkdownEmbedPlayback {
public:
    static MarkdownEmbedPlayback& shared();

    // The view is about to play: the one playing before is paused (its player paused, shown not
    // playing); the session is taken once.
    void begin(MarkdownEmbedBlockView& view);
    // The view stopped playing; only the current view's end gives the session back.
    void ended(MarkdownEmbedBlockView& view);
    // Stops whatever plays and gives the session back.
    void stopAll();
    static void stopEverything();

    MarkdownEmbedBlockView* current() const;
    bool holdsSession() const { return holdsSession_; }

private:
    void pause(MarkdownEmbedBlockView& view);
    void release();

    MarkdownEmbedBlockView* current_ = nullptr;
    std::weak_ptr<const bool> currentAlive_;
    bool holdsSession_ = false;
};

}  // namespace tovu
