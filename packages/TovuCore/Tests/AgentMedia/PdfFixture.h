#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tovu::testing {

// A PDF whose page i (from 0) holds the lines `pages(i)` at `fontSize` points; an empty list draws
// only a grey box, as a scanned page without a text layer.
void makePdf(const std::filesystem::path& file, int pageCount,
             const std::function<std::vector<std::string>(int)>& pages, double fontSize = 9);

}  // namespace tovu::testing
