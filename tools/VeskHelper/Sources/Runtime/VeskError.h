#pragma once

#include <stdexcept>
#include <string>

namespace tovu::vesk {

// A failure of the runtime whose message is a sentence the host can show or log as it is.
class VeskError : public std::runtime_error {
public:
    explicit VeskError(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace tovu::vesk
