#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <string>
#include <string_view>

namespace tovu {

// What a template's placeholders are filled with. The calendar is the one the locale names
// (its "@calendar=" keyword), Gregorian for most.
struct TemplateContext {
    std::string title;
    Date date;
    platform::TimeZone timeZone = platform::TimeZone::current();
    std::string locale = platform::currentLocaleIdentifier();
};

// Fills "{{title}}", "{{date}}" and "{{time}}" in template text, the last two optionally with a
// moment-style format after a colon ("{{date:dddd, MMMM Do YYYY}}").
namespace TemplateRenderer {

// A moment format that has no Unicode equivalent here.
class RenderError : public Error {
public:
    explicit RenderError(std::string format);
    // The piece of format text that could not be converted.
    const std::string& invalidFormat() const { return format_; }
    friend bool operator==(const RenderError& a, const RenderError& b) { return a.format_ == b.format_; }

private:
    std::string format_;
};

// A placeholder whose format is refused stays as written; the others are still filled.
std::string render(std::string_view text, const TemplateContext& context);

// The date written with a moment-style format; throws RenderError.
std::string formatted(Date date, std::string_view momentFormat, const TemplateContext& context);

}  // namespace TemplateRenderer

}  // namespace tovu
