#pragma once

#include <exception>
#include <random>
#include <string>

namespace tovu::downloadtest {

// The same bytes for the same seed, so that a model file's content can be made again.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The sentence of a run's outcome; empty for success.
inline std::string messageOf(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

}  // namespace tovu::downloadtest
