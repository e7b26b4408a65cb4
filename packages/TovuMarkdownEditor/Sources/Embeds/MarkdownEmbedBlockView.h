#pragma once

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdown/Embeds/MarkdownRecordingEmbed.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPDFPager.h"
#include "TovuPlatform/audio/MediaPlayer.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/Views/View.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovu {

// The card an embed that stands alone in its paragraph shows over the room the styler reserved
// for it: a file name chip (pictures, other files), a note card (icon, name, heading path), or a
// small player (an audio file's name over a transport; a video's picture over one), or a recording
// card when the host recognises the audio as a recording.
//
// Contract:
// - Main thread only. The view never edits the note and never takes the keyboard; everything it
//   does outside goes through onOpen, onReveal and onOpenNote, and its wanted height only through
//   onPreferredHeightChange, told when it moves by more than half a point.
// - The file is inspected once per URL (length, picture shape) off the main thread; the answer, and
//   a recording's description, apply only while the view lives and shows the same URL, and only
//   the newest request's answer counts.
// - The media player is made on the first play, seek or scrub, never for a card only shown. One
//   card plays at a time (MarkdownEmbedPlayback); a URL change or the host's removal stops it.
// - A PDF shows its page at the card's width and pixel scale, rendered off the main thread by the
//   card's pager; only the newest render request's page applies, and stepping prefetches the
//   neighbouring pages.
// - Geometry is in the view's coordinates, y growing downward.
class MarkdownEmbedBlockView : public ui::View {
public:
    // The transport's six rectangles; all empty when the strip is too small.
    struct Transport {
        ui::Rect back, play, forward, elapsedLabel, track, durationLabel;
        friend bool operator==(const Transport&, const Transport&) = default;
    };

    MarkdownEmbedBlockView(std::string source, std::filesystem::path url, MarkdownEmbedKind kind,
                           MarkdownEmbedStore::Describer recordingDescriber);
    ~MarkdownEmbedBlockView() override;

    const std::string& source() const { return source_; }
    MarkdownEmbedKind kind() const { return kind_; }
    const std::filesystem::path& url() const { return url_; }
    // The embed resolves to another file: playback stops, the player and what was read of the old
    // file go, and the new file is inspected.
    void update(const std::filesystem::path& url);

    std::function<void(double)> onPreferredHeightChange;
    std::function<void(const std::filesystem::path&)> onOpen;
    std::function<void(const std::filesystem::path&)> onReveal;
    std::function<void(const std::string&)> onOpenNote;

    // How players are made (the mixer and main queue); the defaults are the process's.
    platform::MediaPlayer::Options playerOptions;

    // Recording cards.
    const MarkdownEmbedStore::Describer& recordingDescriber() const { return recordingDescriber_; }
    const std::optional<MarkdownRecordingEmbed>& recording() const { return recording_; }
    void setRecording(std::optional<MarkdownRecordingEmbed> recording);
    const std::optional<std::string>& recordingTitle() const { return recordingTitle_; }
    void setRecordingTitle(std::optional<std::string> title);
    // Describes the recording again; the newest answer for the current URL wins.
    void refreshRecording();

    // The recording card's geometry; all empty at 48 points wide or 40 high or less.
    struct RecordingLayout {
        ui::Rect playFrame, titleFrame, detailFrame, openFrame, waveformFrame;
        friend bool operator==(const RecordingLayout&, const RecordingLayout&) = default;
    };
    RecordingLayout recordingLayout() const;
    // The recording card's title and detail line as drawn.
    std::string recordingCardTitle() const;
    std::string recordingDetailLine() const;
    void handleRecordingPress(ui::Point point);
    void handleRecordingDrag(ui::Point point);

    // Playback.
    bool isPlaying() const { return isPlaying_; }
    // Shown as playing or not, redrawn; the playback coordinator pauses a card this way.
    void setIsPlaying(bool playing);
    platform::MediaPlayer* player() const { return player_.get(); }
    std::optional<double> duration() const { return duration_; }
    double elapsed() const { return elapsed_; }
    bool isScrubbing() const { return isScrubbing_; }
    const std::string& subtitle() const { return subtitle_; }
    std::optional<double> contentAspect() const { return contentAspect_; }
    void togglePlayback();
    // Pauses, shows not playing and tells the coordinator; the player and its time stay.
    void stopPlayback();
    // The player's periodic time at `seconds`.
    void tick(double seconds);

    // PDF pages.
    struct Stepper {
        ui::Rect previous, label, next;
        friend bool operator==(const Stepper&, const Stepper&) = default;
    };
    int pageCount() const { return pageCount_; }
    int pageIndex() const { return pageIndex_; }
    // The page picture shown; none before the first page is rendered.
    const std::shared_ptr<const platform::Image>& pagePicture() const { return preview_; }
    // The card: narrowed and centred when its page would be taller than 1400 points.
    ui::Rect cardRect() const;
    ui::Rect pageRect() const;
    ui::Rect footerRect() const;
    std::optional<ui::Rect> openControl() const;
    std::optional<Stepper> stepper() const;
    // One page back (-1) or forward (+1); nothing beyond either end.
    void stepPage(int by);

    // Geometry of the kinds.
    ui::Rect titleRect() const;
    ui::Rect transportRect() const;
    ui::Rect mediaRect() const;
    Transport transport() const;
    // The height the card wants once the picture's shape is known; none before.
    std::optional<double> preferredHeight() const;
    // A note embed's heading path ("Goals › Q3"), none without one.
    std::optional<std::string> noteSubpath() const;

    // Pointer handling.
    void handlePress(ui::Point point);
    bool isControl(ui::Point point) const;
    std::shared_ptr<ui::Menu> menu() const;

    // The liveness token that holders of the view (the playback coordinator) keep weakly.
    std::weak_ptr<const bool> liveness() const { return alive_; }

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    void rightMouseDown(const ui::MouseEvent& event) override;
    ui::Cursor cursorAt(ui::Point) const override { return ui::Cursor::arrow; }
    bool acceptsFirstResponder() const override { return false; }

    static std::string displayName(MarkdownEmbedKind kind);

private:
    class FrameView;

    void inspect();
    void reportHeightIfNeeded();
    platform::MediaPlayer& existingOrNewPlayer();
    void seek(double by);
    void scrub(double x);
    void dropPlayer();
    void drawCard(ui::GraphicsContext& context);
    void drawTitle(ui::GraphicsContext& context);
    void drawTransport(ui::GraphicsContext& context);
    void drawPreview(ui::GraphicsContext& context, const ui::Rect& rect);
    void drawNoteCard(ui::GraphicsContext& context);
    void drawChip(ui::GraphicsContext& context);
    void drawRecordingCard(ui::GraphicsContext& context);
    void drawRecordingWaveform(ui::GraphicsContext& context, const ui::Rect& rect);
    void drawCircledSymbol(ui::GraphicsContext& context, const std::string& name, const ui::Rect& rect);
    void seekRecording(double x);
    void openPDF();
    void renderPageIfNeeded(bool prefetchingNeighbours);
    void drawPage(ui::GraphicsContext& context);
    void drawFooter(ui::GraphicsContext& context);
    void drawNameAndDetail(ui::GraphicsContext& context, const ui::Rect& rect);
    void drawSymbol(ui::GraphicsContext& context, const std::string& name, double size, const ui::ColorValue& colour,
                    const ui::Rect& rect);
    platform::MainQueue& mainQueue() const;

    std::string source_;
    MarkdownEmbedKind kind_;
    std::filesystem::path url_;
    MarkdownEmbedStore::Describer recordingDescriber_;
    std::optional<MarkdownRecordingEmbed> recording_;
    std::optional<std::string> recordingTitle_;
    std::unique_ptr<platform::MediaPlayer> player_;
    platform::MediaPlayer::ObserverId timeObserver_ = 0;
    FrameView* frameView_ = nullptr;
    std::optional<double> duration_;
    double elapsed_ = 0;
    bool isPlaying_ = false;
    bool isScrubbing_ = false;
    std::string subtitle_;
    bool hasInspected_ = false;
    std::optional<double> contentAspect_;
    std::optional<double> reportedHeight_;
    std::uint64_t inspectToken_ = 0;
    std::uint64_t describeToken_ = 0;
    std::map<std::string, ui::Image> symbols_;
    std::unique_ptr<MarkdownEmbedPDFPager> pager_;
    int pageCount_ = 0;
    int pageIndex_ = 0;
    int renderedIndex_ = -1;
    ui::Size renderedSize_;
    std::uint64_t renderToken_ = 0;
    std::shared_ptr<const platform::Image> preview_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
