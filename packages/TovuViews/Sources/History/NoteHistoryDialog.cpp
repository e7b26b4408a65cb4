/*
 * Shows a note's earlier versions beside a preview of what restoring one would change, and
 * restores the chosen one. The model holds the listing, the selection and the previews, while the
 * dialog holds widgets. Listings and previews are computed on pool threads, applied to the model
 * on the main thread and then shown by showState(), which reads everything from the model again. A
 * choice in the list takes the same way: first the model, then the widgets.
 */
#include "TovuViews/History/NoteHistoryDialog.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <variant>

namespace tovu::ui {
namespace {

QFrame* divider(QFrame::Shape shape) {
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Sizes are relative to the application's font, so the dialog follows the user's setting: a factor
// of 0.85 makes 8.5 points out of 10.
QFont scaled(double factor, bool bold = false) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

QLabel* secondaryLabel(double factor) {
    auto* label = new QLabel;
    label->setFont(scaled(factor));
    label->setStyleSheet("color: palette(mid);");
    return label;
}

QWidget* busy() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar;
    // An empty range makes Qt show a bar that moves without telling progress.
    bar->setRange(0, 0);
    bar->setMaximumWidth(120);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch();
    return holder;
}

// Runs `work` on a worker thread and `apply` with its result here, unless the dialog has
// gone meanwhile.
template <typename Work, typename Apply>
void offMainThread(QDialog* dialog, Work work, Apply apply) {
    // Both the check of this pointer and the dialog's destruction happen on the main thread, so
    // the dialog cannot vanish between the check and `apply`. `work` has no such protection: it
    // runs even when the dialog is gone, and so must capture only what it keeps alive itself.
    QPointer<QDialog> self(dialog);
    QThreadPool::globalInstance()->start([self, work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = work();
        // Posted to the application and not to the dialog, because the dialog may already be
        // destroyed when the worker gets here.
        QMetaObject::invokeMethod(
            QApplication::instance(),
            [self, apply = std::move(apply), result = std::move(result)]() mutable {
                if (self) {
                    apply(std::move(result));
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

NoteHistoryDialog::NoteHistoryDialog(std::shared_ptr<NoteHistoryView> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setWindowTitle(QString::fromStdString(model_->header()));
    setMinimumSize(760, 480);
    resize(860, 600);
    // The widgets must exist before showState() touches them. It runs once before any listing has
    // arrived, so the dialog opens with the busy page in its left column.
    build();
    showState();
    load(0);
}

void NoteHistoryDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QLabel(QString::fromStdString(model_->header()));
    header->setFont(scaled(1.0, true));
    header->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(header);
    layout->addWidget(divider(QFrame::HLine));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    // showState() picks pages by number, so the order of adding is fixed: 0 is busy, 1 the list, 2
    // the text for a note without versions.
    column_ = new QStackedWidget;
    column_->setFixedWidth(260);
    column_->addWidget(busy());
    list_ = new QListWidget;
    column_->addWidget(list_);
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch();
    auto* emptyTitle = new QLabel("No earlier versions yet");
    emptyTitle->setFont(scaled(1.0, true));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = secondaryLabel(0.95);
    emptyText->setText(
        "Tovu keeps a version when you stop typing for a while or leave the note, and before "
        "Ask AI, a summary or another app changes it.");
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyDownloading_ = secondaryLabel(0.85);
    emptyDownloading_->setWordWrap(true);
    emptyDownloading_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyDownloading_);
    emptyLayout->addStretch();
    column_->addWidget(empty);
    body->addWidget(column_);
    body->addWidget(divider(QFrame::VLine));

    // Here too the order counts: 0 is the placeholder, 1 the preview, 2 busy.
    detail_ = new QStackedWidget;
    placeholder_ = secondaryLabel(1.0);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    detail_->addWidget(placeholder_);
    auto* previewPane = new QWidget;
    auto* previewLayout = new QVBoxLayout(previewPane);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(0);
    summary_ = secondaryLabel(0.95);
    summary_->setContentsMargins(16, 10, 16, 10);
    summary_->setWordWrap(true);
    previewLayout->addWidget(summary_);
    previewLayout->addWidget(divider(QFrame::HLine));
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewLayout->addWidget(scroll_);
    detail_->addWidget(previewPane);
    detail_->addWidget(busy());
    body->addWidget(detail_, 1);
    layout->addLayout(body, 1);
    layout->addWidget(divider(QFrame::HLine));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    downloading_ = secondaryLabel(0.85);
    bar->addWidget(downloading_);
    bar->addStretch();
    auto* cancel = new QPushButton("Cancel");
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    bar->addWidget(cancel);
    restoreButton_ = new QPushButton("Restore This Version");
    restoreButton_->setDefault(true);
    bar->addWidget(restoreButton_);
    layout->addLayout(bar);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(restoreButton_, &QPushButton::clicked, this, [this] { restoreSelected(); });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Filling the list also changes the current item; only a choice by the user may go on from
        // here.
        if (item == nullptr || updating_) {
            return;
        }
        const QVariant id = item->data(Qt::UserRole);
        // Day headings carry no id and are ignored.
        if (id.isValid()) {
            model_->select(id.toString().toStdString());
            loadPreview();
        }
    });
}

// Fetches the versions and repeats itself while the model asks for it. `relistings` counts the
// repeats so far, so the model can end them: the constructor passes 0, the first repeat 1.
void NoteHistoryDialog::load(int relistings) {
    // The worker gets its own share of the model, which keeps it alive if the dialog closes during
    // the fetch.
    auto model = model_;
    offMainThread(
        this, [model] { return model->fetchListing(); },
        [this, relistings](auto listing) {
            // Must be read before applyListing(), after which the model has a listing in any case.
            // Only the first listing loads a preview from here; later ones just refresh what is
            // shown.
            const bool first = !model_->listing().has_value();
            model_->applyListing(std::move(listing));
            showState();
            if (first) {
                loadPreview();
            }
            if (model_->shouldListAgain(relistings)) {
                // The interval is in seconds, the timer takes milliseconds. With the dialog as its
                // context the timer does not fire once the dialog is gone.
                QTimer::singleShot(static_cast<int>(NoteHistoryView::relistingInterval * 1000), this,
                                   [this, relistings] { load(relistings + 1); });
            }
        });
}

void NoteHistoryDialog::loadPreview() {
    const auto* entry = model_->selected();
    // Shown before the work starts, so that the right side turns to the busy page if the model has
    // no preview for the new selection yet.
    showState();
    if (entry == nullptr) {
        return;
    }
    auto model = model_;
    // A copy, because the pointer leads into the model, whose listing may be replaced while the
    // worker runs.
    const auto selectedEntry = *entry;
    offMainThread(
        this, [model, selectedEntry] { return model->makePreview(selectedEntry); },
        [this](auto result) {
            // The user may have chosen another version meanwhile. The result goes to the model,
            // and showState() asks there for the preview of the current selection instead of
            // showing this one directly.
            model_->applyPreview(std::move(result));
            showState();
        });
}

void NoteHistoryDialog::restoreSelected() {
    // No text means that the model does not let a restore begin, and nothing changes.
    const auto text = model_->beginRestore();
    if (!text) {
        return;
    }
    showState();
    // The model supplies the function that does the restoring. It is called directly on the main
    // thread, and its answer decides whether the dialog closes.
    const bool restored = model_->restore()(*text);
    if (model_->finishRestore(restored)) {
        accept();
        return;
    }
    // The dialog stays open after a failure, and this call raises the alert if the model reports a
    // problem.
    showState();
}

// Brings all widgets in line with the model. It can be called at any time after build() and as
// often as needed, since it keeps no state beyond the preview last shown and the open alert.
void NoteHistoryDialog::showState() {
    const auto& listing = model_->listing();
    const int downloadingCount = listing ? listing->filesDownloading : 0;
    const QString downloadingText =
        downloadingCount >= 1 ? QString::fromStdString(NoteHistoryView::downloadingText(downloadingCount)) : QString();
    downloading_->setText(downloadingText);
    emptyDownloading_->setText(downloadingText);
    if (!listing) {
        column_->setCurrentIndex(0);
    } else if (listing->entries.empty()) {
        column_->setCurrentIndex(2);
    } else {
        column_->setCurrentIndex(1);
        fillList();
    }

    const auto* entry = model_->selected();
    const auto* preview = model_->selectedPreview();
    if (entry == nullptr) {
        placeholder_->setText(
            listing && !listing->entries.empty() ? "Choose a version to see what restoring it would change." : "");
        detail_->setCurrentIndex(0);
    } else if (preview != nullptr) {
        // The rows are built again only for another entry. Rebuilding them at each call would
        // throw away the scroll position and any selected text.
        if (shownPreview_ != preview->entryID) {
            summary_->setText(QString::fromStdString(model_->summary(*preview, *entry)));
            fillRows(*preview);
            shownPreview_ = preview->entryID;
        }
        detail_->setCurrentIndex(1);
    } else {
        detail_->setCurrentIndex(2);
    }
    restoreButton_->setEnabled(model_->canRestore());

    if (const auto& problem = model_->problem(); problem && alert_ == nullptr) {
        alert_ = new QMessageBox(QMessageBox::Warning, "Could not restore", QString::fromStdString(*problem),
                                 QMessageBox::NoButton, this);
        alert_->addButton("OK", QMessageBox::RejectRole);
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        // However the alert closes, the problem is over.
        connect(alert_, &QDialog::finished, this, [this] {
            model_->dismissProblem();
            // Cleared before showState(), which opens a new alert only when none is noted here.
            alert_ = nullptr;
            showState();
        });
        alert_->open();
    }
}

void NoteHistoryDialog::fillList() {
    // clear() and setCurrentItem() both signal a change of the current item. Without this flag the
    // handler would load a preview, which calls showState(), which fills the list again, without
    // end.
    updating_ = true;
    list_->clear();
    for (const auto& day : model_->days()) {
        auto* heading = new QListWidgetItem(QString::fromStdString(day.title));
        // Without flags a heading can be neither selected nor reached with the keys.
        heading->setFlags(Qt::NoItemFlags);
        heading->setFont(scaled(0.85, true));
        list_->addItem(heading);
        for (const auto& entry : day.entries) {
            QString first = QString::fromStdString(model_->timeText(entry.date));
            if (model_->isCurrent(entry)) {
                first += "   Current";
            }
            auto* item = new QListWidgetItem(first + "\n" + QString::fromStdString(NoteHistoryView::byline(entry)));
            item->setData(Qt::UserRole, QString::fromStdString(entry.id));
            list_->addItem(item);
            // Clearing the list lost the current item, so the model's selection is set again on
            // its new row.
            if (model_->selection() == entry.id) {
                list_->setCurrentItem(item);
            }
        }
    }
    updating_ = false;
}

void NoteHistoryDialog::fillRows(const NoteHistoryView::Preview& preview) {
    rows_ = new QWidget;
    auto* layout = new QVBoxLayout(rows_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    using Kind = NoteHistoryView::Line::Kind;
    for (const auto& row : preview.rows) {
        auto* label = new QLabel;
        // A row is either a gap, which stands for a run of unchanged lines, or a line of text. A
        // gap of 1 reads "1 unchanged line", one of 12 "12 unchanged lines".
        if (const auto* gap = std::get_if<NoteHistoryView::Gap>(&row.content)) {
            label->setText(gap->count == 1 ? "1 unchanged line" : QString("%1 unchanged lines").arg(gap->count));
            label->setFont(scaled(0.85));
            label->setStyleSheet("color: palette(mid); padding: 4px 0px;");
        } else {
            const auto& line = std::get<NoteHistoryView::Line>(row.content);
            // A label without text would collapse, so an empty line gets a space and keeps its
            // height.
            label->setText(line.text.empty() ? QString(" ") : QString::fromStdString(line.text));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The text comes from the note: Qt would otherwise guess the format and could render a
            // line with HTML tags as rich text instead of showing it as written.
            label->setTextFormat(Qt::PlainText);
            if (line.kind == Kind::removed) {
                QFont font = label->font();
                font.setStrikeOut(true);
                label->setFont(font);
                label->setStyleSheet("color: red; background: rgba(255, 0, 0, 26); padding: 0px 4px;");
            } else if (line.kind == Kind::restored) {
                label->setStyleSheet("background: rgba(0, 160, 0, 46); padding: 0px 4px;");
            } else {
                label->setStyleSheet("padding: 0px 4px;");
            }
        }
        layout->addWidget(label);
    }
    layout->addStretch();
    // The scroll area takes ownership of the new rows and deletes the widget it showed before.
    scroll_->setWidget(rows_);
}

}  // namespace tovu::ui
