#pragma once

#include <string>

namespace tovu {

// One selectable model: the id sent to the API (its identity) and the label shown to the user.
struct LLMModel {
    std::string id;
    std::string displayName;

    friend bool operator==(const LLMModel&, const LLMModel&) = default;
};

}  // namespace tovu
