#pragma once

#include "TovuMarkdown/Reminders/MarkdownReminderEditorModel.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
}
namespace tovu::ui {
class Button;
class Checkbox;
class DatePicker;
class Label;
class PopUpButton;
class Popover;
class TimePicker;
}  // namespace tovu::ui

namespace tovu {

// The content of the reminder popover: a 300-point form over one MarkdownReminderEditorModel, in
// up to five sections (header with the done circle; date, time and repeat; the snooze; "Remind Me
// Later"; the actions). It never touches the note: edits go to the model's draft, final choices to
// its decision, after which it asks its presenter to close the popover through `onClose` (0.35 s
// after the done circle, at once after Edit as Text, Remove Reminder and a later choice the model
// took). Day, time, repeat and Clear never close it.
//
// The form follows the model: every change the model reports, and every change of the view's own
// state (`tapped`, `choosingLater`, `showsCalendar`, `laterDate`), lays the rows out again; rows
// whose kind stays keep their controls, so a focused picker keeps the keys. The view's height is
// the form's; its width is fixed. Each opening makes a new view: no state survives from one to
// the next.
//
// Main thread only. The delayed close is a main-queue item holding the view weakly: a view that
// went away first closes nothing.
class MarkdownReminderEditorView : public ui::View {
public:
    static constexpr double formWidth = 300;
    static constexpr double doneCloseDelay = 0.35;

    enum class Section { header, dateTimeRepeat, snooze, later, actions };

    MarkdownReminderEditorView(std::shared_ptr<MarkdownReminderEditorModel> model, std::function<void()> onClose,
                               platform::MainQueue& queue);
    ~MarkdownReminderEditorView() override;

    const MarkdownReminderEditorModel& model() const { return *model_; }

    // View state.
    bool choosingLater() const { return choosingLater_; }
    Date laterDate() const { return laterDate_; }
    bool showsCalendar() const { return showsCalendar_; }
    std::optional<bool> tapped() const { return tapped_; }
    // `tapped` when set, else the model's isChecked.
    bool displayedDone() const { return tapped_.value_or(model_->isChecked()); }

    // What the controls do.
    void tapDone();
    void chooseLater();
    void cancelLater();
    void remindMeThen();
    void remindLater(bool week);
    void setLaterDate(Date date);
    void openCalendar();
    void pickDay(Date day);
    void dismissCalendar();
    void editAsText();
    void remove();

    std::vector<Section> sections() const;
    // The rows as shown, top to bottom, each as the texts of its parts in order (symbols by name
    // in brackets, "[circle]"; controls by their title, pickers by their value): what a test
    // compares.
    std::string outline() const;
    // The control or label showing a text, or null; buttons are found by title.
    ui::Button* button(std::u16string_view title) const;
    ui::Button* doneCircle() const { return circle_; }
    ui::Checkbox* timeCheckbox() const { return timeBox_; }
    ui::TimePicker* timePicker() const { return timePicker_; }
    ui::PopUpButton* repeatButton() const { return repeat_; }
    ui::DatePicker* laterPicker() const { return laterPicker_; }
    ui::Label* titleLabel() const { return titleLine_; }
    ui::Label* subtitleLabel() const { return subtitleLine_; }
    // The shaded box of each shown section, top to bottom, in the view's coordinates: every
    // control of a section lies inside its box.
    const std::vector<std::pair<Section, ui::Rect>>& sectionFrames() const { return sectionFrames_; }
    // The calendar of the date row while it is shown.
    ui::Popover* calendarPopover() const { return calendar_.get(); }

    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;

private:
    struct Row;
    void refresh();
    void build();
    void layoutRows();
    void requestClose();

    std::shared_ptr<MarkdownReminderEditorModel> model_;
    std::function<void()> onClose_;
    platform::MainQueue& queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool choosingLater_ = false;
    Date laterDate_;
    bool showsCalendar_ = false;
    std::optional<bool> tapped_;

    std::string structure_;
    std::vector<Row> rows_;
    std::vector<std::pair<Section, ui::Rect>> sectionFrames_;
    ui::Button* circle_ = nullptr;
    ui::Label* titleLine_ = nullptr;
    ui::Label* subtitleLine_ = nullptr;
    ui::Label* nextLine_ = nullptr;
    ui::Button* dateButton_ = nullptr;
    ui::Checkbox* timeBox_ = nullptr;
    ui::TimePicker* timePicker_ = nullptr;
    ui::PopUpButton* repeat_ = nullptr;
    ui::Label* snoozeLine_ = nullptr;
    ui::DatePicker* laterPicker_ = nullptr;
    std::unique_ptr<ui::Popover> calendar_;
    std::vector<std::unique_ptr<ui::View>> retired_;
};

}  // namespace tovu
