/*
 * Edits a time of day field by field from the keyboard and mouse. The value is kept on the 24-hour
 * clock throughout; the twelve-hour form exists only in text() and in how typed hours are read.
 * Key handling ends in change(), which wraps, stores, redraws and reports, while setTime() stores
 * directly. Drawing, hit testing and measuring share layout(), so the rectangles clicked are those
 * drawn. typed_ holds a first digit that waits for a second one.
 */
#include "TovuUI/Views/TimePicker.h"

#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"

#include <algorithm>
#include <string>

namespace tovu::ui {
namespace {

constexpr double padding = 6;

std::u16string number(int value, bool twoDigits) {
    std::string s = std::to_string(value);
    if (twoDigits && s.size() < 2) s.insert(0, "0");
    return std::u16string(s.begin(), s.end());
}

// The remainder of a negative number is negative in C++, hence the second step: -1 of 60 gives -1,
// then 59.
int wrapped(int value, int count) { return ((value % count) + count) % count; }

}  // namespace

TimePicker::TimePicker(Rect frame) : View(frame) {}

void TimePicker::setTime(int hour, int minute) {
    hour_ = std::clamp(hour, 0, 23);
    minute_ = std::clamp(minute, 0, 59);
    setNeedsDisplay();
}

void TimePicker::setTwelveHour(bool twelveHour) {
    twelveHour_ = twelveHour;
    // The picked field must stay one of fields(), since move() looks it up there; the period goes
    // away with the twelve-hour clock.
    if (!twelveHour_ && field_ == Field::period) field_ = Field::minute;
    setNeedsDisplay();
}

void TimePicker::setSelectedField(Field field) {
    if (field == Field::period && !twelveHour_) return;
    field_ = field;
    // A waiting digit belongs to the field it was typed into and must not join one typed into
    // another.
    typed_.reset();
    setNeedsDisplay();
}

std::vector<TimePicker::Field> TimePicker::fields() const {
    if (twelveHour_) return {Field::hour, Field::minute, Field::period};
    return {Field::hour, Field::minute};
}

std::u16string TimePicker::text(Field field) const {
    switch (field) {
        case Field::hour:
            // Hours 0 and 12 both show as 12, and 13 shows as 1; only the 24-hour form is padded
            // to two digits.
            return twelveHour_ ? number(hour_ % 12 == 0 ? 12 : hour_ % 12, false) : number(hour_, true);
        case Field::minute:
            return number(minute_, true);
        case Field::period:
            return hour_ < 12 ? u"AM" : u"PM";
    }
    return {};
}

std::u16string TimePicker::displayText() const {
    std::u16string s = text(Field::hour) + u":" + text(Field::minute);
    if (twelveHour_) s += u" " + text(Field::period);
    return s;
}

// Rectangles follow the width of the current text, so they shift as the value changes. The
// separators take up room before the minute and the period but get no rectangle of their own.
std::vector<std::pair<TimePicker::Field, Rect>> TimePicker::layout() const {
    const auto width = [this](std::u16string_view s) {
        return TextLine(AttributedString(std::u16string(s), {{AttributeKey::font(), font_}}), font_).width();
    };
    const Rect b = bounds();
    std::vector<std::pair<Field, Rect>> out;
    double x = b.minX() + padding;
    for (const Field field : fields()) {
        if (field == Field::minute) x += width(u":");
        if (field == Field::period) x += width(u" ");
        const double w = width(text(field));
        out.push_back({field, Rect{x, b.minY(), w, b.height()}});
        x += w;
    }
    return out;
}

Rect TimePicker::rectOf(Field field) const {
    for (const auto& [f, rect] : layout())
        if (f == field) return rect;
    return {};
}

double TimePicker::fittingWidth() const {
    const auto parts = layout();
    // The last field's right edge, measured from the left of the bounds, already includes the left
    // padding; the right one is added here.
    return parts.empty() ? 2 * padding : parts.back().second.maxX() - bounds().minX() + padding;
}

// Hour and minute wrap separately, with no carry: stepping 9:59 up by a minute gives 9:00. A call
// that leaves the value as it was neither redraws nor reports.
void TimePicker::change(int hour, int minute) {
    hour = wrapped(hour, 24);
    minute = wrapped(minute, 60);
    if (hour == hour_ && minute == minute_) return;
    hour_ = hour;
    minute_ = minute;
    setNeedsDisplay();
    // Called last, so a handler that reads the picker finds the new value.
    if (onChange) onChange(hour_, minute_);
}

void TimePicker::step(int delta) {
    typed_.reset();
    switch (field_) {
        case Field::hour:
            change(hour_ + delta, minute_);
            break;
        case Field::minute:
            change(hour_, minute_ + delta);
            break;
        case Field::period:
            // Both directions add twelve hours, as there are just two periods: 21 becomes 33,
            // which wraps to 9.
            change(hour_ + 12, minute_);
            break;
    }
}

void TimePicker::move(int delta) {
    const auto all = fields();
    const auto at = std::find(all.begin(), all.end(), field_) - all.begin();
    // Movement stops at the first and last field instead of going round.
    const auto next = std::clamp<std::ptrdiff_t>(at + delta, 0, static_cast<std::ptrdiff_t>(all.size()) - 1);
    setSelectedField(all[static_cast<size_t>(next)]);
}

void TimePicker::type(int digit) {
    if (field_ == Field::period) return;
    const bool isHour = field_ == Field::hour;
    const int maximum = isHour ? (twelveHour_ ? 12 : 23) : 59;
    int value = digit;
    // A digit is complete when no second one could follow: for minutes 6 is (60 > 59), while 5
    // waits.
    bool complete = value * 10 > maximum;
    // A second digit that would exceed the maximum starts the field afresh: on the 24-hour clock 2
    // then 5 gives hour 5, not 25.
    if (typed_ && *typed_ * 10 + digit <= maximum) {
        value = *typed_ * 10 + digit;
        complete = true;
    }
    if (isHour && twelveHour_) {
        // A typed 12-hour hour keeps the period; 0 reads as 12.
        const int inPeriod = value % 12;
        // 12 becomes 0 within its period, so it is stored as 0 in the morning and 12 in the
        // afternoon.
        change(inPeriod + (hour_ >= 12 ? 12 : 0), minute_);
    } else if (isHour) {
        change(value, minute_);
    } else {
        change(hour_, value);
    }
    if (complete) {
        typed_.reset();
        // On the last field this stays put, and the next digit starts that field again.
        move(1);
    } else {
        typed_ = value;
    }
}

void TimePicker::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    Path shape;
    shape.addRoundedRect(b.insetBy(0.5, 0.5), 5, 5);
    context.saveState();
    context.setFillColor(SystemColors::textBackground());
    context.fill(shape);
    context.setStrokeColor(SystemColors::separator());
    context.setLineWidth(1);
    context.stroke(shape);
    context.restoreState();
    const auto parts = layout();
    const auto draw = [&](std::u16string_view s, double x, const ColorValue& color) {
        const TextLine line(AttributedString(std::u16string(s),
                                             {{AttributeKey::font(), font_}, {AttributeKey::foregroundColor(), color}}),
                            font_);
        const double height = line.ascent() + line.descent();
        // The text is placed by its baseline: the top of the centred line plus its ascent.
        context.drawTextLine(line, {x, b.midY() - height / 2 + line.ascent()});
        return line.width();
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& [field, rect] = parts[i];
        const bool picked = isFirstResponder() && field == field_;
        if (picked) {
            context.saveState();
            context.setFillColor(SystemColors::controlAccent());
            context.fill(Rect{rect.minX() - 1, b.minY() + 3, rect.width() + 2, b.height() - 6});
            context.restoreState();
        }
        draw(text(field), rect.minX(), picked ? ColorValue(Color::white()) : ColorValue(SystemColors::label()));
        // The colon is drawn right after the hour, in the gap layout() left for it; the space
        // before the period needs no drawing.
        if (i + 1 < parts.size() && parts[i + 1].first == Field::minute) draw(u":", rect.maxX(), SystemColors::label());
    }
}

void TimePicker::mouseDown(const MouseEvent& event) {
    const Point p = convertFromRoot(event.location);
    if (ViewHost* h = host()) h->makeFirstResponder(this);
    Field nearest = Field::hour;
    double best = -1;
    for (const auto& [field, rect] : layout()) {
        // Zero inside a field, else the horizontal gap to its nearer edge, so a click on a
        // separator or the padding still picks a field. On a tie the earlier field wins.
        const double distance = p.x < rect.minX() ? rect.minX() - p.x : (p.x > rect.maxX() ? p.x - rect.maxX() : 0);
        if (best < 0 || distance < best) {
            best = distance;
            nearest = field;
        }
    }
    setSelectedField(nearest);
}

bool TimePicker::keyDown(const KeyEvent& event) {
    switch (event.key) {
        case Key::up:
            step(1);
            return true;
        case Key::down:
            step(-1);
            return true;
        case Key::left:
        case Key::backtab:
            move(-1);
            return true;
        case Key::right:
        case Key::tab:
            // Tab counts as handled even on the last field, so it does not travel on to the
            // superviews.
            move(1);
            return true;
        case Key::character:
            break;
        default:
            return false;
    }
    if (event.characters.size() != 1) return false;
    const char16_t c = event.characters[0];
    if (c >= u'0' && c <= u'9') {
        type(c - u'0');
        return true;
    }
    if (twelveHour_ && (c == u'a' || c == u'A' || c == u'p' || c == u'P')) {
        const bool pm = c == u'p' || c == u'P';
        // Works whichever field is picked: "p" turns hour 9 into 21 and leaves 21 as it is.
        change(hour_ % 12 + (pm ? 12 : 0), minute_);
        return true;
    }
    return false;
}

bool TimePicker::becomeFirstResponder() {
    // Typing starts over when the focus comes or goes, so an old digit cannot join a new one.
    typed_.reset();
    setNeedsDisplay();
    return true;
}

bool TimePicker::resignFirstResponder() {
    typed_.reset();
    setNeedsDisplay();
    return true;
}

}  // namespace tovu::ui
