#pragma once

#include <string>

namespace tovu::vesk {

// Takes the longest prefix of `pending` that is complete UTF-8 and returns it, with every byte
// sequence that can never become a character replaced by U+FFFD. The bytes of a character that
// may still complete stay in `pending`, unless `final`, when they too become U+FFFD.
std::string takeValidUtf8(std::string& pending, bool final);

}  // namespace tovu::vesk
