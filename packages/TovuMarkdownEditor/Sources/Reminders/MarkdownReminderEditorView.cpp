/*
 * Shows one reminder as a form of rows and passes what the user does to a shared model. A
 * control's handler changes the model or a flag of the view, and refresh() then brings the screen
 * in line: it compares a short description of the rows with the last one, calls build() if they
 * differ, writes the current values into the controls, and ends with layoutRows() and a redraw.
 * The view tree owns the controls, while rows_ and the control members only borrow them, so
 * build() resets both together. Work put off to the main queue holds a weak reference to alive_
 * and does nothing once the view is gone.
 */
#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"

#include "TovuMarkdown/Document/MarkdownInlineText.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Checkbox.h"
#include "TovuUI/Views/DatePicker.h"
#include "TovuUI/Views/Label.h"
#include "TovuUI/Views/PopUpButton.h"
#include "TovuUI/Views/Popover.h"
#include "TovuUI/Views/TimePicker.h"

#include <chrono>
#include <cmath>

namespace tovu {
namespace {

using Model = MarkdownReminderEditorModel;
using ui::Rect;

// A row's contents are formWidth - 2 * margin - 2 * sectionPadding wide, which is formWidth - 44
// with these values. build() and layoutRows() each work that sum out for themselves, so a change
// to its form has to be made in both.
constexpr double margin = 12;
constexpr double sectionGap = 10;
constexpr double sectionPadding = 10;
constexpr double rowHeight = 30;
constexpr double controlHeight = 22;
constexpr double lineHeight = 17;
constexpr double headerSpacing = 12;
constexpr double partSpacing = 8;
// Room kept above the "later" section for its heading, outside the section's rounded frame.
constexpr double sectionTitleHeight = 20;
constexpr double circleSize = 20;  // the title-3 size
// A bordered button's room around its title, and the least it keeps when its row is short of width.
constexpr double buttonPadding = 24;
constexpr double tightButtonPadding = 12;

ui::Font bodyFont() { return ui::Font::system(ui::Font::defaultSize); }
ui::Font subheadlineFont() { return ui::Font::system(ui::Font::defaultSize - 2); }

// Rounded up to a whole unit, so that a label given exactly this width is not a fraction too
// narrow for its text.
double textWidth(std::u16string_view text, const ui::Font& font) {
    return std::ceil(
        ui::TextLine(ui::AttributedString(std::u16string(text), {{ui::AttributeKey::font(), font}}), font).width());
}

// The title line's inline Markdown as display text in the body font.
ui::AttributedString styledTitle(const std::string& title) {
    // The runs cover the styled stretches, and `plain` fills the gaps between them. For the text
    // "a bold c" with a strong run at 2..<6, plain(2) adds "a ", the run adds "bold" and the
    // closing plain(8) adds " c". The runs have to come in text order without overlapping, since
    // each is appended in full wherever `at` stands.
    const MarkdownAttributedText read = MarkdownInlineText::attributed(title);
    ui::AttributedString out;
    int64_t at = 0;
    const ui::Font base = bodyFont();
    const auto plain = [&](int64_t end) {
        if (end > at)
            out.append(std::u16string_view(read.text).substr(static_cast<size_t>(at), static_cast<size_t>(end - at)),
                       ui::Attributes{});
        // The maximum keeps `at` from moving back when a run starts at or before the end of the
        // text already written.
        at = std::max(at, end);
    };
    for (const auto& run : read.runs) {
        plain(run.range.location);
        const bool strong = run.has(MarkdownAttributedText::Intent::Kind::strong);
        const bool emphasis = run.has(MarkdownAttributedText::Intent::Kind::emphasis);
        ui::Attributes attributes;
        // Code wins over strong and emphasis, as a run gets one font. Strikethrough and link
        // colour are separate attributes below and combine with whichever font was chosen.
        if (run.has(MarkdownAttributedText::Intent::Kind::code)) {
            attributes.set(ui::AttributeKey::font(), ui::Font::monospaced(base.pointSize() * 0.92));
        } else if (strong || emphasis) {
            attributes.set(
                ui::AttributeKey::font(),
                ui::Font::system(base.pointSize(), strong ? ui::FontWeight::bold : ui::FontWeight::regular, emphasis));
        }
        if (run.has(MarkdownAttributedText::Intent::Kind::strikethrough))
            attributes.set(ui::AttributeKey::strikethroughStyle(),
                           static_cast<std::int64_t>(ui::UnderlineStyle::single));
        if (run.has(MarkdownAttributedText::Intent::Kind::link))
            attributes.set(ui::AttributeKey::foregroundColor(), ui::SystemColors::link());
        const int64_t end = run.range.end();
        out.append(std::u16string_view(read.text).substr(static_cast<size_t>(run.range.location),
                                                         static_cast<size_t>(run.range.length)),
                   attributes);
        at = end;
    }
    plain(static_cast<int64_t>(read.text.size()));
    return out;
}

std::u16string u16(const std::string& text) { return platform::toUTF16(text); }

// The parent owns the new button; the returned pointer is borrowed and lasts while the button is
// kept there or in retired_. Without a colour the title takes the ordinary label colour.
ui::Button* makeButton(ui::View& parent, std::u16string title, std::function<void()> action,
                       const std::optional<ui::ColorValue>& color = std::nullopt) {
    auto button = std::make_unique<ui::Button>();
    button->setTitle(std::move(title), bodyFont(),
                     color ? color : std::optional<ui::ColorValue>(ui::SystemColors::label()));
    button->setBorderShape(ui::Button::BorderShape::capsule);
    button->action = [action = std::move(action)](ui::Button&) { action(); };
    return static_cast<ui::Button*>(parent.addSubview(std::move(button)));
}

// Ownership is as for makeButton(): the label belongs to the parent and the caller gets a borrowed
// pointer.
ui::Label* makeLabel(ui::View& parent, const std::u16string& text, ui::Font font = bodyFont(),
                     ui::ColorValue color = ui::SystemColors::label()) {
    auto label = std::make_unique<ui::Label>();
    label->setText(text);
    label->setFont(std::move(font));
    label->setTextColor(std::move(color));
    return static_cast<ui::Label*>(parent.addSubview(std::move(label)));
}

}  // namespace

// One row of a section: its parts left to right at their widths, with the spacing between them. A
// part of width < 0 is flexible space (a null view is space alone): it takes what is left, at least
// the spacing, and has no spacing of its own beside it. A row whose parts are wider than the
// section gives up their padding, down to each part's `tight` width, before anything runs past the
// section's edge.
struct MarkdownReminderEditorView::Row {
    explicit Row(Section s) : section(s) {}
    Section section;
    double height = rowHeight;
    struct Part {
        // A negative `t` means that no tight width was given, so `tight` equals the width and the
        // part has nothing to give up when the row is short of room.
        Part(ui::View* v, double w, double h = controlHeight, double t = -1)
            : view(v), width(w), height(h), tight(t < 0 ? w : t) {}
        ui::View* view;
        double width;
        double height;
        double tight;
        // A bordered button as wide as its title at the time of layout (a picked day retitles the
        // date button) with the padding, which may tighten.
        bool fitsTitle = false;
        // The width of 0 is a placeholder that layoutRows() replaces from the title. It must not
        // be negative, or the button would count as flexible space.
        static Part titled(ui::Button* button) {
            Part part(button, 0);
            part.fitsTitle = true;
            return part;
        }
    };
    // The views are borrowed from the view tree, so a row must not outlive the controls it names;
    // build() clears the rows whenever it removes them.
    std::vector<Part> parts;
    // The header's text lines, stacked beside the circle.
    std::vector<ui::Label*> lines;
};

// The frame starts without a height, and the refresh() at the end builds the rows and sets it.
// laterDate_ is read through the member model_, because the parameter has been moved from by then;
// model_ therefore has to be declared before laterDate_.
MarkdownReminderEditorView::MarkdownReminderEditorView(std::shared_ptr<Model> model, std::function<void()> onClose,
                                                       platform::MainQueue& queue)
    : View(Rect{0, 0, formWidth, 0}),
      model_(std::move(model)),
      onClose_(std::move(onClose)),
      queue_(queue),
      laterDate_(model_->now()) {
    // The model is shared and can outlive the view, so the callback checks that alive_ still
    // exists before it touches `this`.
    std::weak_ptr<bool> alive = alive_;
    model_->setOnChange([this, alive](Model::Property) {
        if (alive.lock()) refresh();
    });
    refresh();
}

// Both the model and the popover hold closures that point at this view, so each is unhooked here.
// onDidClose is emptied before close(), which keeps the closing from running a handler on a view
// that is being destroyed.
MarkdownReminderEditorView::~MarkdownReminderEditorView() {
    *alive_ = false;
    model_->setOnChange(nullptr);
    if (calendar_) {
        calendar_->onDidClose = nullptr;
        calendar_->close();
    }
}

// The order here is the order on screen. The date and action sections are there in every state,
// while the others depend on the model. build() adds the rows section by section, which lets
// layoutRows() and outline() find a new section by comparing a row with the one before it.
std::vector<MarkdownReminderEditorView::Section> MarkdownReminderEditorView::sections() const {
    std::vector<Section> out;
    if (model_->doneAction() || !model_->title().empty()) out.push_back(Section::header);
    out.push_back(Section::dateTimeRepeat);
    if (model_->snoozeTitle()) out.push_back(Section::snooze);
    if (model_->offersRemindLater()) out.push_back(Section::later);
    out.push_back(Section::actions);
    return out;
}

// Brings the whole form up to date from the model and the view's own flags. It can be called again
// at no cost to the controls, since they are replaced only when the set of rows and parts changes.
void MarkdownReminderEditorView::refresh() {
    // What decides which rows and parts exist; anything else is a value shown in place.
    std::string structure;
    // With a header, a time, the later section in its first form and a next line, the string is
    // "0134t-n". Unticking the time makes it "0134--n", and the difference has the rows built
    // again without the time picker.
    for (const Section s : sections()) structure += std::to_string(static_cast<int>(s));
    structure += model_->hasTime() ? "t" : "-";
    structure += choosingLater_ ? "w" : "-";
    structure += (tapped_ || !model_->circleNext()) ? "-" : "n";
    // An equal string leaves the controls in place, so one that is in use is not replaced by a
    // mere change of value. The new string is stored before build() runs.
    if (structure != structure_) {
        structure_ = structure;
        build();
    }
    const bool done = displayedDone();
    // A null control member means that its row or part does not exist at present, which is why
    // each is tested before its value is set.
    if (circle_) {
        circle_->setSymbol(done ? "checkmark.circle.fill" : "circle", circleSize);
        circle_->setTint(done ? ui::ColorValue(ui::SystemColors::controlAccent())
                              : ui::ColorValue(ui::SystemColors::secondaryLabel()));
        // The label names what a tap will do, taken from the model's action, while the symbol and
        // tint above show the state given by displayedDone().
        circle_->setAccessibilityLabel(model_->doneAction() == Model::DoneAction::markNotDone ? "Mark Not Done"
                                                                                              : "Mark Done");
    }
    if (titleLine_) {
        titleLine_->setStrikethrough(done);
        titleLine_->setTextColor(done ? ui::ColorValue(ui::SystemColors::secondaryLabel())
                                      : ui::ColorValue(ui::SystemColors::label()));
    }
    // Without a title the subtitle is the main line, struck through when done.
    if (subtitleLine_ && !titleLine_) subtitleLine_->setStrikethrough(done);
    if (dateButton_) dateButton_->setTitle(u16(model_->dateTitle()), bodyFont(), ui::SystemColors::label());
    if (timeBox_) timeBox_->setOn(model_->hasTime());
    // If the calendar cannot split the model's time into parts, the picker keeps what it showed.
    if (timePicker_) {
        if (const auto c = model_->calendar().gregorianComponents(model_->time()))
            timePicker_->setTime(static_cast<int>(c->hour), static_cast<int>(c->minute));
    }
    if (repeat_) {
        // The titles and the selected index come from one reading of the choices, so they belong
        // together. If no choice equals the draft's recurrence, the first one is shown as
        // selected.
        const auto choices = model_->repeatChoices();
        std::vector<std::u16string> titles;
        std::size_t selected = 0;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            titles.push_back(u16(Model::title(choices[i])));
            if (choices[i] == model_->draft().recurrence) selected = i;
        }
        repeat_->setItems(std::move(titles), selected);
    }
    if (snoozeLine_) snoozeLine_->setText(u16(model_->snoozeTitle().value_or("")));
    if (laterPicker_) laterPicker_->setDate(laterDate_);
    // showsCalendar_ is the wish and calendar_ the popover itself; these two branches bring them
    // together. A refresh while the calendar is open and wanted enters neither, so the popover is
    // not made twice.
    if (showsCalendar_ && (!calendar_ || !calendar_->isShown())) {
        calendar_ = std::make_unique<ui::Popover>();
        auto picker = std::make_unique<ui::DatePicker>(ui::DatePicker::Style::graphical, model_->calendar());
        picker->setDate(model_->date());
        const ui::Size size = picker->fittingSize();
        picker->setFrame({0, 0, size.width, size.height});
        picker->onChange = [this](Date day) { pickDay(day); };
        picker->setAccessibilityLabel("Date");
        calendar_->setContentView(std::move(picker));
        calendar_->onDidClose = [this] {
            // Closed by the platform (a click outside it) or by a pick: the binding turns false.
            showsCalendar_ = false;
            // The popover is released on a later turn of the queue, because resetting it here
            // would destroy the closure that is running. The flag is tested again there, since the
            // calendar may have been asked for anew in the meantime and that popover must stay.
            queue_.async([alive = std::weak_ptr<bool>(alive_), this] {
                if (alive.lock() && !showsCalendar_) calendar_.reset();
            });
        };
        if (dateButton_) calendar_->show(dateButton_->bounds(), *dateButton_, ui::Popover::Edge::maxX);
    } else if (!showsCalendar_ && calendar_ && calendar_->isShown()) {
        // calendar_ is not reset here; the onDidClose handler above sees to its release.
        calendar_->close();
    }
    // The layout runs even when no row was rebuilt, since a new title on the date button changes
    // the width that the button needs.
    layoutRows();
    setNeedsDisplay();
}

// Makes the controls for the present sections anew and records them in rows_. Frames are left to
// layoutRows(), and values such as the ticked box or the selected repeat choice to the rest of
// refresh(), so it has to be called from there.
void MarkdownReminderEditorView::build() {
    // The old controls may be running the handler that changed the form: they go after it.
    while (!subviews().empty()) retired_.push_back(subviews().back()->removeFromSuperview());
    // If the form is built more than once before the queue gets to run, the old controls gather in
    // retired_ and the first of these blocks clears them all.
    queue_.async([alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.lock()) retired_.clear();
    });
    rows_.clear();
    // Every borrowed pointer goes back to null, because refresh() takes a non-null one as a
    // control on screen and would otherwise write to one that has been removed.
    circle_ = nullptr;
    titleLine_ = subtitleLine_ = nextLine_ = snoozeLine_ = nullptr;
    dateButton_ = nullptr;
    timeBox_ = nullptr;
    timePicker_ = nullptr;
    repeat_ = nullptr;
    laterPicker_ = nullptr;
    const double inner = formWidth - 2 * margin - 2 * sectionPadding;

    for (const Section section : sections()) {
        switch (section) {
            case Section::header: {
                Row row(section);
                // The header can stand without the circle, when there is a title but no done
                // action, or without a title, when there is an action alone.
                if (model_->doneAction()) {
                    auto circle = std::make_unique<ui::Button>();
                    circle->action = [this](ui::Button&) { tapDone(); };
                    circle_ = static_cast<ui::Button*>(addSubview(std::move(circle)));
                    row.parts.push_back({circle_, circleSize + 4, circleSize + 4});
                }
                // With a title the subtitle is set smaller and dimmer beneath it; without one the
                // subtitle takes the ordinary font and colour as the main line.
                if (!model_->title().empty()) {
                    titleLine_ = makeLabel(*this, {});
                    titleLine_->setAttributedText(styledTitle(model_->title()));
                    row.lines.push_back(titleLine_);
                    subtitleLine_ = makeLabel(*this, u16(model_->circleSubtitle()), subheadlineFont(),
                                              ui::SystemColors::secondaryLabel());
                } else {
                    subtitleLine_ = makeLabel(*this, u16(model_->circleSubtitle()));
                }
                row.lines.push_back(subtitleLine_);
                // This is the same condition that puts "n" into the structure string, so marking
                // the reminder done has the header rebuilt without this line.
                if (const auto next = model_->circleNext(); next && !tapped_) {
                    nextLine_ = makeLabel(*this, u16(*next), subheadlineFont(), ui::SystemColors::secondaryLabel());
                    row.lines.push_back(nextLine_);
                }
                // Two units above the lines, two below and two between each pair. Three lines give
                // 4 + 3 * 17 + 2 * 2 = 59, which matches the steps by which layoutRows() places
                // them.
                row.height = 4 + static_cast<double>(row.lines.size()) * lineHeight +
                             static_cast<double>(row.lines.size() - 1) * 2;
                rows_.push_back(std::move(row));
                break;
            }
            case Section::dateTimeRepeat: {
                Row date(section);
                ui::Label* label = makeLabel(*this, u"Date");
                dateButton_ = makeButton(*this, u16(model_->dateTitle()), [this] { openCalendar(); });
                date.parts = {{label, textWidth(u"Date", bodyFont())}, {nullptr, -1}, Row::Part::titled(dateButton_)};
                rows_.push_back(std::move(date));

                Row time(section);
                auto box = std::make_unique<ui::Checkbox>(u"Time");
                box->onChange = [this](bool on) { model_->setHasTime(on); };
                timeBox_ = static_cast<ui::Checkbox*>(addSubview(std::move(box)));
                time.parts = {{timeBox_, timeBox_->fittingWidth()}, {nullptr, -1}};
                // Ticking or unticking the box changes the "t" in the structure string, and that
                // is what adds or removes the picker.
                if (model_->hasTime()) {
                    auto picker = std::make_unique<ui::TimePicker>();
                    picker->setTwelveHour(MarkdownReminder::localeUsesTwelveHourClock());
                    picker->setAccessibilityLabel("Time");
                    // The picker gives an hour and a minute alone, so the day is taken from the
                    // model's present time and joined with them. If the calendar cannot split that
                    // time or form the new one, the model is left as it was.
                    picker->onChange = [this](int hour, int minute) {
                        const auto& calendar = model_->calendar();
                        const auto c = calendar.gregorianComponents(model_->time());
                        if (!c) return;
                        if (const auto at = calendar.gregorianDate(c->year, c->month, c->day, hour, minute))
                            model_->setTime(*at);
                    };
                    if (const auto c = model_->calendar().gregorianComponents(model_->time()))
                        picker->setTime(static_cast<int>(c->hour), static_cast<int>(c->minute));
                    timePicker_ = static_cast<ui::TimePicker*>(addSubview(std::move(picker)));
                    time.parts.push_back({timePicker_, timePicker_->fittingWidth()});
                }
                rows_.push_back(std::move(time));

                Row repeat(section);
                ui::Label* repeatLabel = makeLabel(*this, u"Repeat");
                repeat_ = static_cast<ui::PopUpButton*>(addSubview(std::make_unique<ui::PopUpButton>()));
                // The choices are read again at the time of the pick, and an index beyond them is
                // ignored. The draft is copied and set back whole, so its other fields keep their
                // values.
                repeat_->onSelect = [this](std::size_t index) {
                    const auto choices = model_->repeatChoices();
                    if (index >= choices.size()) return;
                    MarkdownReminder draft = model_->draft();
                    draft.recurrence = choices[index];
                    model_->setDraft(std::move(draft));
                };
                std::vector<std::u16string> titles;
                for (const auto& choice : model_->repeatChoices()) titles.push_back(u16(Model::title(choice)));
                // The items have to be in place before fittingWidth() is asked for below. The
                // selection of 0 is provisional, as refresh() sets the real one straight after the
                // build.
                repeat_->setItems(titles, 0);
                // The pop-up has no tight width and cannot shrink during layout, so its width is
                // capped here. The 80 kept back leaves room for the label and the spacing.
                repeat.parts = {{repeatLabel, textWidth(u"Repeat", bodyFont())},
                                {nullptr, -1},
                                {repeat_, std::min(inner - 80, repeat_->fittingWidth())}};
                rows_.push_back(std::move(repeat));
                break;
            }
            case Section::snooze: {
                Row row(section);
                // A button without an action, there for the symbol it draws.
                auto moon = std::make_unique<ui::Button>();
                moon->setSymbol("moon.zzz", 16);
                ui::View* symbol = addSubview(std::move(moon));
                // A little smaller than the rows' text, so the whole moment fits beside Clear.
                snoozeLine_ = makeLabel(*this, u16(model_->snoozeTitle().value_or("")), subheadlineFont());
                ui::Button* clear = makeButton(*this, u"Clear", [this] { model_->clearSnooze(); });
                // A fixed width with 16 of padding, between the full 24 and the tight 12 of the
                // other buttons. The part is not a titled one, so it keeps this width in a crowded
                // row.
                const double clearWidth = textWidth(u"Clear", bodyFont()) + 16;
                // The text takes the room between the symbol and the button.
                row.parts = {{symbol, 16, 16}, {snoozeLine_, -1}, {clear, clearWidth}};
                rows_.push_back(std::move(row));
                break;
            }
            case Section::later: {
                // The section has two forms: quick choices in one row, or a date picker with a
                // confirming row below it. choosingLater_ selects between them and is part of the
                // structure string, so switching it rebuilds the form.
                if (!choosingLater_) {
                    Row row(section);
                    const auto [day, week] = model_->laterTitles();
                    // The flag tells remindLater() whether a week or a day is meant; its order
                    // must match that of the two titles.
                    ui::Button* first = makeButton(*this, u16(day), [this] { remindLater(false); });
                    ui::Button* second = makeButton(*this, u16(week), [this] { remindLater(true); });
                    ui::Button* other = makeButton(*this, u"Other\u2026", [this] { chooseLater(); });
                    row.parts = {
                        Row::Part::titled(first), Row::Part::titled(second), {nullptr, -1}, Row::Part::titled(other)};
                    rows_.push_back(std::move(row));
                } else {
                    Row when(section);
                    ui::Label* label = makeLabel(*this, u"When");
                    auto picker = std::make_unique<ui::DatePicker>(ui::DatePicker::Style::compact, model_->calendar());
                    picker->setTwelveHour(MarkdownReminder::localeUsesTwelveHourClock());
                    picker->setDate(laterDate_);
                    picker->setMinimumDate(model_->now());
                    // The picked date is kept in the view alone. The model hears of it when
                    // remindMeThen() runs, so cancelling leaves the reminder untouched.
                    picker->onChange = [this](Date date) { laterDate_ = date; };
                    picker->setAccessibilityLabel("When");
                    laterPicker_ = static_cast<ui::DatePicker*>(addSubview(std::move(picker)));
                    when.parts = {{label, textWidth(u"When", bodyFont())},
                                  {nullptr, -1},
                                  {laterPicker_, laterPicker_->fittingSize().width}};
                    rows_.push_back(std::move(when));

                    Row confirm(section);
                    ui::Button* cancel = makeButton(*this, u"Cancel", [this] { cancelLater(); });
                    ui::Button* then = makeButton(
                        *this, u"Remind Me Then", [this] { remindMeThen(); }, ui::ColorValue(ui::Color::white()));
                    then->isDefault = true;
                    confirm.parts = {Row::Part::titled(cancel), {nullptr, -1}, Row::Part::titled(then)};
                    rows_.push_back(std::move(confirm));
                }
                break;
            }
            case Section::actions: {
                Row row(section);
                if (model_->offersEditAsText()) {
                    ui::Button* edit = makeButton(*this, u"Edit as Text", [this] { editAsText(); });
                    row.parts.push_back(Row::Part::titled(edit));
                }
                // The flexible space stands here even without the edit button, which keeps the
                // remove button at the right edge.
                row.parts.push_back({nullptr, -1});
                // The local variable `remove` is already in scope within its own initializer and
                // hides the method of that name, so the call has to go through `this`.
                ui::Button* remove = makeButton(
                    *this, u"Remove Reminder", [this] { this->remove(); },
                    ui::ColorValue(ui::SystemColors::systemRed()));
                row.parts.push_back(Row::Part::titled(remove));
                rows_.push_back(std::move(row));
                break;
            }
        }
    }
}

// Gives every control its frame, collects the section frames that draw() fills, and sets the
// view's height. Titles have to be up to date by now, as the widths of titled buttons are measured
// from them.
void MarkdownReminderEditorView::layoutRows() {
    const double left = margin + sectionPadding;
    const double inner = formWidth - 2 * margin - 2 * sectionPadding;
    double y = margin;
    sectionFrames_.clear();
    std::optional<Section> current;
    double sectionTop = 0;
    // Closes the section in progress at the present `y` and adds the gap after it. Before the
    // first row there is no section, and it does nothing.
    const auto endSection = [&] {
        if (!current) return;
        sectionFrames_.push_back({*current, Rect{margin, sectionTop, formWidth - 2 * margin, y - sectionTop}});
        y += sectionGap;
    };
    for (Row& row : rows_) {
        if (row.section != current) {
            endSection();
            // Added before sectionTop is taken, so the heading's room lies outside the section's
            // frame.
            if (row.section == Section::later) y += sectionTitleHeight;
            current = row.section;
            sectionTop = y;
            y += 4;
        }
        // Spacing stands only between two parts that are not flexible space.
        const auto spaced = [&](std::size_t i) {
            return i > 0 && row.parts[i].width >= 0 && row.parts[i - 1].width >= 0;
        };
        // The first pass adds up the wanted widths in `used` and the padding that could be given
        // up in `slack`. The second pass, further down, places the parts.
        std::vector<double> widths;
        double used = row.lines.empty() ? 0 : headerSpacing;
        double slack = 0;
        int flexibleParts = 0;
        for (std::size_t i = 0; i < row.parts.size(); ++i) {
            auto& part = row.parts[i];
            if (part.fitsTitle) {
                const auto* button = static_cast<const ui::Button*>(part.view);
                const double text = textWidth(button->title().value_or(u""), bodyFont());
                part.width = text + buttonPadding;
                part.tight = text + tightButtonPadding;
            }
            widths.push_back(part.width);
            if (spaced(i)) used += partSpacing;
            // Flexible space counts with its least width, partSpacing, so a row is found short of
            // room before that space would close up entirely.
            if (part.width < 0) {
                ++flexibleParts;
                used += partSpacing;
            } else {
                used += part.width;
                slack += part.width - part.tight;
            }
        }
        // Short of width: every part gives up the same share of its padding.
        if (used > inner && slack > 0) {
            // Three titled buttons can give up 12 each, a slack of 36. If the row is 18 too wide,
            // the share is 0.5 and each button loses 6. Beyond 36 the share stays at 1, and the
            // rest of the excess remains.
            const double share = std::min(1.0, (used - inner) / slack);
            for (std::size_t i = 0; i < row.parts.size(); ++i)
                if (widths[i] >= 0) widths[i] -= (row.parts[i].width - row.parts[i].tight) * share;
            used -= slack * share;
        }
        // `used` already holds partSpacing for each flexible part, so what is left over comes on
        // top of it. With 100 left, one such part is 108 wide and two are 58 each.
        const double flexible = flexibleParts > 0 ? partSpacing + std::max(0.0, inner - used) / flexibleParts : 0;
        double x = left;
        for (std::size_t i = 0; i < row.parts.size(); ++i) {
            const auto& part = row.parts[i];
            if (spaced(i)) x += partSpacing;
            const double width = widths[i] < 0 ? flexible : widths[i];
            // Space alone has no view and merely moves `x` on. In the header, the 24 high circle
            // on a 17 high line starts at y + 2 - 3.5, which is 1.5 above the row and within the 4
            // left at the section's top.
            if (part.view) {
                // The circle sits on the first line; every other part is centred in its row.
                const double top =
                    row.lines.empty() ? y + (row.height - part.height) / 2 : y + 2 + (lineHeight - part.height) / 2;
                part.view->setFrame({x, top, width, part.height});
            }
            x += width;
        }
        if (!row.lines.empty()) {
            // `x` stands at the right edge of the circle here. Without a circle the lines begin at
            // the section's own left edge and take its full inner width.
            const double linesLeft = row.parts.empty() ? left : x + headerSpacing;
            double lineTop = y + 2;
            for (ui::Label* line : row.lines) {
                line->setFrame({linesLeft, lineTop, left + inner - linesLeft, lineHeight});
                lineTop += lineHeight + 2;
            }
        }
        y += row.height;
    }
    y += 4;
    endSection();
    // endSection() has added the gap of 10 after the last section too. Adding 12 - 10 = 2 turns
    // that into the bottom margin.
    y += margin - sectionGap;
    setFrame({frame().origin, {formWidth, y}});
}

// Paints the backgrounds and the one heading from the frames that the last layoutRows() left; the
// controls are subviews and draw themselves.
void MarkdownReminderEditorView::draw(ui::GraphicsContext& context, const Rect&) {
    context.saveState();
    context.setFillColor(ui::SystemColors::menuBackground());
    context.fill(bounds());
    for (const auto& [section, rect] : sectionFrames_) {
        ui::Path shape;
        shape.addRoundedRect(rect, 8, 8);
        context.setFillColor(ui::SystemColors::quaternaryFill());
        context.fill(shape);
        // This heading is painted and is not a label, so it takes no part in the rows and does not
        // appear in outline().
        if (section == Section::later) {
            const ui::Font font = ui::Font::system(ui::Font::defaultSize - 2, ui::FontWeight::semibold);
            const ui::TextLine title(ui::AttributedString(u"Remind Me Later", {{ui::AttributeKey::font(), font},
                                                                               {ui::AttributeKey::foregroundColor(),
                                                                                ui::SystemColors::secondaryLabel()}}),
                                     font);
            context.drawTextLine(title, {rect.minX() + sectionPadding, rect.minY() - 6});
        }
    }
    context.restoreState();
}

void MarkdownReminderEditorView::requestClose() {
    if (onClose_) {
        // The call goes through a copy, because closing may destroy this view and onClose_ with it
        // while the function is still running.
        const auto close = onClose_;
        close();
    }
}

// A tap that marks the reminder done sets tapped_, which blocks further taps until the form
// closes. The action is read before toggleDone(), which may change it, and tapped_ is set first so
// that a refresh set off by the model already sees it.
void MarkdownReminderEditorView::tapDone() {
    if (tapped_ || !model_->doneAction()) return;
    tapped_ = *model_->doneAction() == Model::DoneAction::markDone;
    model_->toggleDone();
    // Needed because tapped_ belongs to the view: the next line must go even if the model reports
    // no change.
    refresh();
    std::weak_ptr<bool> alive = alive_;
    // The delay leaves the new state of the circle in view for a moment. The form may be closed
    // some other way before it ends, which is why alive_ is tested.
    queue_.asyncAfter(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(doneCloseDelay)),
        [this, alive] {
            if (alive.lock()) requestClose();
        });
}

// Opens the date picker form of the later section with a fresh starting date, so a date left from
// an earlier, cancelled choice is not offered again.
void MarkdownReminderEditorView::chooseLater() {
    const Date now = model_->now();
    // One hour on (an hour is the same span in every zone); now itself where the calendar
    // cannot place the moment.
    const Date later = now.addingSeconds(3600);
    laterDate_ = model_->calendar().gregorianComponents(later) ? later : now;
    choosingLater_ = true;
    refresh();
}

void MarkdownReminderEditorView::cancelLater() {
    choosingLater_ = false;
    refresh();
}

// Unlike the picker's own handler, which just stores the date, this one refreshes, so that a
// picker on screen shows a date set from code.
void MarkdownReminderEditorView::setLaterDate(Date date) {
    laterDate_ = date;
    refresh();
}

// Day and time are both taken from laterDate_ by the model's calendar, so they name the same local
// moment. If the calendar cannot split the date, the time stays empty. The form closes when the
// model accepts the moment and otherwise stays open with the choice intact.
void MarkdownReminderEditorView::remindMeThen() {
    const auto& calendar = model_->calendar();
    const auto day = MarkdownReminder::Day::from(laterDate_, calendar);
    std::optional<MarkdownReminder::Time> time;
    if (const auto c = calendar.gregorianComponents(laterDate_))
        time = MarkdownReminder::Time::make(c->hour, c->minute);
    if (model_->remindLater(MarkdownReminder::Later::at(MarkdownReminder::Moment{day, time}))) requestClose();
}

void MarkdownReminderEditorView::remindLater(bool week) {
    if (model_->remindLater(week ? MarkdownReminder::Later::oneWeek() : MarkdownReminder::Later::oneDay()))
        requestClose();
}

// Sets the wish alone; refresh() makes the popover and attaches it to the date button.
void MarkdownReminderEditorView::openCalendar() {
    showsCalendar_ = true;
    refresh();
}

// setDate() may bring on a refresh through the model's callback while the flag is still true,
// which leaves the popover alone. The refresh after the flag is cleared then closes it.
void MarkdownReminderEditorView::pickDay(Date day) {
    model_->setDate(day);
    showsCalendar_ = false;
    refresh();
}

// With no calendar open, this comes down to an ordinary refresh.
void MarkdownReminderEditorView::dismissCalendar() {
    showsCalendar_ = false;
    refresh();
}

// The model records the decision before the form closes, so whoever handles the closing finds it
// there. The view may be gone after requestClose(), so nothing may follow that call.
void MarkdownReminderEditorView::editAsText() {
    model_->editAsText();
    requestClose();
}

void MarkdownReminderEditorView::remove() {
    model_->remove();
    requestClose();
}

// Looks through the direct subviews and gives the first button with exactly this title, or null.
// Buttons that show a symbol have no title and are passed over. The pointer is borrowed and should
// not be kept across a rebuild.
ui::Button* MarkdownReminderEditorView::button(std::u16string_view title) const {
    for (const auto& view : subviews()) {
        auto* b = dynamic_cast<ui::Button*>(view.get());
        if (b && b->title() && *b->title() == title) return b;
    }
    return nullptr;
}

// Describes the form as text, one line per row under a "# " heading for each section. The date
// row, for example, reads "Date | ~ | [...]" with the button's title in the brackets and "~" for
// the flexible space.
std::string MarkdownReminderEditorView::outline() const {
    std::string out;
    std::optional<Section> current;
    // Indexed by the number of the section, so the names must follow the order of the Section
    // values.
    static constexpr const char* names[] = {"header", "date, time and repeat", "snooze", "later", "actions"};
    for (const Row& row : rows_) {
        if (row.section != current) {
            current = row.section;
            out += std::string("# ") + names[static_cast<int>(row.section)] + "\n";
        }
        std::vector<std::string> parts;
        for (const auto& part : row.parts) {
            if (!part.view) {
                parts.push_back("~");
            } else if (auto* b = dynamic_cast<ui::Button*>(part.view)) {
                // A title stands in square brackets and a symbol in round ones, so the snooze row
                // begins with "(moon.zzz)".
                parts.push_back(b->title() ? "[" + platform::toUTF8(*b->title()) + "]" : "(" + b->symbol() + ")");
            } else if (auto* l = dynamic_cast<ui::Label*>(part.view)) {
                parts.push_back(platform::toUTF8(l->text()));
            } else if (auto* c = dynamic_cast<ui::Checkbox*>(part.view)) {
                parts.push_back(std::string(c->isOn() ? "[x] " : "[ ] ") + platform::toUTF8(c->title()));
            } else if (auto* t = dynamic_cast<ui::TimePicker*>(part.view)) {
                parts.push_back("<" + platform::toUTF8(t->displayText()) + ">");
            } else if (auto* p = dynamic_cast<ui::PopUpButton*>(part.view)) {
                parts.push_back("<" + platform::toUTF8(p->selectedTitle()) + " \u2195>");
            } else if (auto* d = dynamic_cast<ui::DatePicker*>(part.view)) {
                parts.push_back("<" + d->dateText() + " " + platform::toUTF8(d->timePicker()->displayText()) + ">");
            }
        }
        for (const ui::Label* line : row.lines) {
            std::string text = platform::toUTF8(line->text());
            // Struck-through lines are wrapped in "~~", which makes the done state visible in the
            // text.
            if (line->strikethrough()) text.insert(0, "~~").append("~~");
            parts.push_back(text);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " | " : "") + parts[i];
        out += "\n";
    }
    return out;
}

}  // namespace tovu
