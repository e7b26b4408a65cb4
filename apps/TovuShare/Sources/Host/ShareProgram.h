#pragma once

#include <string>
#include <vector>

namespace tovu {

// The share program from its command line to its exit code: 0 saved and filed (stdout
// "saved <capture id> <note path>"), 2 cancelled, 3 saved but left in the inbox, 1 bad arguments.
// Needs the QApplication of the process.
namespace ShareProgram {
inline constexpr int savedAndFiled = 0;
inline constexpr int badArguments = 1;
inline constexpr int cancelled = 2;
inline constexpr int keptInInbox = 3;

int run(const std::vector<std::string>& arguments);
}  // namespace ShareProgram

}  // namespace tovu
