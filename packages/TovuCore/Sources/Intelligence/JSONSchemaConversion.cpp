#include "TovuCore/Intelligence/JSONSchemaConversion.h"

#include <algorithm>
#include <set>

namespace tovu {

namespace {

using Kind = DynamicGenerationSchema::Kind;

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::object:
            return "object";
        case Kind::array:
            return "array";
        case Kind::anyOf:
            return "anyOf";
        case Kind::string:
            return "string";
        case Kind::integer:
            return "integer";
        case Kind::number:
            return "number";
        case Kind::boolean:
            return "boolean";
    }
    return "string";
}

// The JSON type name the conversion acts on.
std::string typeOf(const nlohmann::json& object) {
    if (const auto type = object.find("type"); type != object.end()) {
        if (type->is_string()) {
            return type->get<std::string>();
        }
        if (type->is_array() &&
            std::all_of(type->begin(), type->end(), [](const auto& item) { return item.is_string(); })) {
            for (const auto& item : *type) {
                if (item.get<std::string>() != "null") {
                    return item.get<std::string>();
                }
            }
        }
    }
    if (object.contains("properties")) {
        return "object";
    }
    if (object.contains("items")) {
        return "array";
    }
    return "string";
}

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> integerAt(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_number_integer()) {
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

}  // namespace

nlohmann::ordered_json DynamicGenerationSchema::toJson() const {
    nlohmann::ordered_json json{{"kind", kindName(kind)}};
    if (!name.empty()) {
        json["name"] = name;
    }
    if (description) {
        json["description"] = *description;
    }
    switch (kind) {
        case Kind::object: {
            json["properties"] = nlohmann::ordered_json::array();
            for (const auto& property : properties) {
                nlohmann::ordered_json entry{{"name", property.name}};
                if (property.description) {
                    entry["description"] = *property.description;
                }
                entry["optional"] = property.isOptional;
                entry["schema"] = property.schema.toJson();
                json["properties"].push_back(std::move(entry));
            }
            break;
        }
        case Kind::anyOf:
            json["choices"] = choices;
            break;
        case Kind::array:
            json["items"] = element ? element->toJson() : nlohmann::ordered_json{{"kind", "string"}};
            if (minimumElements) {
                json["minimumElements"] = *minimumElements;
            }
            if (maximumElements) {
                json["maximumElements"] = *maximumElements;
            }
            break;
        default:
            break;
    }
    return json;
}

namespace JSONSchemaConversion {

DynamicGenerationSchema schema(const std::string& name, const nlohmann::json& object) {
    static const nlohmann::json& emptyObject = *new nlohmann::json(nlohmann::json::object());
    const nlohmann::json& source = object.is_object() ? object : emptyObject;
    DynamicGenerationSchema result;
    const auto description = stringAt(source, "description");

    if (const auto values = source.find("enum");
        values != source.end() && values->is_array() && !values->empty() &&
        std::all_of(values->begin(), values->end(), [](const auto& value) { return value.is_string(); })) {
        result.kind = Kind::anyOf;
        result.name = name;
        result.description = description;
        for (const auto& value : *values) {
            result.choices.push_back(value.get<std::string>());
        }
        return result;
    }

    const auto type = typeOf(source);
    if (type == "object") {
        result.kind = Kind::object;
        result.name = name;
        result.description = description;
        const auto properties = source.find("properties");
        if (properties == source.end() || !properties->is_object() ||
            !std::all_of(properties->begin(), properties->end(), [](const auto& value) { return value.is_object(); })) {
            return result;
        }
        std::set<std::string> required;
        if (const auto listed = source.find("required");
            listed != source.end() && listed->is_array() &&
            std::all_of(listed->begin(), listed->end(), [](const auto& value) { return value.is_string(); })) {
            for (const auto& key : *listed) {
                required.insert(key.get<std::string>());
            }
        }
        std::vector<std::string> keys;
        for (const auto& [key, value] : properties->items()) {
            keys.push_back(key);
        }
        std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
            const bool aRequired = required.contains(a);
            const bool bRequired = required.contains(b);
            return aRequired != bRequired ? aRequired : a < b;
        });
        for (const auto& key : keys) {
            const auto& property = (*properties)[key];
            result.properties.push_back({key, stringAt(property, "description"),
                                         schema(std::string(name).append("_").append(key), property),
                                         !required.contains(key)});
        }
        return result;
    }
    if (type == "array") {
        result.kind = Kind::array;
        const auto items = source.find("items");
        const nlohmann::json element =
            items != source.end() && items->is_object() ? *items : nlohmann::json{{"type", "string"}};
        result.element = std::make_shared<const DynamicGenerationSchema>(schema(name + "_item", element));
        result.minimumElements = integerAt(source, "minItems");
        result.maximumElements = integerAt(source, "maxItems");
        return result;
    }
    result.kind = type == "integer"   ? Kind::integer
                  : type == "number"  ? Kind::number
                  : type == "boolean" ? Kind::boolean
                                      : Kind::string;
    return result;
}

}  // namespace JSONSchemaConversion

}  // namespace tovu
