/*
 * Builds every widget of the voice-note controls once, then only shows, hides and refills them to
 * match what the recorder, model and player report. It keeps no copy of their state: state() works
 * it out on demand and refresh() pushes it into the widgets. A recording goes from
 * beginRecording(), which starts the recorder at the model's address, to stopRecording(), which
 * hands the measured length to the model. No observer is set on the recorder or player here, so
 * the clock and the playback progress move only when the owner calls refresh().
 */
#include "TovuShare/Sheet/VoiceNoteControls.h"

#include "TovuCore/Recording/RecordingClockFace.h"
#include "TovuShare/Sheet/PlainText.h"
#include "TovuShare/Voice/ShareRecorder.h"
#include "TovuShare/Voice/VoiceNotePlayer.h"
#include "TovuShareCapture/Model/ShareCaptureModel.h"
#include "TovuUI/Symbols/SymbolImages.h"
#include "TovuViews/Waveform/LiveWaveformView.h"
#include "TovuViews/Waveform/RecordingWaveformBars.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovu {

namespace {

const QColor brand = brandPurple;

// The colour is worked out once from the parent's palette and fixed in the style sheet, so a later
// palette change does not reach the label.
QLabel* note(const QString& text, double points, QWidget* parent) {
    auto* label = plainLabel(parent);
    label->setText(text);
    label->setFont(systemFont(points));
    // On the composer's faint shade of the window, as faint as stays readable.
    const QColor background = composited(QColor(0, 0, 0, 11), parent->palette().color(QPalette::Window));
    label->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(styleColor(secondaryText(parent->palette().color(QPalette::WindowText), background))));
    return label;
}

// A round button of the brand colour with a symbol (or the stop square) in white.
class RoundButton : public QPushButton {
public:
    RoundButton(int diameter, QColor fill, QWidget* parent) : QPushButton(parent), fill_(fill) {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    void setSymbol(std::string symbol, int size, QColor color) {
        symbol_ = std::move(symbol);
        symbolSize_ = size;
        color_ = color;
        update();
    }

protected:
    // Paints the whole button without the base class, so the platform style adds no frame or
    // pressed look. Disabled, the fill keeps 40% of its own opacity: a fill at 0.08 is drawn at
    // 0.032.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? fill_ : withAlpha(fill_, fill_.alphaF() * 0.4));
        painter.drawEllipse(rect());
        // Floating point keeps odd differences centred: a symbol of 9 in a button of 28 starts at
        // 9.5.
        const QRectF centre((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_);
        // "stop" is not looked up as a symbol; it is drawn as a rounded square that is white
        // whatever color_ holds.
        if (symbol_ == "stop") {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(centre, 2, 2);
        } else if (!symbol_.empty()) {
            // The image is asked for in device pixels and drawn into the logical square, so it
            // stays sharp: size 10 at a ratio of 2 gives 20 × 20 pixels.
            const auto ratio = devicePixelRatioF();
            const auto image = ui::SymbolImages::image(symbol_, QSize(symbolSize_, symbolSize_) * ratio, color_, ratio);
            if (!image.isNull()) painter.drawImage(centre, image);
        }
    }

private:
    QColor fill_;
    QColor color_ = Qt::white;
    std::string symbol_;
    int symbolSize_ = 10;
};

class RedDot : public QWidget {
public:
    // The widget is 4 wider than its dot, which is painted from x = 4, so the dot sits a little
    // further in than the row's margin.
    explicit RedDot(QWidget* parent) : QWidget(parent) { setFixedSize(12, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(QRectF(4, 0, 8, 8));
    }
};

// An elapsed-time label; DejaVu's digits are all one width, so it does not jitter as it counts.
QLabel* clockLabel(QWidget* parent) {
    auto* label = note(QString(), 12, parent);
    // Measured after note() has set the font. It is only a minimum, so a longer time can still
    // widen the label.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00:00")));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

// The model, recorder and player must not be null: the constructor already reads all three, at the
// latest in its closing refresh().
VoiceNoteControls::VoiceNoteControls(std::shared_ptr<ShareCaptureModel> model, std::shared_ptr<ShareRecorder> recorder,
                                     std::shared_ptr<VoiceNotePlayer> player,
                                     std::function<void(const std::string&)> setProblem, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      recorder_(std::move(recorder)),
      player_(std::move(player)),
      setProblem_(std::move(setProblem)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The recorded voice note.
    auto* chipHolder = new QWidget(this);
    // The padding belongs to a holder around the chip, so hiding the holder takes the margins away
    // too; hiding the chip alone would leave an empty gap.
    auto* chipPadding = new QVBoxLayout(chipHolder);
    chipPadding->setContentsMargins(10, 0, 10, 10);
    chip_ = new QFrame(chipHolder);
    // The style sheet selects by this name, so the two must match. A rule without the selector
    // would also put the border and background on the child widgets.
    chip_->setObjectName(QStringLiteral("voiceNoteChip"));
    chip_->setStyleSheet(
        QStringLiteral("#voiceNoteChip { background: rgba(114, 24, 199, 36); border: 1px solid rgba(114, 24, 199, 77); "
                       "border-radius: 9px; }"));
    auto* chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(6, 6, 8, 6);
    chipRow->setSpacing(10);
    auto* playButton = new RoundButton(28, brand, chip_);
    play_ = playButton;
    connect(play_, &QPushButton::clicked, this, [this] { play(); });
    chipRow->addWidget(play_);
    // Starts without peaks; refresh() supplies them from the recorder.
    bars_ = new ui::RecordingWaveformBars(
        {}, brand, std::nullopt, [this](double fraction) { player_->seek(fraction); }, chip_);
    bars_->setFixedHeight(22);
    chipRow->addWidget(bars_, 1);
    duration_ = clockLabel(chip_);
    chipRow->addWidget(duration_);
    auto* removeButton = new RoundButton(22, withAlpha(palette().color(QPalette::WindowText), 0.08), chip_);
    removeButton->setSymbol("xmark", 12, withAlpha(palette().color(QPalette::WindowText), 0.6));
    remove_ = removeButton;
    remove_->setToolTip(QStringLiteral("Remove the voice note"));
    remove_->setAccessibleName(QStringLiteral("Remove the voice note"));
    connect(remove_, &QPushButton::clicked, this, [this] { removeRecording(); });
    chipRow->addWidget(remove_);
    chipPadding->addWidget(chip_);
    stack->addWidget(chipHolder);
    // refresh() reaches the holder through this property, as no field keeps it. It is stored as
    // QObject*, the type refresh() reads back.
    chip_->setProperty("holder", QVariant::fromValue(static_cast<QObject*>(chipHolder)));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));
    stack->addWidget(divider);

    // Adds one row of controls below the divider. The rows share one height, and refresh() shows
    // exactly one at a time, so swapping them does not move the layout.
    auto row = [this, stack] {
        auto* widget = new QWidget(this);
        widget->setFixedHeight(44);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(10, 0, 10, 0);
        layout->setSpacing(10);
        stack->addWidget(widget);
        return std::make_pair(widget, layout);
    };

    // Recording: red dot, live waveform, clock, stop.
    auto [recordingRow, recordingLayout] = row();
    recordingRow_ = recordingRow;
    recordingLayout->addWidget(new RedDot(recordingRow_));
    // The feed is fetched just once: the recorder creates it in its constructor and begins a new
    // session on it at each start.
    live_ = new LiveWaveformView(recorder_->waveformFeed(), true, WaveformStyle::bars, brand, recordingRow_);
    live_->setFixedHeight(26);
    recordingLayout->addWidget(live_, 1);
    clock_ = clockLabel(recordingRow_);
    recordingLayout->addWidget(clock_);
    auto* stopButton = new RoundButton(28, brand, recordingRow_);
    stopButton->setSymbol("stop", 9, Qt::white);
    stop_ = stopButton;
    stop_->setToolTip(QStringLiteral("Stop recording"));
    stop_->setAccessibleName(QStringLiteral("Stop recording"));
    connect(stop_, &QPushButton::clicked, this, [this] { stopRecording(); });
    recordingLayout->addWidget(stop_);

    // Recorded: "Record again".
    auto [recordedRow, recordedLayout] = row();
    recordedRow_ = recordedRow;
    recordAgain_ = new QPushButton(QStringLiteral("Record again"), recordedRow_);
    recordAgain_->setFlat(true);
    recordAgain_->setFont(systemFont(12));
    recordAgain_->setIcon(symbolIcon("mic.fill", palette().color(QPalette::Mid)));
    recordAgain_->setToolTip(QStringLiteral("Replace the voice note with a new one"));
    connect(recordAgain_, &QPushButton::clicked, this, [this] { recordAgain(); });
    recordedLayout->addWidget(recordAgain_);
    recordedLayout->addStretch(1);
    recordedLayout->addWidget(note(QStringLiteral("Transcribed into the note after you save"), 11, recordedRow_));

    // Empty: "Record a voice note".
    auto [emptyRow, emptyLayout] = row();
    emptyRow_ = emptyRow;
    record_ = new QPushButton(QStringLiteral("Record a voice note"), emptyRow_);
    record_->setFont(systemFont(12, QFont::Medium));
    record_->setIcon(symbolIcon("mic.fill", brand));
    record_->setFixedHeight(30);
    record_->setCursor(Qt::PointingHandCursor);
    record_->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(114, 24, 199, 46); border-radius: 15px; padding: 0px 12px 0px 5px; }"
        "QPushButton:disabled { color: palette(mid); }"));
    connect(record_, &QPushButton::clicked, this, [this] { startRecording(); });
    emptyLayout->addWidget(record_);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(note(QStringLiteral("Tovu transcribes it into the note"), 11, emptyRow_));

    // Must come last, since it uses the widgets made above; it also hides the rows that do not fit
    // the current state.
    refresh();
}

// Recording is tested first, so it wins even while the model still holds the length of an earlier
// note. After that the presence of a length decides, not its value: a length of 0 still counts as
// recorded.
VoiceNoteControls::State VoiceNoteControls::state() const {
    if (recorder_->isRecording()) return State::recording;
    return model_->capture().audioDuration ? State::recorded : State::empty;
}

// Safe to call repeatedly, as it only copies current values into the widgets.
void VoiceNoteControls::refresh() {
    const auto now = state();
    static_cast<QWidget*>(chip_->property("holder").value<QObject*>())->setVisible(now == State::recorded);
    recordingRow_->setVisible(now == State::recording);
    recordedRow_->setVisible(now == State::recorded);
    emptyRow_->setVisible(now == State::empty);
    record_->setEnabled(!model_->isUnavailable());
    live_->setActive(now == State::recording);
    clock_->setText(qText(RecordingClockFace::string(recorder_->elapsed())));
    if (const auto& duration = model_->capture().audioDuration)
        duration_->setText(qText(RecordingClockFace::string(*duration)));
    // The bars are set only when the peaks differ, so frequent refreshes during playback do not
    // hand them the same data again.
    if (bars_->peaks() != recorder_->peaks()) bars_->setPeaks(recorder_->peaks());
    bars_->setProgress(player_->progress());
    const bool playing = player_->isPlaying();
    // The cast holds because the constructor puts nothing but a RoundButton in play_.
    static_cast<RoundButton*>(play_)->setSymbol(playing ? "pause.fill" : "play.fill", 10, Qt::white);
    const auto playText = playing ? QStringLiteral("Pause") : QStringLiteral("Play the voice note");
    play_->setToolTip(playText);
    play_->setAccessibleName(playText);
}

// The address is fetched inside the try, so a failure there is reported like a failure of the
// recorder itself.
bool VoiceNoteControls::beginRecording() {
    player_->reset();
    try {
        recorder_->start(model_->recordingURL());
        return true;
    } catch (const std::exception& error) {
        setProblem_(std::string("Tovu couldn\u2019t start recording: ") + error.what());
        return false;
    }
}

// The button is disabled when the model is unavailable, but direct callers need the check too. The
// result of beginRecording() can be ignored because refresh() asks the recorder whether it runs.
void VoiceNoteControls::startRecording() {
    if (model_->isUnavailable()) return;
    beginRecording();
    refresh();
}

// The recorder must stop first, since only then is the length known. It comes from the captured
// frames, not the clock: 480,000 frames at 48,000 Hz give 10.0 seconds, even if the clock showed
// slightly more.
void VoiceNoteControls::stopRecording() {
    const double duration = recorder_->stop();
    model_->recordingFinished(duration);
    refresh();
}

// Does not call clearPeaks() as removeRecording() does, because a successful start has already
// emptied the peaks.
void VoiceNoteControls::recordAgain() {
    // The old note goes only once the new recording runs; until it stops, the new one is written
    // beside it, so a recording that cannot start leaves the old note as it was.
    if (beginRecording()) model_->discardRecording();
    refresh();
}

// The peaks live in the recorder, not the model, so discarding the note does not clear them; left
// alone, the bars would keep the removed note's shape. clearPeaks() also notifies the recorder's
// observer, which by then finds the note discarded.
void VoiceNoteControls::removeRecording() {
    player_->reset();
    model_->discardRecording();
    recorder_->clearPeaks();
    refresh();
}

// Starts or pauses, depending on the player. Unlike beginRecording(), a failure to get the address
// ends quietly, with no problem text and no refresh.
void VoiceNoteControls::play() {
    std::filesystem::path url;
    try {
        url = model_->recordingURL();
    } catch (const std::exception&) {
        return;
    }
    player_->toggle(url);
    refresh();
}

}  // namespace tovu
