/*
 * Lays out the share window and keeps it in step with the capture model. The constructor builds
 * every part once; after that refresh reads the model and the recorder and sets texts, visibility
 * and styles, however often it is called. User input goes the other way: the remark and the picked
 * destination are written to the model, whose observer calls refresh. Saving and cancelling are
 * left to the two callbacks. Colours come from applyColors, which runs at construction and
 * whenever the palette changes.
 */
#include "TovuShare/Sheet/ShareSheet.h"

#include "TovuShare/Sheet/DestinationPicker.h"
#include "TovuShare/Sheet/PlainText.h"
#include "TovuShare/Sheet/SharedLinkCard.h"
#include "TovuShare/Sheet/VoiceNoteControls.h"
#include "TovuShare/Voice/ShareRecorder.h"
#include "TovuShare/Voice/VoiceNotePlayer.h"
#include "TovuUI/Symbols/SymbolImages.h"
#include "TovuViews/Waveform/LiveWaveformView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace tovu {

namespace {

// More than five lines of the preview can show, at any width of the sheet.
constexpr std::size_t previewBytes = 4096;

// The purple badge with the waveform symbol at the left of the header.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandPurple);
        painter.drawRoundedRect(rect(), 6, 6);
        // The symbol is asked for in device pixels, 28 by 28 at a ratio of 2, and drawn into 14 by
        // 14 points, so it stays sharp. A margin of 4 on each side centres it in the 22 points.
        const auto ratio = devicePixelRatioF();
        const auto symbol = ui::SymbolImages::image("waveform", QSize(14, 14) * ratio, Qt::white, ratio);
        if (!symbol.isNull()) painter.drawImage(QRectF(4, 4, 14, 14), symbol);
    }
};

}  // namespace

// The model must not be null and both callbacks must be callable, as they are used unchecked. A
// recorder handed in is shared with the caller; the player is the sheet's own unless someone takes
// it through player().
ShareSheet::ShareSheet(std::shared_ptr<ShareCaptureModel> model, std::function<void()> onSave,
                       std::function<void()> onCancel, QWidget* parent, std::shared_ptr<ShareRecorder> recorder)
    : QWidget(parent),
      model_(std::move(model)),
      recorder_(recorder ? std::move(recorder) : std::make_shared<ShareRecorder>()),
      player_(std::make_shared<VoiceNotePlayer>()),
      onSave_(std::move(onSave)),
      onCancel_(std::move(onCancel)) {
    LiveWaveformView::prepare();
    setWindowTitle(QStringLiteral("Save to Tovu"));
    setFixedSize(sheetWidth, sheetHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 18, 20, 20);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new Badge(this));
    auto* title = plainLabel(this);
    title->setText(QStringLiteral("Save to Tovu"));
    title->setFont(systemFont(13, QFont::DemiBold));
    header->addWidget(title);
    header->addSpacing(12);
    header->addStretch(1);
    // The pick goes to the model alone; the button shows it at the next refresh.
    picker_ = new DestinationPicker(
        [this](const SharedCaptureDestination& destination) { model_->setDestination(destination); }, this);
    picker_->setFont(systemFont(11));
    header->addWidget(picker_);
    stack->addLayout(header);

    banner_ = plainLabel(this);
    banner_->setWordWrap(true);
    banner_->setFont(systemFont(12));
    banner_->setContentsMargins(10, 10, 10, 10);
    banner_->setStyleSheet(QStringLiteral("background: rgba(255, 204, 0, 56); border-radius: 8px;"));
    stack->addWidget(banner_);

    linkCard_ = new SharedLinkCard(this);
    stack->addWidget(linkCard_);

    textPreview_ = plainLabel(this);
    textPreview_->setWordWrap(true);
    textPreview_->setFont(systemFont(12));
    textPreview_->setContentsMargins(12, 12, 12, 12);
    textPreview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Five lines of the callout font, padding included.
    textPreview_->setMaximumHeight(QFontMetrics(textPreview_->font()).lineSpacing() * 5 + 24);
    stack->addWidget(textPreview_);

    files_ = new QWidget(this);
    filesLayout_ = new QVBoxLayout(files_);
    filesLayout_->setContentsMargins(0, 0, 0, 0);
    filesLayout_->setSpacing(4);
    stack->addWidget(files_);

    auto* composer = new QFrame(this);
    composer_ = composer;
    // The "#composer" selector in refresh matches this name, which keeps the border off the
    // widgets inside the frame.
    composer->setObjectName(QStringLiteral("composer"));
    auto* composerStack = new QVBoxLayout(composer);
    composerStack->setContentsMargins(0, 0, 0, 0);
    composerStack->setSpacing(0);
    remark_ = new QPlainTextEdit(composer);
    remark_->setFrameShape(QFrame::NoFrame);
    remark_->setFont(systemFont(13));
    remark_->setPlaceholderText(QStringLiteral("Why are you saving this?"));
    remark_->setAccessibleName(QStringLiteral("Why are you saving this?"));
    remark_->setStyleSheet(QStringLiteral("background: transparent; padding: 8px 9px 0px 9px;"));
    remark_->setMinimumHeight(44);
    // Tab leaves the field instead of typing a tab, so the buttons can be reached from the
    // keyboard.
    remark_->setTabChangesFocus(true);
    composerStack->addWidget(remark_, 1);
    // The controls work on the same model, recorder and player as the sheet. A problem they report
    // is kept here, because the banner belongs to the sheet.
    voiceNote_ = new VoiceNoteControls(
        model_, recorder_, player_,
        [this](const std::string& problem) {
            recordingProblem_ = problem;
            refresh();
        },
        composer);
    composerStack->addWidget(voiceNote_);
    // The composer stretches, so it takes the height that hidden parts leave free.
    stack->addWidget(composer, 1);
    // Writes back only a real difference. refresh compares the same two texts before it sets the
    // field, so typing does not bounce between field and model.
    connect(remark_, &QPlainTextEdit::textChanged, this, [this] {
        const auto text = remark_->toPlainText().toStdString();
        if (text != model_->typedText()) model_->setTypedText(text);
    });

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    hint_ = plainLabel(this);
    hint_->setText(QStringLiteral("Ctrl+\u21A9 Save \u00B7 Esc Cancel"));
    hint_->setFont(systemFont(11));
    footer->addWidget(hint_);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel_(); });
    footer->addWidget(cancel);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { trySave(); });
    footer->addWidget(save_);
    stack->addLayout(footer);

    // Qt has separate key codes for Return and the keypad's Enter, so both are bound. Without
    // Ctrl, either key adds a line to the remark.
    for (const auto& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { trySave(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { onCancel_(); });

    // Observers are set after all parts exist, since refresh touches every one of them. The player
    // changes nothing but the voice note's row, so only that is refreshed for it.
    model_->setObserver([this] { refresh(); });
    recorder_->setObserver([this] { refresh(); });
    player_->setObserver([this] { voiceNote_->refresh(); });
    applyColors();
    refresh();
}

void ShareSheet::applyColors() {
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    // The preview's shade is translucent, so contrast is measured on the colour it makes over the
    // window: black at 15 of 255 over white gives about 240 per channel. The 15 must match the one
    // in the style below.
    const QColor previewBackground = composited(QColor(0, 0, 0, 15), window);
    textPreview_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 15); border-radius: 10px; color: %1;")
                                    .arg(styleColor(secondaryText(text, previewBackground))));
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(secondaryText(text, window))));
    // The composer's placeholder, on the composer's faint shade of the window.
    QPalette remarkPalette = remark_->palette();
    // The 11 must match the composer's background in refresh, or the contrast is measured on
    // another colour.
    remarkPalette.setColor(QPalette::PlaceholderText, secondaryText(text, composited(QColor(0, 0, 0, 11), window)));
    remark_->setPalette(remarkPalette);
    // The ring of keyboard focus: the window's text colour around the button, which stands out
    // from the window in light and dark alike; without focus a ring of the window's own colour
    // keeps the button the same size.
    save_->setStyleSheet(
        QStringLiteral("QPushButton { background: #7218c7; color: white; border-radius: 8px; padding: 4px 15px;"
                       " border: 2px solid %1; }"
                       "QPushButton:focus { border: 2px solid %2; }"
                       "QPushButton:disabled { background: rgba(114, 24, 199, 90); }")
            .arg(styleColor(window), styleColor(text)));
}

// The style sheets hold fixed colours worked out from the palette, so they must be set again when
// it changes.
void ShareSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

// The recorder and the player are shared and can outlive the sheet, while their observers hold a
// bare pointer to it.
ShareSheet::~ShareSheet() {
    recorder_->setObserver(nullptr);
    player_->setObserver(nullptr);
}

// The button and both shortcuts end here. refresh disables the button while the model is
// unavailable, but the shortcuts stay active, so they need this check.
void ShareSheet::trySave() {
    if (model_->isUnavailable()) return;
    onSave_();
}

void ShareSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    remark_->setFocus(Qt::OtherFocusReason);
}

// Rows are rebuilt only when the number of files differs from the number last shown. shownFiles_
// starts at the largest size_t, so the first call goes through even with no files and hides the
// empty list.
void ShareSheet::showFiles() {
    const auto& files = model_->capture().files;
    if (files.size() == shownFiles_) return;
    shownFiles_ = files.size();
    // takeAt hands over the layout item but not the row, which is a child of files_, so both are
    // deleted.
    while (auto* item = filesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto icon = symbolIcon("paperclip", palette().color(QPalette::WindowText));
    for (const auto& file : files) {
        auto* row = new QWidget(files_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        auto* glyph = new QLabel(row);
        glyph->setPixmap(icon.pixmap(14, 14));
        rowLayout->addWidget(glyph);
        auto* name = plainLabel(row);
        name->setFont(systemFont(12));
        const auto full = qText(file.preferredName);
        name->setToolTip(full);
        // 480 - 70 allows 410 points. The sheet's margins leave 440, and the icon with its gap
        // takes 20, so a shortened name fits in the remaining 420; the tooltip keeps the full one.
        name->setText(name->fontMetrics().elidedText(full, Qt::ElideMiddle, sheetWidth - 70));
        rowLayout->addWidget(name, 1);
        filesLayout_->addWidget(row);
    }
    files_->setVisible(!files.empty());
}

void ShareSheet::refresh() {
    const auto& capture = model_->capture();
    // The model's problem first; the sheet's own recording problem only when there is none.
    const auto& problem = model_->problem() ? model_->problem() : recordingProblem_;
    banner_->setVisible(problem.has_value());
    if (problem) banner_->setText(qText(*problem));

    const auto& link = model_->link();
    linkCard_->setVisible(link.has_value());
    if (link) linkCard_->present(*link, model_->isResolvingLink());
    // A link takes precedence, so the card and the text preview never show together.
    const bool showText = !link && capture.sharedText && !capture.sharedText->empty();
    textPreview_->setVisible(showText);
    if (showText) {
        // The preview shows five lines: a long text is cut far beyond them, so that a shared book
        // costs the label no more to lay out than a paragraph, at every refresh.
        const std::string_view shared = *capture.sharedText;
        // Steps back over UTF-8 continuation bytes, so that no character is split. If a three-byte
        // character starts at byte 4095, the cut moves from 4096 to 4095 and drops it whole.
        std::size_t end = std::min(shared.size(), previewBytes);
        while (end < shared.size() && end > 0 && (static_cast<unsigned char>(shared[end]) & 0xC0) == 0x80) --end;
        textPreview_->setText(qText(shared.substr(0, end)));
    }

    showFiles();

    // setPlainText resets the cursor and the undo history, so it runs only when the texts differ.
    // The blocker keeps the change from being reported back as typing.
    if (remark_->toPlainText().toStdString() != model_->typedText()) {
        const QSignalBlocker blocker(remark_);
        remark_->setPlainText(qText(model_->typedText()));
    }

    const auto& destinations = model_->destinations();
    picker_->setVisible(DestinationPicker::offers(destinations));
    // offers is false without a list, so the list is there to dereference.
    if (DestinationPicker::offers(destinations)) picker_->present(*destinations, model_->destination());

    save_->setEnabled(!model_->isUnavailable());

    const bool recording = recorder_->isRecording();
    hint_->setText(recording ? QStringLiteral("Save stops the recording and keeps it")
                             : QStringLiteral("Ctrl+\u21A9 Save \u00B7 Esc Cancel"));
    // Both styles have a border of one pixel, so nothing moves when recording starts or stops.
    composer_->setStyleSheet(recording ? QStringLiteral("#composer { background: rgba(0, 0, 0, 11); border: 1px solid "
                                                        "rgba(114, 24, 199, 153); border-radius: 10px; }")
                                       : QStringLiteral("#composer { background: rgba(0, 0, 0, 11); border: 1px solid "
                                                        "rgba(0, 0, 0, 26); border-radius: 10px; }"));
    voiceNote_->refresh();
}

}  // namespace tovu
