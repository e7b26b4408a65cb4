#pragma once

#include <stdexcept>
#include <string>

namespace tovu {

// Base of every typed error the system throws. Each error enumeration becomes one subclass that
// carries its case and the user-facing sentence, which what() returns unchanged.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// An error carrying one case of an enumeration, for the many error types that are just that.
template <typename Code>
class CodedError : public Error {
public:
    CodedError(Code code, const std::string& message) : Error(message), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

}  // namespace tovu
