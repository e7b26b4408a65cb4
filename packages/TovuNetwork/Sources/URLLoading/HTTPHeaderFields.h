#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::platform {

// HTTP header fields in the order they were set, names compared without regard to letter case.
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces every field of that name, or adds one.
    void setValue(std::string value, std::string_view name);
    // Adds a field, joining it to an existing one of that name with ", " as HTTP allows.
    void addValue(std::string_view value, std::string_view name);
    void removeValue(std::string_view name);
    std::optional<std::string> value(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

private:
    std::vector<Field> fields_;
};

}  // namespace tovu::platform
