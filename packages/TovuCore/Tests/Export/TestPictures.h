#pragma once

#include <optional>
#include <string>

namespace tovu::testing {

// A width × height picture encoded by libvips with the file suffix (".png", ".jpg", ".webp"),
// red on its left half and blue on its right, so a turned picture shows which way it stands; with
// an orientation, that EXIF orientation is stored.
std::string testPicture(int width, int height, const char* suffix, std::optional<int> orientation = std::nullopt);

}  // namespace tovu::testing
