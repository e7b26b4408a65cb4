#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// A tool's parameters as the cloud language model takes them: objects with named properties,
// arrays with optional element counts, choices among fixed strings, and plain values.
struct DynamicGenerationSchema {
    enum class Kind { object, array, anyOf, string, integer, number, boolean };
    struct Property;

    Kind kind = Kind::string;
    // Objects and choices carry a name (a path of property names joined by "_") and a
    // description; arrays and plain values carry neither.
    std::string name;
    std::optional<std::string> description;
    std::vector<Property> properties;                        // object
    std::vector<std::string> choices;                        // anyOf
    std::shared_ptr<const DynamicGenerationSchema> element;  // array
    std::optional<std::int64_t> minimumElements;
    std::optional<std::int64_t> maximumElements;

    // The whole tree as JSON, for the model's interface and for logs.
    nlohmann::ordered_json toJson() const;
};

struct DynamicGenerationSchema::Property {
    std::string name;
    std::optional<std::string> description;
    DynamicGenerationSchema schema;
    bool isOptional = false;
};

// Turns the JSON Schema of a tool's parameters into a DynamicGenerationSchema. Only the small
// subset the tools use is read ("description", "enum", "type", "properties", "required",
// "items", "minItems", "maxItems"); anything else becomes a string, an empty object or an
// unbounded array. Never fails: whether the model takes the result is the model's decision.
namespace JSONSchemaConversion {

DynamicGenerationSchema schema(const std::string& name, const nlohmann::json& object);

}  // namespace JSONSchemaConversion

}  // namespace tovu
